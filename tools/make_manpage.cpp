// make-manpage [options] --output FILE -- PROGRAM [ARG...]: runs PROGRAM with
// its arguments (normally --help) and writes the manual page made from what it
// prints (man_page.h). The build runs it for every installed program, so a
// page is always the help of the program built beside it.
//
// Exit status 0 written; 1 the program failed or its help could not be read,
// or FILE could not be written (reason on standard error); 2 usage error.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/man_page.h"

namespace {

const char kUsage[] =
    "Usage: make-manpage [options] --output FILE -- PROGRAM [ARG...]\n"
    "Runs PROGRAM with ARG (e.g. --help) and writes a manual page made from what\n"
    "it prints to FILE.\n"
    "  --name NAME       the program's name (default: PROGRAM's file name)\n"
    "  --section N       manual section (default 1)\n"
    "  --summary TEXT    what the program is, for the NAME line (required)\n"
    "  --source TEXT     page footer, e.g. 'arviewer 0.1.0'\n"
    "  --manual TEXT     page header (default 'User Commands')\n"
    "  --extra FILE      roff appended to the page (FILES, SEE ALSO)\n"
    "  --output FILE     the page to write\n"
    "  --help            show this help and exit\n"
    "Exit status: 0 written, 1 the program or a file failed, 2 usage error.\n";

int usageError(const std::string& what) {
  std::fprintf(stderr, "make-manpage: %s\nTry 'make-manpage --help' for the list of options.\n", what.c_str());
  return 2;
}

// PROGRAM's standard output; false with the reason when it cannot be run or
// does not end with status 0.
bool runProgram(const std::vector<std::string>& command, std::string* output, std::string* error) {
  // Element 0 is the read end and element 1 the write end. The child writes its standard output
  // into the pipe and the parent collects it.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    // No child exists on this path, so both ends are still this process's to close.
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    // Only standard output is redirected. What the program prints on standard error still goes to
    // this tool's standard error and never into the page.
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // The pointers refer to the strings in command, which stay in place until execv replaces the
    // process. The list must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so PROGRAM has to be a path that opens from the current folder.
    // It returns only when it failed.
    execv(argv[0], argv.data());
    std::fprintf(stderr, "make-manpage: cannot run '%s': %s\n", argv[0], std::strerror(errno));
    // _exit leaves out the exit handlers and stdio buffers copied from the parent, which exit
    // would run and flush a second time. The non-zero status makes the parent report the failure.
    _exit(127);
  }
  // The parent has to give up its copy of the write end. While it stays open, read never reports
  // end of file and the loop below would wait for ever.
  close(pipeFds[1]);
  char buffer[4096];
  // The output is drained before waitpid. A child that prints more than the pipe holds blocks
  // until someone reads, so waiting for it first could hang both processes.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      output->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as failed too, even if it had already printed its whole help.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "'" + command[0] + "' did not end with status 0";
    return false;
  }
  return true;
}

// An empty file is a success with empty text; false means that it could not be opened or that
// reading broke off.
bool readFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return !in.bad();
}

// Written beside FILE and renamed over it, so that a failed run leaves no
// half page for the next build to take as current.
bool writeFile(const std::string& path, const std::string& text, std::string* error) {
  const std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    *error = "cannot create '" + temporary + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The file is closed even after a short write. Buffered bytes may reach the disk only here, so a
  // full disk can first show up as a failed close.
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    *error = "cannot write '" + temporary + "'";
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot rename '" + temporary + "' to '" + path + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  manpage::PageInfo info;
  info.section = "1";
  info.manual = "User Commands";
  std::string extraPath;
  std::string outputPath;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Everything after the separator belongs to PROGRAM, so a --help there is passed on and does
    // not print this tool's own help.
    if (arg == "--") {
      for (int k = i + 1; k < argc; ++k) command.push_back(argv[k]);
      break;
    }
    std::string* target = nullptr;
    if (arg == "--name") target = &info.name;
    if (arg == "--section") target = &info.section;
    if (arg == "--summary") target = &info.summary;
    if (arg == "--source") target = &info.source;
    if (arg == "--manual") target = &info.manual;
    if (arg == "--extra") target = &extraPath;
    if (arg == "--output") target = &outputPath;
    if (target == nullptr) {
      return usageError((arg.rfind("--", 0) == 0 ? "unknown option '" : "unexpected argument '") + arg + "'");
    }
    // Empty values are refused here, so an empty string in the checks after the loop means that
    // the option was not given.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') return usageError("option '" + arg + "' needs a value");
    *target = argv[++i];
  }
  if (command.empty()) return usageError("no program given (after '--')");
  if (outputPath.empty()) return usageError("option '--output' is required");
  if (info.summary.empty()) return usageError("option '--summary' is required");
  if (info.name.empty()) {
    // For example 'build/bin/arviewer' gives 'arviewer'. fromHelp compares this name with the one
    // in the usage line.
    const size_t slash = command[0].rfind('/');
    info.name = slash == std::string::npos ? command[0] : command[0].substr(slash + 1);
  }
  if (!extraPath.empty() && !readFile(extraPath, &info.extra)) {
    std::fprintf(stderr, "make-manpage: cannot read '%s': %s\n", extraPath.c_str(), std::strerror(errno));
    return 1;
  }

  std::string help;
  std::string error;
  if (!runProgram(command, &help, &error)) {
    std::fprintf(stderr, "make-manpage: %s\n", error.c_str());
    return 1;
  }
  // An empty page is the failure signal, with the reason in error. A page that was made always
  // holds at least its headings.
  const std::string page = manpage::fromHelp(help, info, &error);
  if (page.empty()) {
    std::fprintf(stderr, "make-manpage: %s\n", error.c_str());
    return 1;
  }
  if (!writeFile(outputPath, page, &error)) {
    std::fprintf(stderr, "make-manpage: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
