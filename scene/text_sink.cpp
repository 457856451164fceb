/*
 * Formats text fragments for the scene writers and escapes strings for them. print and fail both
 * unpack printf arguments; print passes them to the sink's vprint, while fail counts and keeps the
 * first reason, cut to 511 characters.
 */
#include "scene/text_sink.h"

#include <cstdio>

bool TextSink::print(const char* format, ...) {
  if (format == nullptr) return false;
  va_list args;
  va_start(args, format);
  const bool ok = vprint(format, args);
  va_end(args);
  return ok;
}

void TextSink::fail(const char* format, ...) {
  ++failures_;
  if (failures_ > 1 || format == nullptr) return;
  char reason[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  firstFailure_ = reason;
}

bool StringSink::vprint(const char* format, va_list args) {
  va_list sizing;
  // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
  // second pass.
  va_copy(sizing, args);
  const int n = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (n < 0) return false;
  const size_t old = text_.size();
  text_.resize(old + size_t(n) + 1);
  std::vsnprintf(&text_[old], size_t(n) + 1, format, args);
  text_.resize(old + size_t(n));
  return true;
}

std::string escapeText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char code[8];
          // Three digits keep a digit that follows apart: code 1 before "2" gives \0012, read as
          // \001 and 2.
          std::snprintf(code, sizeof code, "\\%03u", unsigned(c));
          out += code;
        } else {
          out += char(c);
        }
    }
  }
  return out;
}
