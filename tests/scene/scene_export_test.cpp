// The scene-export tool on the project's helicopter (against a golden copy),
// on folders it cannot write and on wrong command lines.
//
// UPDATE_GOLDEN=1 rewrites the golden copy from the tool's output (after a
// deliberate change of the model or of the text format).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder per test (ctest runs them side by side).
std::string scratch() {
  const std::string dir =
      testing::TempDir() + "scene_export_" + testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs the tool from the assets folder, so the model and texture paths in the
// text are the same wherever the checkout is.
ToolRun run(const std::string& args) {
  const std::string base =
      testing::TempDir() + "scene_export_run_" + testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string cmd = "cd " + std::string(ASSETS) + " && " + TOOL + " " + args + " >" + base + ".out 2>" + base + ".err";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
}

// "<name> <lines> <FNV-1a 64>" per mesh file: a mismatch names the file, the
// tool's output stays in the scratch folder for a diff.
std::string meshManifest(const std::string& dir) {
  std::map<std::string, std::string> lines;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".msh") continue;
    const std::string text = slurp(e.path().string());
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    size_t count = 0;
    for (char c : text) count += c == '\n';
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %zu %016llx\n", name.c_str(), count, static_cast<unsigned long long>(h));
    lines[name] = buf;
  }
  std::string out;
  for (const auto& [name, line] : lines) out += line;
  return out;
}

}  // namespace

// The script names texture files by absolute paths; the checkout's assets
// folder stands as @ASSETS@ in the golden copy.
std::string withAssetsToken(std::string text) {
  const std::string assets = fs::canonical(ASSETS).string();
  for (size_t at = text.find(assets); at != std::string::npos; at = text.find(assets, at))
    text.replace(at, assets.size(), "@ASSETS@");
  return text;
}

// The value of the first `key = "..."` field of the text, unescaped.
std::string firstString(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + " = \"");
  if (at == std::string::npos) return "";
  std::string out;
  for (size_t i = at + key.size() + 4; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

TEST(SceneExport, HelicopterMatchesTheGoldenCopy) {
  const std::string out = scratch() + "/heli";
  const ToolRun r = run("--model-name Helicoptero helicoptero/helicoptero.3ds " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = withAssetsToken(slurp(out + "/scene.scn"));
  const std::string manifest = meshManifest(out);
  const std::string golden = std::string(GOLDEN) + "/helicoptero.scn";
  const std::string goldenManifest = std::string(GOLDEN) + "/helicoptero.meshes";
  if (std::getenv("UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << text;
    std::ofstream(goldenManifest, std::ios::binary) << manifest;
  }
  EXPECT_EQ(text, slurp(golden)) << "tool output in " << out;
  EXPECT_EQ(manifest, slurp(goldenManifest)) << "tool output in " << out;
  EXPECT_EQ(text.rfind("appearances = {}\n", 0), 0u);
  EXPECT_NE(text.find("\nreturn Group{name = \"Helicoptero\",;"), std::string::npos);
}

// Regression: texture paths were written relative to where the tool was
// started and mesh files relative to OUTDIR, so no folder resolved both. From
// the script's folder every file it names must be found.
TEST(SceneExport, ScriptsFolderResolvesTexturesAndMeshes) {
  const std::string out = scratch() + "/resolve";
  const ToolRun r = run("helicoptero/helicoptero.3ds " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(out + "/scene.scn");
  const std::string texture = firstString(text, "color_file");
  ASSERT_FALSE(texture.empty()) << text;
  EXPECT_EQ(texture[0], '/') << texture;
  EXPECT_TRUE(fs::is_regular_file(fs::path(out) / texture)) << texture;
  for (size_t at = text.find("mshfile=\""); at != std::string::npos; at = text.find("mshfile=\"", at + 1)) {
    const size_t from = at + 9, to = text.find('"', from);
    EXPECT_TRUE(fs::is_regular_file(fs::path(out) / text.substr(from, to - from))) << text.substr(from, to - from);
  }
}

// Regression: --model-name (and every name from the file, which it prefixes)
// went into the script unescaped, so a quote ended the string and the rest
// became fields of the block.
TEST(SceneExport, ModelNameIsEscaped) {
  const std::string out = scratch() + "/escaped";
  const ToolRun r = run("--model-name 'x\",evil=1,\\' helicoptero/helicoptero.3ds " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(out + "/scene.scn");
  EXPECT_NE(text.find("return Group{name = \"x\\\",evil=1,\\\\\",;"), std::string::npos) << text;
  EXPECT_NE(text.find("name = \"x\\\",evil=1,\\\\.Paint\","), std::string::npos) << text;
  EXPECT_EQ(text.find("\",evil=1,\\\","), std::string::npos) << text;
}

// Regression: the script was named scene.lua, but Lua 5.4 refuses it (the
// ",;" where a block's fields end and its children begin) and it was one line
// long. The default script is scene.scn; --lua writes the same tree as Lua,
// one block per line, which Lua 5.4 loads and runs into the same tree.
TEST(SceneExport, LuaOptionWritesASceneThatLuaLoads) {
  const std::string out = scratch() + "/lua";
  const ToolRun r = run("--lua --model-name 'Heli\"co' helicoptero/helicoptero.3ds " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(out + "/scene.lua"));
  EXPECT_FALSE(fs::exists(out + "/scene.scn"));
  const std::string text = slurp(out + "/scene.lua");
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_GT(lines, 30u) << "one block per line";
  EXPECT_EQ(text.find(",;"), std::string::npos);
  EXPECT_EQ(text.find("{;"), std::string::npos);
  if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0) GTEST_FAIL() << "lua5.4 is not installed (scripts/setup)";
  // Each class makes a table of its block; the tree's counts are printed.
  const std::string prelude =
      "for _, n in ipairs{'Group','Object','Mesh','Material','Texture','PLight','SLight'} do "
      "_G[n] = function(t) t.class = n; return t end end "
      "local function count(t, c) c[t.class] = (c[t.class] or 0) + 1 "
      "for _, child in ipairs(t) do count(child, c) end return c end "
      "local root = dofile('" + out + "/scene.lua') "
      "local c = count(root, {}) "
      "local a = 0 for _ in pairs(appearances) do a = a + 1 end "
      "io.write(root.name, ' ', c.Group, ' ', c.Object, ' ', c.Mesh, ' ', a, '\\n')";
  const std::string base = out + "/lua_run";
  const int raw = std::system(("lua5.4 -e \"" + prelude + "\" >" + base + ".out 2>" + base + ".err").c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << slurp(base + ".err");
  // The root and six groups, 12 objects with a mesh each, six appearances.
  EXPECT_EQ(slurp(base + ".out"), "Heli\"co 7 12 12 6\n") << slurp(base + ".err");
}

TEST(SceneExport, PrefixAndNameStayInsideTheFolder) {
  const std::string out = scratch() + "/named";
  const ToolRun r = run("--prefix part --name heli.txt helicoptero/helicoptero.3ds " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out + "/heli.txt"));
  EXPECT_TRUE(fs::exists(out + "/part0.msh"));
  EXPECT_NE(slurp(out + "/heli.txt").find("mshfile=\"part0.msh\""), std::string::npos);
}

TEST(SceneExport, MeshFileThatCannotBeCreatedFailsWithoutAScript) {
  struct Row {
    const char* name;
    void (*spoil)(const std::string& dir);
    const char* reason;
  };
  const Row rows[] = {
      // Root writes into read-only folders: a folder in the mesh file's place
      // fails for everyone.
      {"mesh file name taken by a folder", [](const std::string& d) { fs::create_directories(d + "/mesh3.msh"); },
       "mesh3.msh: Is a directory"},
      {"read-only folder", [](const std::string& d) { chmod(d.c_str(), 0555); }, "mesh0.msh: Permission denied"},
  };
  for (const Row& row : rows) {
    const std::string out = scratch() + "/spoilt";
    fs::create_directories(out);
    row.spoil(out);
    if (std::string(row.name) == "read-only folder" && access(out.c_str(), W_OK) == 0) {
      chmod(out.c_str(), 0755);
      continue;  // running as root: the folder is writable whatever its mode
    }
    const ToolRun r = run("helicoptero/helicoptero.3ds " + out);
    chmod(out.c_str(), 0755);
    EXPECT_EQ(r.status, 1) << row.name;
    EXPECT_NE(r.err.find(row.reason), std::string::npos) << row.name << ": " << r.err;
    EXPECT_NE(r.err.find(out), std::string::npos) << row.name << ": the path is named: " << r.err;
    EXPECT_FALSE(fs::exists(out + "/scene.scn")) << row.name;
    EXPECT_FALSE(fs::exists(out + "/mesh0.msh")) << row.name << ": the mesh files it wrote are removed";
  }
}

TEST(SceneExport, CommandLine) {
  struct Row {
    const char* name;
    std::string args;
    int status;
    const char* says;
  };
  const std::string out = scratch() + "/cli";
  const Row rows[] = {
      {"help", "--help", 0, "usage: scene-export"},
      {"no arguments", "", 2, "expected MODEL.3ds and OUTDIR"},
      {"one argument", "helicoptero/helicoptero.3ds", 2, "expected MODEL.3ds and OUTDIR"},
      {"unknown option", "--fast helicoptero/helicoptero.3ds " + out, 2, "unknown option '--fast'"},
      {"prefix leaving the folder", "--prefix ../m helicoptero/helicoptero.3ds " + out, 2, "--prefix"},
      {"name leaving the folder", "--name ../x.lua helicoptero/helicoptero.3ds " + out, 2, "--name"},
      {"missing value", "helicoptero/helicoptero.3ds " + out + " --prefix", 2, "--prefix needs"},
      {"unreadable model", "no-such.3ds " + out, 1, "no-such.3ds"},
  };
  for (const Row& r : rows) {
    const ToolRun t = run(r.args);
    EXPECT_EQ(t.status, r.status) << r.name;
    EXPECT_NE((t.out + t.err).find(r.says), std::string::npos) << r.name << ": " << t.out << t.err;
    EXPECT_FALSE(fs::exists(out + "/scene.scn")) << r.name;
  }
}
