// TextSink: the destination of the scene-text writers.
//
// print takes a printf format and its arguments and appends one fragment;
// writers put nothing between fragments. A sink decides where the text goes
// (a string, a file); the scene graph only ever calls print.
#pragma once

#include <cstdarg>
#include <string>

class TextSink {
 public:
  virtual ~TextSink() = default;
  // printf-formatted fragment; answers false when it could not be stored.
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  virtual bool vprint(const char* format, va_list args) = 0;
};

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
