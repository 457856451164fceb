// A manual page (roff, man macros) made from a program's --help text, so that
// the page and --help cannot say different things.
//
// The help text is read as the programs of this project write it:
//   line 1        "Usage: NAME ARGS" or "usage: NAME ARGS"         -> SYNOPSIS
//   "Options:"    a heading line; dropped
//   "  -x, --y V  text"  an option: two spaces, the option and its value
//                 names, two or more spaces, the text from the text column
//   continuation  a line indented to the text column or further, below an
//                 option; lines indented past the text column (nested lists)
//                 keep their layout, the others are filled as a paragraph
//   "Exit status: ..."  a paragraph at the left margin  -> EXIT STATUS (label dropped)
//   other lines at the left margin  paragraphs (a blank line between) -> DESCRIPTION
// Lines at the left margin before and after the options both go to
// DESCRIPTION, in their order. Tabs count as one column each.
//
// Failure: a help text whose first line is not a usage line, or that names no
// option, gives an empty page and the reason in *error.
#pragma once

#include <string>

namespace manpage {

struct PageInfo {
  std::string name;      // program name, e.g. "arviewer"
  std::string section;   // manual section, e.g. "1"
  std::string summary;   // the NAME line after "name \-": what the program is, lower case
  std::string source;    // footer, e.g. "arviewer 0.1.0"
  std::string manual;    // header, e.g. "User Commands"
  std::string extra;     // roff appended after EXIT STATUS (FILES, SEE ALSO); may be empty
};

std::string fromHelp(const std::string& help, const PageInfo& info, std::string* error);

// Text as a roff text line: backslashes and minus signs escaped, a leading
// '.' or '\'' guarded so that it is not read as a request.
std::string escape(const std::string& text);

}  // namespace manpage
