// key=value lists. See key_value_list.h.
#include "platform/key_value_list.h"

namespace capture {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The trailing item of a file source's text that is taken for an option.
bool looksLikeOption(const std::string& item) {
  // Only text that can't be part of a longer path is taken: an item with a '/' or with nothing
  // before its '=' stays with the path.
  const size_t eq = item.find('=');
  if (eq == std::string::npos || eq == 0 || item.find('/') != std::string::npos) return false;
  // The first character that is no lower-case letter must be the '=' itself: "rate=5" gives 4 on
  // both sides, "Rate=5" gives 0 against 4 and stays path.
  return item.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == eq;
}

}  // namespace

bool parseKeyValueList(const std::string& text, std::vector<KeyValue>* items, std::string* error) {
  items->clear();
  if (text.empty()) return true;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // A comma at the end lands here too: start then equals text.size(), where substr is still
    // valid and gives an empty item.
    if (item.empty()) return fail("empty option in " + quoted(text));
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return fail("option " + quoted(item) + " has no value (expected key=value)");
    if (eq == 0) return fail("option " + quoted(item) + " has no name (expected key=value)");
    KeyValue kv{item.substr(0, eq), item.substr(eq + 1)};
    for (const KeyValue& earlier : *items) {
      if (earlier.key == kv.key) return fail("option " + quoted(kv.key) + " is given twice");
    }
    items->push_back(std::move(kv));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool splitPathAndOptions(const std::string& text, std::string* path, std::vector<KeyValue>* items,
                         std::string* error) {
  size_t end = text.size();  // the path is text[0, end)
  for (;;) {
    // With end at 0, end - 1 would wrap round and rfind would find the same comma again, so
    // ",rate=5" would loop for ever.
    const size_t comma = end == 0 ? std::string::npos : text.rfind(',', end - 1);
    if (comma == std::string::npos || !looksLikeOption(text.substr(comma + 1, end - comma - 1))) break;
    end = comma;
  }
  *path = text.substr(0, end);
  // When options were found, text[end] is the comma before the first of them, hence the + 1.
  return parseKeyValueList(end < text.size() ? text.substr(end + 1) : std::string(), items, error);
}

}  // namespace capture
