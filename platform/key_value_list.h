// Lists of key=value options, as the capture sources and the emulated webcam
// take them: "k=v,k=v,...".
//
// One rule for every list:
//   - the empty text is the empty list;
//   - items are separated by commas; an empty item (",,", or a comma at
//     either end) is refused, since it is almost always a typing slip;
//   - an item is split at its first '=': the key before it must not be
//     empty, the value after it may be empty and may hold '=' and ':';
//   - nothing is trimmed: a blank is part of the key or the value;
//   - a key given twice is refused, naming the key, rather than letting the
//     later value silently win.
// Whether a key is known and its value well formed is the caller's to judge.
// Failures leave *items unspecified and set *error to one sentence that
// quotes the item at fault; callers put their own name (the option, the
// source) in front of it.
#pragma once

#include <string>
#include <vector>

namespace capture {

struct KeyValue {
  std::string key;
  std::string value;
};

// Parses text into *items in the order given. False with *error when the
// list breaks the rule above.
bool parseKeyValueList(const std::string& text, std::vector<KeyValue>* items, std::string* error);

// Splits a file source's text "PATH[,key=value...]". The options are the
// longest run of trailing items that each look like one (a key of lower-case
// letters, '=', a value without '/'); a comma anywhere before them, an empty
// item included, belongs to the path, so that every path stays expressible.
// The run is then parsed as above (a key given twice is refused). *path may
// come out empty; whether that is allowed is the caller's to say.
bool splitPathAndOptions(const std::string& text, std::string* path, std::vector<KeyValue>* items,
                         std::string* error);

}  // namespace capture
