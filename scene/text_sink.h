// TextSink: the destination of the scene-text writers.
//
// print takes a printf format and its arguments and appends one fragment;
// writers put nothing between fragments. A sink decides where the text goes
// (a string, a file). Writers whose side files fail (a mesh file that cannot
// be created) go on writing the text, as the format wants, and tell the sink
// through fail; the sink keeps the first reason and the number of failures so
// that a caller can refuse the whole text.
#pragma once

#include <cstdarg>
#include <string>

class TextSink {
 public:
  virtual ~TextSink() = default;
  // printf-formatted fragment; answers false when it could not be stored.
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Notes a failure of something the text refers to (printf-formatted reason).
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int failureCount() const { return failures_; }
  // The first reason given to fail, "" when none.
  const std::string& firstFailure() const { return firstFailure_; }

 protected:
  virtual bool vprint(const char* format, va_list args) = 0;

 private:
  int failures_ = 0;
  std::string firstFailure_;
};

// `text` as the inside of a quoted string of the scene text: backslash and
// double quote escaped with a backslash, line break, carriage return and tab
// as \n, \r and \t, every other control character (and DEL) as a backslash
// and its three-digit decimal code (\001), the form Lua also reads. Other
// bytes are kept, so no name or path can end the string or add structure.
// Null gives "".
std::string escapeText(const char* text);

// Collects the fragments into one string.
class StringSink : public TextSink {
 public:
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 protected:
  bool vprint(const char* format, va_list args) override;

 private:
  std::string text_;
};
