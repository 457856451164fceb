// Runs the 3dsinfo tool on generated files and checks its output and status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/import3ds/writer3ds.h"
#include "tests/scratch_dir.h"

using namespace w3ds;

namespace {

// Result of one run: `status` is the exit code, or -1 if the shell did not exit normally, and the
// strings hold all it wrote to each stream.
struct ToolRun {
  int status;
  std::string out, err;
};

// This process's folder for the files it writes, removed at exit.
std::string scratch() {
  // Built on the first call and shared by later ones, so each path in a test lies in the same
  // folder until the process exits.
  static const test_support::ScratchDir dir("arviewer-3dsinfo");
  return dir.path() + "/";
}

// A file that cannot be opened gives "", the same as an empty one.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shell splits `args`, so paths in it must hold no spaces or shell characters. A second run in
// one test overwrites the same two files, which is fine because both are read before returning.
ToolRun run(const std::string& args) {
  // Per-test names: ctest runs the tests of this file side by side.
  const std::string base = scratch() + "3dsinfo_" + testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string out = base + ".out", err = base + ".err";
  const int raw = std::system((std::string(TOOL_3DSINFO) + " " + args + " >" + out + " 2>" + err).c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

std::string writeFile(const std::string& name, const Chunk& c) {
  const std::string path = scratch() + name;
  const Bytes b = c.bytes();
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // tool is started.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return path;
}

TEST(Tool3dsinfo, TsvObjectLineAndFirstKeys) {
  const std::string path = writeFile(
      "info_cube.3ds", file3ds({masterScale(0.5f), cubeObject("box", 0)},
                               {node(0xB002, 7, "box", 0xFFFF, {track(0xB020, {{0, {1, 2, 3}}, {5, {0, 0, 0}}})})}));
  const ToolRun r = run("--tsv " + path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("file\t" + path + "\t3\t3\t0.5\t1\t0\t1\n"), std::string::npos) << r.out;
  // No local frame: the box keeps the file's coordinates.
  EXPECT_NE(r.out.find("object\tbox\t8\t12\t0\t0\t36\t0\t0\t0\t1\t1\t1\n"), std::string::npos) << r.out;
  // The parent 0xFFFF prints as 65535. The last field is -0 because the file's y of 0 is negated
  // on its way to the scene's z.
  EXPECT_NE(r.out.find("node\t0\t0xB002\t7\tbox\t65535\t\t0\t0\t0\t-0\n"), std::string::npos) << r.out;
  // The track has two keys and the line gives the first, at time 0: (1, 2, 3) becomes (1, 3, -2).
  EXPECT_NE(r.out.find("key\t0\tposition\t2\t0\t1\t3\t-2\n"), std::string::npos) << r.out;
}

TEST(Tool3dsinfo, TextReportAndVersionWarningKeptOffStandardOutput) {
  const std::string path = writeFile(
      "info_v4.3ds", file3ds({material("red\tone", {color24(0xA020, 255, 0, 0), textureMap("r.png")}),
                              meshObject("t", {points({1, 2, 3}), identityFrame()})},
                             {}, 4));
  const ToolRun r = run(path);
  EXPECT_EQ(r.status, 0);
  // Whole-string comparison: the warning must be the sole error output, and it leaves the status
  // at 0.
  EXPECT_EQ(r.err, "This 3DS file is over version 3 so it may load incorrectly\n");
  EXPECT_NE(r.out.find("  version 4, mesh version 3, master scale 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    points 1 -> 1, faces 0, texture coordinates 0 -> 0, face groups 0\n"), std::string::npos);
  // With a single point both corners are that point, (1, 2, 3) in the file.
  EXPECT_NE(r.out.find("    bounding box (1 3 -2) to (1 3 -2)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mirror sign 1\n"), std::string::npos);
  // The tab in the name must come out as the two characters \t, so a name cannot break up the
  // line.
  EXPECT_NE(r.out.find("  material \"red\\tone\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("two-sided no, texture \"r.png\"\n"), std::string::npos) << r.out;
}

TEST(Tool3dsinfo, ExitStatus) {
  const std::string good = writeFile("info_good.3ds", file3ds({cubeObject("c", 1)}));
  // Three bytes follow the 6-byte header, but a nested chunk needs 6 bytes for its own id and
  // length; hence "offset 6" in the message below.
  const std::string bad = writeFile("info_bad.3ds", Chunk(0x4D4D).raw({1, 2, 3}));
  struct Row {
    const char* name;
    std::string args;
    int status;
    // Compared as a prefix only; "" matches whatever the tool wrote.
    const char* errorStart;
  } rows[] = {
      {"all read", good + " " + good, 0, ""},
      {"one refused", good + " " + bad, 1, "3dsinfo: "},
      {"missing file", "/nonexistent.3ds", 1, "3dsinfo: /nonexistent.3ds: No such file or directory\n"},
      {"no files", "", 2, "3dsinfo: no file given\nusage: 3dsinfo"},
      {"unknown option", "--frobnicate " + good, 2, "3dsinfo: unknown option '--frobnicate'\nusage:"},
      {"help", "--help", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolRun r = run(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err.rfind(row.errorStart, 0), 0u) << r.err;
  }
  const ToolRun refused = run(bad);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "3dsinfo: " + bad + ": chunk 0x4D4D at offset 0: 3 stray bytes at offset 6, too few for a chunk header\n");
  EXPECT_EQ(run("--help").out.rfind("usage: 3dsinfo [--tsv] FILE...\n", 0), 0u);
}

}  // namespace
