// scene-export [options] MODEL.3ds OUTDIR: loads a 3D Studio model as the
// viewer does and writes its scene description into OUTDIR: a script
// (appearances table, then "return" and the root's block) and one mesh file
// per mesh, named <prefix><n>.msh and referred to by those names. The script
// is the scene graph's own text (scene.scn), or with --lua the same tree as
// Lua 5.4 source (scene.lua).
//
// Everything goes into OUTDIR: the script and mesh names are plain file names
// (no "/", not "." or ".."), and the script names the texture files by
// absolute paths, so that the script's folder resolves every file it names
// wherever the tool was started. Names and paths in the script are escaped
// (see escapeText), so no name from the file can add structure. The script is written only when every mesh file
// was written, under a temporary name renamed at the end, so a failed export
// leaves no script (and removes the mesh files it wrote).
//
// Exit status: 0 written; 1 the model could not be read or a file could not
// be written (path and reason on standard error); 2 usage error.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "import3ds/model_loader.h"
#include "scene/group.h"
#include "scene/mesh.h"
#include "scene/scene_script.h"
#include "scene/text_sink.h"

namespace {

const char kUsage[] =
    "usage: scene-export [options] MODEL.3ds OUTDIR\n"
    "Loads the 3D Studio model and writes its scene description into OUTDIR:\n"
    "a script with the appearances and the scene tree, and one mesh file per\n"
    "mesh. OUTDIR is created when it does not exist (its parent must).\n"
    "  --name FILE         script file name in OUTDIR (default scene.scn, or\n"
    "                      scene.lua with --lua)\n"
    "  --lua               write the same tree as Lua 5.4 source, one block per\n"
    "                      line, instead of the scene description's own text\n"
    "  --prefix TEXT       mesh files are TEXT0.msh, TEXT1.msh, ... (default mesh)\n"
    "  --model-name NAME   name of the root, prefixed to every name (default:\n"
    "                      the model file's name without its extension)\n"
    "  --texture-dir DIR   where the model's texture files are (default: the\n"
    "                      model file's folder); the script names them by\n"
    "                      absolute paths\n"
    "  --lights            also build the file's lights (the viewer skips them)\n"
    "  -h, --help          this text\n"
    "Exit status: 0 written, 1 the model or a file failed (reason on standard\n"
    "error), 2 usage error.\n";

int usageError(const char* what, const char* arg = nullptr) {
  if (arg != nullptr)
    std::fprintf(stderr, "scene-export: %s '%s'\n", what, arg);
  else
    std::fprintf(stderr, "scene-export: %s\n", what);
  std::fprintf(stderr, "Try 'scene-export --help'.\n");
  return 2;
}

// A name that stays inside the output folder.
bool plainFileName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string stemOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

std::string absoluteFolder(const std::string& dir) {
  std::error_code error;
  std::string out = std::filesystem::absolute(dir, error).lexically_normal().string();
  if (error || out.empty()) return dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void removeMeshFiles(const std::string& prefix, int32_t count) {
  for (int32_t i = 0; i < count; ++i) std::remove((prefix + std::to_string(i) + ".msh").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = "scene.scn", prefix = "mesh", modelName, textureDir;
  bool haveModelName = false, haveTextureDir = false, haveName = false, lights = false, lua = false;
  std::string positional[2];
  int positionals = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--name") {
      if (!value(name)) return usageError("--name needs a file name");
      haveName = true;
    } else if (a == "--prefix") {
      if (!value(prefix)) return usageError("--prefix needs a text");
    } else if (a == "--model-name") {
      if (!value(modelName)) return usageError("--model-name needs a name");
      haveModelName = true;
    } else if (a == "--texture-dir") {
      if (!value(textureDir)) return usageError("--texture-dir needs a folder");
      haveTextureDir = true;
    } else if (a == "--lights") {
      lights = true;
    } else if (a == "--lua") {
      lua = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option", argv[i]);
    } else if (positionals < 2) {
      positional[positionals++] = a;
    } else {
      return usageError("too many arguments; expected MODEL.3ds OUTDIR, got also", argv[i]);
    }
  }
  if (positionals < 2) return usageError("expected MODEL.3ds and OUTDIR");
  if (lua && !haveName) name = "scene.lua";
  if (!plainFileName(name)) return usageError("--name must be a file name inside OUTDIR, not", name.c_str());
  if (!plainFileName(prefix + "0.msh") || prefix.empty())
    return usageError("--prefix must be a file-name start inside OUTDIR, not", prefix.c_str());
  const std::string& modelPath = positional[0];
  const std::string& outDir = positional[1];
  if (!haveModelName) modelName = stemOf(modelPath);
  if (!haveTextureDir) textureDir = folderOf(modelPath);
  // The script is read from OUTDIR, not from where the tool was started.
  textureDir = absoluteFolder(textureDir);

  struct stat st;
  if (stat(outDir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(outDir.c_str(), 0777) != 0) {
      std::fprintf(stderr, "scene-export: cannot create the output folder %s: %s\n", outDir.c_str(),
                   std::strerror(errno));
      return 1;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "scene-export: %s is not a folder\n", outDir.c_str());
    return 1;
  }

  Group* root = loadModel(modelName.c_str(), modelPath.c_str(), textureDir.c_str(), !lights);
  if (root == nullptr) return 1;  // the loader said why

  // Mesh files are named relative to the output folder.
  if (chdir(outDir.c_str()) != 0) {
    std::fprintf(stderr, "scene-export: cannot enter the output folder %s: %s\n", outDir.c_str(),
                 std::strerror(errno));
    delete root;
    return 1;
  }
  setMeshFilePrefix(prefix.c_str());
  setMeshFileCounter(0);
  StringSink sink;
  const bool printed = writeSceneScript(*root, sink);
  delete root;
  const int32_t meshes = meshFileCounter();
  if (!printed || sink.failureCount() > 0) {
    std::fprintf(stderr, "scene-export: %s/%s\n", outDir.c_str(),
                 sink.failureCount() > 0 ? sink.firstFailure().c_str() : "the scene text could not be formatted");
    removeMeshFiles(prefix, meshes);
    return 1;
  }

  const std::string script = lua ? sceneScriptAsLua(sink.text()) : sink.text();
  const std::string temporary = "." + name + ".part";
  FILE* f = std::fopen(temporary.c_str(), "w");
  bool ok = f != nullptr;
  int error = errno;
  if (ok) {
    ok = std::fwrite(script.data(), 1, script.size(), f) == script.size();
    if (!ok) error = errno;
    if (std::fclose(f) != 0 && ok) ok = false, error = errno;
  }
  if (ok && std::rename(temporary.c_str(), name.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    std::fprintf(stderr, "scene-export: cannot write %s/%s: %s\n", outDir.c_str(), name.c_str(),
                 std::strerror(error));
    std::remove(temporary.c_str());
    removeMeshFiles(prefix, meshes);
    return 1;
  }
  std::printf("Wrote %s/%s and %d mesh file%s\n", outDir.c_str(), name.c_str(), int(meshes), meshes == 1 ? "" : "s");
  return 0;
}
