// Drawing a 50,000-triangle textured mesh (with and without buffer objects)
// and building a 50,000-face model through the factory, beside reading that
// model from a .3ds file. Needs an X display for the drawing (xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import3ds/load3ds.h"
#include "scene/action.h"
#include "scene/factory.h"
#include "scene/geometry_gl.h"
#include "scene/group.h"
#include "scene/index_array.h"
#include "scene/mesh.h"
#include "scene/texture.h"
#include "scene/vertex_array.h"
#include "tests/import3ds/writer3ds.h"

namespace {

constexpr int kCanvas = 256;

// Creates the hidden window on the first call and makes its context current on the calling thread.
// The static keeps the result, including null after a failure, so a missing display is tried once
// and later calls return the same answer.
GLFWwindow* context() {
  static GLFWwindow* window = [] {
    if (!glfwInit()) return static_cast<GLFWwindow*>(nullptr);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(kCanvas, kCanvas, "bench_scene", nullptr, nullptr);
    if (w != nullptr) glfwMakeContextCurrent(w);
    return w;
  }();
  return window;
}

// A 200 x 125 grid of quads (50,000 triangles) over the clip square with
// normals and texture coordinates.
Mesh* gridMesh() {
  const int cols = 200, rows = 125;
  // Neighbouring quads share their corners, so the grid has one more vertex than quads each way:
  // 201 x 126 = 25,326 vertices.
  const int n = (cols + 1) * (rows + 1);
  std::vector<float> p, nrm, uv;
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= cols; ++x) {
      const float u = float(x) / cols, v = float(y) / rows;
      // Maps u and v from 0..1 to the clip range -1..1, so no projection or modelview setup is
      // needed for the mesh to fill the canvas.
      p.insert(p.end(), {2 * u - 1, 2 * v - 1, 0});
      nrm.insert(nrm.end(), {0, 0, 1});
      uv.insert(uv.end(), {u, v});
    }
  auto* mesh = new Mesh;
  auto add = [&](int32_t kind, int32_t components, const std::vector<float>& d) {
    auto* a = new VertexArray(n, kind, components);
    a->setData(n, d.data());
    mesh->addArray(a);
  };
  add(kArrayPositions, 3, p);
  add(kArrayNormals, 3, nrm);
  add(kArrayTexCoords, 2, uv);
  auto* set = new TriangleSet(cols * rows * 2, n);
  int t = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      // Vertices lie row by row, 201 to a row. The first quad has a = 0, b = 1, c = 201, d = 202
      // and gives triangles (0, 1, 201) and (1, 202, 201), both counter-clockwise with y up.
      const uint32_t a = uint32_t(y * (cols + 1) + x), b = a + 1, c = a + uint32_t(cols + 1), d = c + 1;
      set->setTriangle(t++, a, b, c);
      set->setTriangle(t++, b, d, c);
    }
  mesh->addTriangleSet(set);
  return mesh;
}

std::string textureFile() {
  const std::string path = "/tmp/bench_scene_texture.ppm";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The path is returned even when the file can't be opened; the caller learns of it when setFiles
  // fails to read the texture.
  if (f == nullptr) return path;
  std::fprintf(f, "P6\n256 256\n255\n");
  for (int i = 0; i < 256 * 256; ++i) {
    // Red is the low byte of i, the column, and green the high byte, the row: i = 513 gives red 1,
    // green 2.
    const unsigned char px[3] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 128};
    std::fwrite(px, 1, 3, f);
  }
  std::fclose(f);
  return path;
}

void drawFrames(benchmark::State& state, unsigned disabled) {
  if (context() == nullptr) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  // Set ahead of the untimed first draw, so that draw already takes the path the loop measures.
  geometry_disable_features(disabled);
  auto* texture = new Texture;
  if (!texture->setFiles(textureFile().c_str(), nullptr)) {
    state.SkipWithError("texture not read");
    // No Object has been given the texture yet, so this exit deletes it itself.
    delete texture;
    return;
  }
  texture->prepare();
  Group root;
  auto* object = new Object(texture);
  object->addShape(gridMesh());
  root.addChild(object);
  glViewport(0, 0, kCanvas, kCanvas);
  DrawAction action;
  root.accept(action);  // the upload, when there is one, is not timed
  // Waits for the first draw to complete; otherwise its remaining work could run into the first
  // timed frame.
  glFinish();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    root.accept(action);
    // OpenGL calls may return before the drawing is done, so each iteration waits for completion
    // and times the whole frame, not just the submission.
    glFinish();
  }
  // kIsRate divides the count by the elapsed time: 120 iterations in 2 s show as 60. The
  // registrations use real time, since waiting for the renderer may use little CPU time of this
  // thread.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = 50000;
  geometry_disable_features(0);
}

void BM_DrawTexturedMesh_BufferObjects(benchmark::State& state) { drawFrames(state, 0); }
BENCHMARK(BM_DrawTexturedMesh_BufferObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawTexturedMesh_HostMemory(benchmark::State& state) { drawFrames(state, kFeatureBufferObjects); }
BENCHMARK(BM_DrawTexturedMesh_HostMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

const w3ds::Bytes& modelBytes() {
  static const w3ds::Bytes bytes = w3ds::largeModel(50000);
  return bytes;
}

// The model as the 3DS reader leaves it (read once, outside the timing).
const Model3ds& model() {
  static Model3ds m;
  // The model is read by this initialiser, which runs on the first call only. It fills m, so m
  // must be declared before it.
  static bool read = load3dsFromMemory(modelBytes().data(), modelBytes().size(), "bench", m);
  (void)read;
  return m;
}

// What the conversion asks of the factory for each object: one mesh, one
// entity holding it, linked under the root; one material per material.
void BM_BuildThroughFactory(benchmark::State& state) {
  // Fetched before the loop, which keeps generating and parsing the model out of the timing.
  const Model3ds& m = model();
  int faces = 0;
  for (auto _ : state) {
    auto* root = new Group;
    root->setName("Bench");
    SceneFactory f;
    f.setRoot(root);
    const int32_t objects = int32_t(m.objects.size());
    f.allocateAppearances(int32_t(m.materials.size()));
    f.allocateShapes(objects);
    f.allocateEntities(objects);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1}, black[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < m.materials.size(); ++i)
      f.setMaterial(int32_t(i), m.materials[i].materialName, false, grey, grey, 0, black);
    // Reset in each iteration, so the counter reports the faces of one model and not a sum over
    // all iterations.
    faces = 0;
    for (int32_t i = 0; i < objects; ++i) {
      const Object3ds& o = m.objects[size_t(i)];
      f.createMesh(i, &o, int32_t(o.pointCount), o.positions.data(), o.vertexNormals.data(), o.faceCount,
                   o.faces.data(), o.texCoordCount ? o.texCoords.data() : nullptr);
      // Every entity gets appearance 0, which is why the clean-up below starts at index 1:
      // deleting index 0 there would free a material that entities still use.
      f.setEntity(i, o.objectName, f.getShape(i), nullptr, f.getAppearance(0));
      f.addEntityToRoot(f.getEntity(i));
      faces += o.faceCount;
    }
    // Materials no entity took belong to the caller.
    for (size_t i = 1; i < m.materials.size(); ++i) delete f.getAppearance(int32_t(i));
    // Inside the loop, so tearing the tree down is part of the measured time.
    delete root;
  }
  state.counters["faces"] = faces;
}
BENCHMARK(BM_BuildThroughFactory)->Unit(benchmark::kMillisecond);

void BM_Read3dsFile(benchmark::State& state) {
  const std::string path = "/tmp/bench_scene_model.3ds";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The null test comes first, so fwrite never gets a null stream; a short write counts as a
  // failure too.
  if (!f || std::fwrite(modelBytes().data(), 1, modelBytes().size(), f) != modelBytes().size()) {
    if (f) std::fclose(f);
    state.SkipWithError("cannot write the model file");
    return;
  }
  // Closing flushes the buffered bytes; load3ds opens the file by name and could otherwise see it
  // cut short.
  std::fclose(f);
  Model3ds m;
  for (auto _ : state) {
    if (!load3ds(m, path.c_str())) state.SkipWithError("model refused");
    benchmark::DoNotOptimize(m.objects.data());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_Read3dsFile)->Unit(benchmark::kMillisecond);

}  // namespace
