// The process's standard streams made safe to write before anything else is
// opened.
//
// secureStandardStreams() opens /dev/null on each of descriptors 0, 1 and 2
// that is closed (a shell's `2>&-`), so that no file the program opens later
// takes one of those numbers: a recording given descriptor 2 would otherwise
// receive every warning printed to standard error. It also ignores SIGPIPE,
// so that a reader of standard output or error that goes away (`| head`)
// never kills a run: the writes there fail with EPIPE instead, which the
// writer sees (a track log on /dev/stdout then ends as on a full disk), and
// messages to standard error are dropped. Called first in main, from its one
// thread; false only when /dev/null cannot be opened (the streams are then
// left as they are).
#pragma once

namespace platform_streams {

bool secureStandardStreams();

}  // namespace platform_streams
