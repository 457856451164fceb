// Manual pages made from --help: the conversion on small help texts, and the
// installed programs' pages against their --help, both read as man shows
// them (groff, plain text), so that a roff mistake shows as lost or changed
// words.
#include "tools/man_page.h"

#include "tests/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the command through the shell and returns what it writes to standard output; standard error
// is captured only if the command itself redirects it with 2>&1. *status is the raw wait status
// from pclose, or -1 when the pipe cannot be opened. Zero means a normal exit with code 0, but any
// other code has to be taken out with WEXITSTATUS.
std::string runCommand(const std::string& command, int* status) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  // Each block is appended with its length, not as a C string, so zero bytes in the output
  // survive.
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}

// A file that cannot be opened gives the same empty string as an empty file, so callers that need
// the file must check for that.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page as man shows it: plain ASCII, lines long enough that no option
// text is broken, no hyphenation (the page turns it off), warnings on stderr
// made failures.
std::string render(const std::string& page) {
  // mkstemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char path[] = "/tmp/arv_man_page_test_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  // A failed or short write shows up in the size comparison below. The checks here are EXPECT, not
  // ASSERT, so the function still gets to the unlink.
  const ssize_t written = write(fd, page.data(), page.size());
  close(fd);
  EXPECT_EQ(written, static_cast<ssize_t>(page.size()));
  int status = 0;
  // First pass: -z drops the formatted page and -ww turns on all warnings, so with 2>&1 the
  // captured text is nothing but groff's complaints and must be empty.
  const std::string text =
      runCommand(std::string("groff -man -Tascii -P-cbou -rLL=300n -ww -z ") + path + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "") << "groff warns about the page";
  // Second pass, for the page itself. The -cbou options passed to the terminal driver keep colour
  // escapes, overstriking and underlining out of the text; they would otherwise end up inside
  // words and spoil the comparisons.
  const std::string rendered = runCommand(std::string("groff -man -Tascii -P-cbou -rLL=300n ") + path, &status);
  EXPECT_EQ(status, 0);
  unlink(path);
  return rendered;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Splits at any white space, so line breaks, indentation and the filling done by groff make no
// difference to a comparison of words.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// Takes off leading spaces only. A newline at the end stays, which is why the tests below compare
// a trimmed section with text ending in \n. A line of nothing but spaces becomes empty.
std::string trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first);
}

// The rendered page's sections (heading -> text); headings are the lines at
// the left margin. The first and last lines that are not empty are the
// page's header and footer.
std::map<std::string, std::string> sections(const std::string& rendered) {
  // Empty lines are dropped first, so that the header and footer are surely the first and last
  // elements and line[0] below always exists.
  std::vector<std::string> all;
  for (const std::string& line : lines(rendered)) {
    if (!trimmed(line).empty()) all.push_back(line);
  }
  std::map<std::string, std::string> out;
  std::string current;
  // Written as i + 1 < size because size() - 1 would wrap round to a huge number when the page
  // rendered to nothing.
  for (size_t i = 1; i + 1 < all.size(); ++i) {
    const std::string& line = all[i];
    if (line[0] != ' ') {
      current = line;
      out[current];
    } else {
      // The indentation is kept: InstalledManPages looks for it at the start of NAME.
      out[current] += line + "\n";
    }
  }
  return out;
}

// Returns the section's text as rendered, not split into words. A section that is not there reads
// as empty, so the caller's comparison fails instead of the lookup.
std::string sectionWords(const std::map<std::string, std::string>& page, const char* name) {
  const auto it = page.find(name);
  return it == page.end() ? "" : it->second;
}

// What of --help must reach the page: every word but the labels the page
// turns into its own headings.
std::vector<std::string> helpWords(const std::string& help) {
  std::string kept;
  bool first = true;
  for (std::string line : lines(help)) {
    if (first) {
      // Without a colon find gives npos, and npos + 1 is 0, so the whole line is kept.
      line = line.substr(line.find(':') + 1);  // "Usage:" -> SYNOPSIS
      first = false;
    }
    if (line == "Options:") continue;
    // rfind with position 0 tests for a prefix; 12 is the length of "Exit status:". What follows
    // the label on the same line is kept.
    if (line.rfind("Exit status:", 0) == 0) line = line.substr(12);  // -> EXIT STATUS
    kept += line + "\n";
  }
  return words(kept);
}

// Only the sections filled from the help are read. NAME and SEE ALSO hold words that --help does
// not have, which would show up as extra ones.
std::vector<std::string> pageWords(const std::map<std::string, std::string>& page) {
  std::string kept;
  for (const char* name : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"}) kept += sectionWords(page, name);
  return words(kept);
}

// Words in one list and not the other, for the failure message.
std::string difference(std::vector<std::string> expected, std::vector<std::string> actual) {
  // set_difference needs both ranges sorted; the lists are copies, so the caller's order is
  // untouched. Repeats count: a word that is twice in the help and once on the page is reported
  // missing once.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::string out = "missing from the page:";
  for (const std::string& w : missing) out += " [" + w + "]";
  out += "\nonly in the page:";
  for (const std::string& w : extra) out += " [" + w + "]";
  return out;
}

// Compares the words as sorted lists, so how often a word occurs matters but its place does not.
// The order is left out because the page gathers the text under its own headings.
void expectSameWords(const std::string& help, const std::map<std::string, std::string>& page) {
  std::vector<std::string> expected = helpWords(help);
  std::vector<std::string> actual = pageWords(page);
  std::vector<std::string> expectedSorted = expected, actualSorted = actual;
  std::sort(expectedSorted.begin(), expectedSorted.end());
  std::sort(actualSorted.begin(), actualSorted.end());
  EXPECT_EQ(expectedSorted, actualSorted) << difference(expected, actual);
}

// Each option of --help is an entry of OPTIONS: its names and value names
// start a line of the rendered section.
void expectOptionEntries(const std::string& help, const std::map<std::string, std::string>& page) {
  const std::vector<std::string> optionLines = lines(sectionWords(page, "OPTIONS"));
  int options = 0;
  for (const std::string& line : lines(help)) {
    // An option line is indented by exactly two spaces before its dash; deeper lines are
    // continuation text.
    if (line.rfind("  -", 0) != 0) continue;
    ++options;
    // The tag runs from column 2 to the next double space: "  --size WxH      the size of the"
    // gives "--size WxH". With no double space the count is still huge and substr takes the rest
    // of the line.
    const std::string tag = line.substr(2, line.find("  ", 2) - 2);
    const bool found = std::any_of(optionLines.begin(), optionLines.end(), [&](const std::string& rendered) {
      const std::string text = trimmed(rendered);
      // The space after the tag keeps "--size" from being found in an entry for "--sizes".
      return text == tag || text.rfind(tag + " ", 0) == 0;
    });
    EXPECT_TRUE(found) << "no OPTIONS entry starts with '" << tag << "'";
  }
  // Without this, a help text in which no option line was recognised would pass with nothing
  // checked.
  EXPECT_GT(options, 0);
}

// The name has to be the one in the help's usage line, since fromHelp refuses a help text that
// names another program.
manpage::PageInfo info(const char* name) {
  manpage::PageInfo page;
  page.name = name;
  page.section = "1";
  page.summary = "a test program";
  page.source = "arviewer 0.0";
  page.manual = "User Commands";
  return page;
}

struct HelpCase {
  const char* name;
  const char* help;
  const char* mustContain;  // a line of the rendered page, trimmed
};

// Help texts written as this project's programs write them, each with the
// shape that a conversion could get wrong.
const HelpCase kHelpCases[] = {
    {"option text on continuation lines is one paragraph",
     "Usage: prog [options]\n"
     "Does things.\n"
     "  --size WxH      the size of the\n"
     "                  frame in pixels\n",
     "the size of the frame in pixels"},
    {"lines indented past the text column keep their layout",
     "Usage: prog [options]\n"
     "  --source SOURCE  one of:\n"
     "                     synthetic[:k=v]  a marker\n"
     "                       size=WxH (640x480)\n",
     "  size=WxH (640x480)"},
    {"a text line starting with a dot is not a roff request",
     "usage: prog FILE\n"
     ".3ds files are read\n"
     "  --tsv  tab-separated\n"
     "         .3ds names\n",
     ".3ds files are read"},
    {"a text line starting with an apostrophe is not a roff request",
     "Usage: prog\n"
     "  --view one|three  the view\n"
     "                    'c' switches\n",
     "the view 'c' switches"},
    {"backslashes and dashes are printed as written",
     "Usage: prog [options]\n"
     "Names are printed with \\\\ and \\t escaped -- like -1.\n"
     "  -h, --help  this text\n",
     "Names are printed with \\\\ and \\t escaped -- like -1."},
    {"exit status continues on its next lines",
     "Usage: prog\n"
     "  --help  this text\n"
     "Exit status: 0 read, 1 refused (reason on standard\n"
     "error), 2 usage error.\n",
     "0 read, 1 refused (reason on standard error), 2 usage error."},
    {"a paragraph after the options stays a paragraph",
     "Usage: prog\n"
     "\n"
     "Options:\n"
     "  --help  this text\n"
     "\n"
     "Without options nothing is written.\n"
     "Exit status: 0 on success.\n",
     "Without options nothing is written."},
};

TEST(ManPageFromHelp, EveryWordOfTheHelpIsOnThePage) {
  for (const HelpCase& c : kHelpCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::string page = manpage::fromHelp(c.help, info("prog"), &error);
    ASSERT_EQ(error, "");
    const std::string rendered = render(page);
    const auto parts = sections(rendered);
    expectSameWords(c.help, parts);
    expectOptionEntries(c.help, parts);
    const std::vector<std::string> all = lines(rendered);
    // Both sides are trimmed, so the page's own indentation does not matter. When mustContain
    // starts with a space, the line must also contain it with its leading spaces.
    const bool found = std::any_of(all.begin(), all.end(), [&](const std::string& line) {
      return trimmed(line) == trimmed(c.mustContain) &&
             (c.mustContain[0] != ' ' || line.find(c.mustContain) != std::string::npos);
    });
    EXPECT_TRUE(found) << "no line '" << c.mustContain << "' in\n" << rendered;
  }
}

TEST(ManPageFromHelp, NameLineAndHeadings) {
  std::string error;
  manpage::PageInfo page = info("scene-export");
  page.summary = "write a model's scene";
  // The extra text is roff source, not help text. .BR sets its arguments in alternating fonts with
  // no space between them, so "arviewer (1)" is expected as "arviewer(1)".
  page.extra = ".SH \"SEE ALSO\"\n.BR arviewer (1)\n";
  const std::string rendered =
      render(manpage::fromHelp("usage: scene-export [options] MODEL.3ds OUTDIR\n  --lights  also lights\n", page, &error));
  const auto parts = sections(rendered);
  EXPECT_EQ(trimmed(sectionWords(parts, "NAME")), "scene-export - write a model's scene\n");
  EXPECT_EQ(trimmed(sectionWords(parts, "SYNOPSIS")), "scene-export [options] MODEL.3ds OUTDIR\n");
  EXPECT_EQ(trimmed(sectionWords(parts, "SEE ALSO")), "arviewer(1)\n");
}

// A refusal is an empty page together with a reason in error; each row gives only a part of that
// reason.
TEST(ManPageFromHelp, RefusesTextsThatAreNoHelp) {
  const struct {
    const char* name;
    const char* help;
    const char* reason;
  } cases[] = {
      {"no usage line", "prog: unknown option '--x'\n", "usage line"},
      {"another program's help", "Usage: other [options]\n  --help  this\n", "names 'other'"},
      {"no option", "Usage: prog FILE\nReads FILE.\n", "names no option"},
      {"empty", "", "usage line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(manpage::fromHelp(c.help, info("prog"), &error), "");
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// The pages the build made (and the package installs) say what the programs
// built beside them print for --help.
struct InstalledProgram {
  const char* name;
  const char* path;
};

// The PROGRAM_ macros and MAN_DIR must be defined as string literals when this test is compiled.
const InstalledProgram kPrograms[] = {
    {"arviewer", PROGRAM_ARVIEWER},
    {"track-eval", PROGRAM_TRACK_EVAL},
    {"3dsinfo", PROGRAM_3DSINFO},
    {"scene-export", PROGRAM_SCENE_EXPORT},
};

TEST(InstalledManPages, AgreeWithHelp) {
  for (const InstalledProgram& program : kPrograms) {
    SCOPED_TRACE(program.name);
    int status = 0;
    // The quotes keep a path with spaces one shell word. Only standard output is read, so a help
    // text printed to standard error would come back empty.
    const std::string help = runCommand(std::string("'") + program.path + "' --help", &status);
    ASSERT_EQ(status, 0);
    const std::string page = readFile(std::string(MAN_DIR) + "/" + program.name + ".1");
    ASSERT_FALSE(page.empty()) << "no page " << MAN_DIR << "/" << program.name << ".1";
    const auto parts = sections(render(page));
    expectSameWords(help, parts);
    expectOptionEntries(help, parts);
    // Position 0 means that NAME begins with this text, including the seven spaces of indentation
    // that sections() kept.
    EXPECT_EQ(sectionWords(parts, "NAME").find(std::string("       ") + program.name + " - "), 0u)
        << sectionWords(parts, "NAME");
    EXPECT_NE(sectionWords(parts, "SEE ALSO"), "");
    // The compressed page that is installed is this page.
    const std::string unpacked =
        runCommand(std::string("gzip -dc '") + MAN_DIR + "/" + program.name + ".1.gz'", &status);
    EXPECT_EQ(status, 0);
    // Compared inside EXPECT_TRUE so that a failure prints the file names and not two whole pages.
    EXPECT_TRUE(unpacked == page) << program.name << ".1.gz is not " << program.name << ".1";
  }
}

// make-manpage itself: a program that fails or prints no help, or a page that
// cannot be written, fails the build step and leaves the last page as it was.
struct ToolCase {
  const char* name;
  const char* arguments;  // after make-manpage; OUT is the page's path
  // The exit code, not the raw wait status: 1 when the page could not be made, 2 when the command
  // line is wrong.
  int status;
  const char* message;  // part of standard error
};

const ToolCase kToolCases[] = {
    {"the program fails", "--summary s --output OUT -- /bin/false", 1, "'/bin/false' did not end with status 0"},
    {"the program prints no help", "--summary s --output OUT -- /bin/echo hello", 1, "usage line"},
    {"the program cannot be run", "--summary s --output OUT -- /nonexistent/prog --help", 1, "/nonexistent/prog"},
    {"the page's folder does not exist",
     "--summary s --name prog --output OUT.missing/prog.1 -- /usr/bin/printf 'Usage: prog\\n  --help  this\\n'", 1,
     "cannot create"},
    {"no summary", "--output OUT -- /bin/true", 2, "'--summary' is required"},
    {"no program", "--summary s --output OUT --", 2, "no program given"},
};

// The search goes on behind the inserted text, so a replacement that itself contains the pattern,
// such as a random folder name with OUT in it, is not replaced again. The pattern must not be
// empty, or the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(MakeManpage, FailuresKeepTheLastPage) {
  test_support::ScratchDir dir("arviewer-manpage");
  ASSERT_FALSE(dir.path().empty());
  const std::string page = dir.file("prog.1");
  {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the tool runs.
    std::ofstream(page) << "last page\n";
  }
  for (const ToolCase& c : kToolCases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    const std::string output =
        runCommand(std::string(MAKE_MANPAGE) + " " + replaced(c.arguments, "OUT", page) + " 2>&1", &status);
    // WEXITSTATUS has a meaning only after a normal exit, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // All rows share this one file, so a row that damages it makes the rows after it fail too.
    EXPECT_EQ(readFile(page), "last page\n");
  }
  int status = 0;
  // The same tool with good arguments must replace the old page. The name is given because the
  // program being run is printf, while its output is the help of prog.
  const std::string output = runCommand(std::string(MAKE_MANPAGE) + " --summary 'a test' --name prog --output " + page +
                                            " -- /usr/bin/printf 'Usage: prog [options]\\n  --help  this text\\n' 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << output;
  const auto parts = sections(render(readFile(page)));
  EXPECT_EQ(trimmed(sectionWords(parts, "NAME")), "prog - a test\n");
  EXPECT_EQ(trimmed(sectionWords(parts, "OPTIONS")), "--help this text\n");
}

}  // namespace
