// The standard streams made safe at start (platform/std_streams.h), in a
// child process whose descriptors the test closes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/std_streams.h"

namespace {

// Runs `body` in a child with descriptors 0 to 2 closed first; its exit
// status (the body's answer), or -1 when it did not exit.
template <typename Body>
int inChildWithClosedStreams(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(0);
    ::close(1);
    ::close(2);
    ::_exit(body());
  }
  int raw = 0;
  if (::waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

bool isDevNull(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

// Regression: with `2>&-` the recording opened first took descriptor 2, and
// the viewer's next warning landed at byte 0 of the .mkv.
TEST(StandardStreams, ClosedDescriptorsGoToDevNullSoNoFileTakesTheirPlace) {
  const int status = inChildWithClosedStreams([] {
    if (!platform_streams::secureStandardStreams()) return 10;
    for (int fd = 0; fd <= 2; ++fd)
      if (!isDevNull(fd)) return 11 + fd;
    char name[] = "/tmp/arv-streams-XXXXXX";
    const int file = ::mkstemp(name);
    ::unlink(name);
    return file > 2 ? 0 : 20;
  });
  EXPECT_EQ(status, 0) << "10: refused; 11-13: that descriptor not on /dev/null; 20: a file took 0-2";
}

TEST(StandardStreams, OpenDescriptorsAreLeftAsTheyAre) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int before = ::open("/dev/zero", O_RDONLY);
    ::dup2(before, 1);
    platform_streams::secureStandardStreams();
    struct stat st {};
    ::_exit(::fstat(1, &st) == 0 && minor(st.st_rdev) == 5 ? 0 : 1);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
}

// Regression: `arviewer ... | head` was killed by SIGPIPE mid-write, its
// files cut off.
TEST(StandardStreams, AReaderThatWentAwayGivesAFailedWriteNotASignal) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) ::_exit(2);
    ::close(pipeFds[0]);
    platform_streams::secureStandardStreams();
    const ssize_t n = ::write(pipeFds[1], "x", 1);
    ::_exit(n < 0 && errno == EPIPE ? 0 : 1);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
