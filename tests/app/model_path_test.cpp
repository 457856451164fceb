// Where the viewer finds its default model, and the texture folder of a path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/draw/model_overlay.h"

namespace {

using viewer::textureDirectoryOf;
using viewer::viewerModelPath;

void touch(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

// The current directory first, then the build tree's assets beside the
// program, then the installed share/arviewer; the first candidate when none
// is there (the loader then says it cannot read it).
TEST(ModelPath, CurrentDirectoryThenBuildTreeThenInstalled) {
  char pattern[] = "/tmp/arviewer-modelpath-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::string bin = root + "/prefix/bin";
  const std::string cwd = root + "/work";
  mkdir((root + "/prefix").c_str(), 0777);
  mkdir(bin.c_str(), 0777);
  mkdir(cwd.c_str(), 0777);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);

  EXPECT_EQ(viewerModelPath(bin), "helicoptero/helicoptero.3ds") << "none there";
  touch(root + "/prefix/share/arviewer/helicoptero/helicoptero.3ds");
  EXPECT_EQ(viewerModelPath(bin), bin + "/../share/arviewer/helicoptero/helicoptero.3ds");
  touch(root + "/prefix/assets/helicoptero/helicoptero.3ds");
  EXPECT_EQ(viewerModelPath(bin), bin + "/../assets/helicoptero/helicoptero.3ds");
  touch(cwd + "/helicoptero/helicoptero.3ds");
  EXPECT_EQ(viewerModelPath(bin), "helicoptero/helicoptero.3ds");
  EXPECT_EQ(viewerModelPath(""), "helicoptero/helicoptero.3ds");

  ASSERT_EQ(chdir(saved), 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(ModelPath, TextureDirectoryIsTheFilesFolder) {
  struct Row {
    const char* path;
    const char* directory;
  };
  const Row rows[] = {{"helicoptero/helicoptero.3ds", "helicoptero"},
                      {"/opt/models/plane.3ds", "/opt/models"},
                      {"plane.3ds", "."},
                      {"/plane.3ds", "/"}};
  for (const Row& r : rows) EXPECT_EQ(textureDirectoryOf(r.path), r.directory) << r.path;
}

}  // namespace
