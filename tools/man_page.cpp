/*
 * Turns help text into a manual page in two passes. fromHelp first checks the usage line, then
 * sorts the remaining lines into description paragraphs, options and exit status paragraphs,
 * remembering which block is still open so that a following line can join it. Only then does it
 * write the page, section by section, through the render helpers. Text stays unescaped while it is
 * collected and is escaped once on output, so helpers that take collected text must not be given
 * roff.
 */
#include "tools/man_page.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace manpage {
namespace {

// One line of a paragraph: filled with its neighbours, or kept as it is
// (indent: spaces before it relative to its paragraph).
struct Piece {
  bool keepLayout = false;
  size_t indent = 0;
  std::string text;
};
using Paragraph = std::vector<Piece>;

struct Option {
  std::string tag;  // "-h, --help", "--device N|PATH"
  Paragraph text;
};

// A final newline adds no extra line, while blank lines inside the text stay as empty strings
// because they end paragraphs. Trailing spaces and carriage returns go, so a line of spaces counts
// as blank and CRLF text reads the same.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

size_t leadingBlanks(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Roff argument in double quotes; a double quote inside is the roff escape.
std::string quotedArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += "\\(dq";
    } else if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Option names bold, value names italic, separating commas plain.
std::string renderTag(const std::string& tag) {
  // For example '-h, --help' becomes '\fB\-h\fR, \fB\-\-help\fR', and in '--device N|PATH' the
  // second word is set in italics.
  std::string out;
  size_t i = 0;
  while (i < tag.size()) {
    if (tag[i] == ' ') {
      out += ' ';
      ++i;
      continue;
    }
    size_t end = tag.find(' ', i);
    if (end == std::string::npos) end = tag.size();
    std::string word = tag.substr(i, end - i);
    std::string tail;
    // A comma standing alone stays a word, so word is never empty when its first character is read
    // below.
    if (word.size() > 1 && word.back() == ',') {
      word.pop_back();
      tail = ",";
    }
    const std::string font = word[0] == '-' ? "\\fB" : "\\fI";
    std::string escaped = escape(word);
    if (startsWith(escaped, "\\&")) escaped.erase(0, 2);  // not at a line start here
    out += font + escaped + "\\fR" + tail;
    i = end;
  }
  return out;
}

void renderParagraph(const Paragraph& paragraph, std::string* out) {
  bool inLayout = false;
  for (const Piece& piece : paragraph) {
    // The fill mode is switched only where the layout changes, so neighbouring kept lines share
    // one .nf block.
    if (piece.keepLayout != inLayout) {
      *out += piece.keepLayout ? ".nf\n" : ".fi\n";
      inLayout = piece.keepLayout;
    }
    if (piece.keepLayout && piece.indent > 0) {
      // Leading blanks hold in no-fill mode; \& keeps a request character
      // after them from being read as one.
      *out += std::string(piece.indent, ' ') + "\\&" + escape(piece.text) + "\n";
    } else {
      *out += escape(piece.text) + "\n";
    }
  }
  // No-fill mode would otherwise run on into whatever follows this paragraph.
  if (inLayout) *out += ".fi\n";
}

void renderParagraphs(const std::vector<Paragraph>& paragraphs, std::string* out) {
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    // The separator goes only between paragraphs, since the section heading already starts the
    // first one.
    if (i > 0) *out += ".PP\n";
    renderParagraph(paragraphs[i], out);
  }
}

}  // namespace

std::string escape(const std::string& text) {
  std::string out;
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) out = "\\&";
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string fromHelp(const std::string& help, const PageInfo& info, std::string* error) {
  error->clear();
  const std::vector<std::string> lines = splitLines(help);
  if (lines.empty() || !(startsWith(lines[0], "Usage: ") || startsWith(lines[0], "usage: "))) {
    *error = "the help text does not start with a usage line ('Usage: " + info.name + " ...')";
    return "";
  }
  // Both accepted spellings of the label are 7 characters long, including the space.
  std::string synopsis = lines[0].substr(7);
  synopsis.erase(0, leadingBlanks(synopsis));
  // The name must be followed by a space or end the line, so 'arviewer2 FILE' does not pass for
  // 'arviewer'.
  if (synopsis != info.name && !startsWith(synopsis, (info.name + " ").c_str())) {
    *error = "the usage line names '" + synopsis.substr(0, synopsis.find(' ')) + "', not '" + info.name + "'";
    return "";
  }
  const std::string arguments = synopsis.size() > info.name.size() ? synopsis.substr(info.name.size() + 1) : "";

  std::vector<Paragraph> description;
  std::vector<Paragraph> exitStatus;
  std::vector<Option> options;
  // Where the next line may continue: a margin paragraph or an option's text.
  enum class Open { kNothing, kDescription, kExitStatus, kOption } open = Open::kNothing;
  // Column where the latest option's text starts; the lines below that option are measured against
  // it.
  size_t textColumn = 0;

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t indent = leadingBlanks(line);
    // A blank line closes the open block. An indented line after it is therefore no longer option
    // text but starts a description paragraph.
    if (line.empty()) {
      open = Open::kNothing;
      continue;
    }
    if (indent == 0 && line == "Options:") {
      open = Open::kNothing;
      continue;
    }
    if (indent == 2 && line[2] == '-') {
      // In '  -h, --help  show this' the gap is at column 12, the tag is the 10 characters from
      // column 2, and the text starts at column 14. The single space after the comma does not end
      // the tag.
      const size_t gap = line.find("  ", 2);
      Option option;
      option.tag = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
      textColumn = line.size();
      if (gap != std::string::npos) {
        textColumn = gap + leadingBlanks(line.substr(gap));
        option.text.push_back(Piece{false, 0, line.substr(textColumn)});
      }
      options.push_back(option);
      open = Open::kOption;
      continue;
    }
    if (indent > 0 && open == Open::kOption) {
      Paragraph& text = options.back().text;
      // With the text at column 14, a line indented by 16 is kept as it stands with 2 blanks in
      // front, and one indented by 14 is filled.
      if (indent > textColumn) {
        text.push_back(Piece{true, indent - textColumn, line.substr(indent)});
      } else {
        text.push_back(Piece{false, 0, line.substr(indent)});
      }
      continue;
    }
    if (indent == 0 && startsWith(line, "Exit status:")) {
      exitStatus.push_back(Paragraph{});
      open = Open::kExitStatus;
    } else if (open != Open::kDescription && open != Open::kExitStatus) {
      description.push_back(Paragraph{});
      open = Open::kDescription;
    }
    Paragraph& paragraph = open == Open::kExitStatus ? exitStatus.back() : description.back();
    if (paragraph.empty() && open == Open::kExitStatus) {
      // The section heading says it.
      std::string rest = line.substr(std::strlen("Exit status:"));
      rest.erase(0, leadingBlanks(rest));
      if (!rest.empty()) paragraph.push_back(Piece{false, 0, rest});
    } else if (indent > 0) {
      paragraph.push_back(Piece{true, indent, line.substr(indent)});
    } else {
      paragraph.push_back(Piece{false, 0, line});
    }
  }
  if (options.empty()) {
    *error = "the help text of '" + info.name + "' names no option (lines '  --option  text')";
    return "";
  }

  std::string page;
  page += ".\\\" Made from '" + info.name + " --help' by make-manpage: change the program's help, not this page.\n";
  page += ".TH " + upper(info.name) + " " + info.section + " \"\" " + quotedArgument(info.source) + " " +
          quotedArgument(info.manual) + "\n";
  // Hyphenation is turned off and text is set flush left, so that option names are not split and
  // word gaps are not stretched.
  page += ".nh\n.ad l\n";
  page += ".SH NAME\n" + escape(info.name) + " \\- " + escape(info.summary) + "\n";
  page += ".SH SYNOPSIS\n.B " + escape(info.name) + "\n";
  if (!arguments.empty()) page += escape(arguments) + "\n";
  if (!description.empty()) {
    page += ".SH DESCRIPTION\n";
    renderParagraphs(description, &page);
  }
  page += ".SH OPTIONS\n";
  for (const Option& option : options) {
    // .TP takes the one line after it as the tag and the lines after that as its indented text, so
    // the tag has to stay on a single line.
    page += ".TP\n" + renderTag(option.tag) + "\n";
    renderParagraph(option.text, &page);
  }
  if (!exitStatus.empty()) {
    page += ".SH \"EXIT STATUS\"\n";
    renderParagraphs(exitStatus, &page);
  }
  if (!info.extra.empty()) {
    // This text is already roff and goes in unescaped; the added newline keeps the page ending in
    // a complete line.
    page += info.extra;
    if (page.back() != '\n') page += '\n';
  }
  return page;
}

}  // namespace manpage
