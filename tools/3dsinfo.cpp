// 3dsinfo [--tsv] FILE...: prints what the 3DS reader finds in each file.
//
// Exit status: 0 when every file was read, 1 when any was refused (its reason
// on standard error), 2 for a usage error. Names are printed with backslash,
// tab, newline and carriage return escaped as \\, \t, \n and \r so that every
// record stays on one line.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import3ds/load3ds.h"

namespace {

const char kUsage[] =
    "usage: 3dsinfo [--tsv] FILE...\n"
    "Reads each 3D Studio file and prints its version, master scale, objects\n"
    "(counts before and after the smoothing split, bounding box, local frame),\n"
    "materials and keyframer nodes with their first keys.\n"
    "  --tsv       tab-separated lines whose first field names the kind:\n"
    "              file, object, frame, material, node, key\n"
    "  -h, --help  this text\n"
    "Exit status: 0 all files read, 1 a file was refused (reason on standard\n"
    "error), 2 usage error.\n";

// Works in one pass over the input, so a backslash added for a tab is not escaped again. A name
// made of a, tab, b comes out as the four characters a, backslash, t, b.
std::string escaped(const char* s) {
  std::string out;
  for (; *s; ++s) {
    switch (*s) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += *s; break;
    }
  }
  return out;
}

const char* nodeKind(uint32_t type) {
  switch (type) {
    case 0xB002: return "object";
    case 0xB003: return "camera";
    case 0xB004: return "camera target";
    case 0xB005: return "light";
    case 0xB006: return "light target";
    case 0xB007: return "spotlight";
    default: return "unknown";
  }
}

// Indexed, like kTrackValues below, by the position in Node3ds::tracks. The order of both tables
// has to follow the reader's track order, or a key is printed under another track's name with the
// wrong number of values.
const char* const kTrackNames[kTrackKindCount] = {"position", "rotation", "scale",   "fov",
                                                   "roll",     "color",    "hotspot", "falloff"};
// How many leading entries of Key3ds::values are printed for a kind: a rotation has four, fov just
// one.
const int kTrackValues[kTrackKindCount] = {3, 4, 3, 1, 1, 3, 1, 1};

// Leaves the minimum in box[0..2] and the maximum in box[3..5]. The first point seeds both ends,
// so the initial zeros do not pull the box towards the origin: points (1,5,2) and (3,4,2) give 1 4
// 2 and 3 5 2. An object without points reports the zeros.
void boundingBox(const Object3ds& o, float box[6]) {
  std::fill(box, box + 6, 0.0f);
  for (uint32_t v = 0; v < o.pointCount; ++v) {
    // Widened to size_t before the multiplication, so that three times a large 32-bit index does
    // not wrap.
    const float* p = &o.positions[3 * size_t(v)];
    for (int i = 0; i < 3; ++i) {
      if (v == 0 || p[i] < box[i]) box[i] = p[i];
      if (v == 0 || p[i] > box[3 + i]) box[3 + i] = p[i];
    }
  }
}

// Sixteen zeros stand for an object without a local frame; one nonzero entry anywhere in the
// matrix is enough to count as having one.
bool hasFrame(const Object3ds& o) {
  return std::any_of(o.localFrame, o.localFrame + 16, [](float f) { return f != 0.0f; });
}

// Nine significant digits (%.9g) bring a 32-bit float back exactly when the output is parsed
// again; printText makes do with the six of %g.
void printTsv(const char* path, const Model3ds& m) {
  std::printf("file\t%s\t%u\t%u\t%.9g\t%d\t%d\t%d\n", escaped(path).c_str(), unsigned(m.version),
              unsigned(m.meshVersion), m.masterScale, m.objectCount, m.materialCount, m.nodeCount);
  for (const Object3ds& o : m.objects) {
    float b[6];
    boundingBox(o, b);
    const std::string name = escaped(o.objectName);
    // The last count is the points after the split. The texture coordinate count after the split
    // appears in the text report but not here.
    std::printf("object\t%s\t%u\t%u\t%u\t%u\t%u\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\n", name.c_str(),
                unsigned(o.pointCountAsRead), unsigned(o.faceCount), unsigned(o.texCoordCountAsRead),
                unsigned(o.faceGroupCount), unsigned(o.pointCount), b[0], b[1], b[2], b[3], b[4], b[5]);
    // Written for objects without a local frame too, with sixteen zeros, so the number of fields
    // does not depend on the object.
    std::printf("frame\t%s\t%.9g", name.c_str(), o.mirrorSign);
    for (float f : o.localFrame) std::printf("\t%.9g", f);
    std::printf("\n");
  }
  for (const Material3ds& mt : m.materials) {
    std::printf("material\t%s", escaped(mt.materialName).c_str());
    for (const float* c : {mt.ambient, mt.diffuse, mt.specular}) std::printf("\t%.9g\t%.9g\t%.9g", c[0], c[1], c[2]);
    std::printf("\t%.9g\t%.9g\t%.9g\t%d\t%s\n", mt.shininess, mt.shininessStrength, mt.opacity, mt.twoSided ? 1 : 0,
                escaped(mt.textureFile).c_str());
  }
  // The node's position in the list leads both its own record and its key records, so the two can
  // be joined even when nodes share a name or an id.
  for (size_t i = 0; i < m.nodes.size(); ++i) {
    const Node3ds& n = m.nodes[i];
    std::printf("node\t%zu\t0x%04X\t%u\t%s\t%u\t%s\t%d\t%.9g\t%.9g\t%.9g\n", i, unsigned(n.nodeType),
                unsigned(n.nodeId), escaped(n.nodeName).c_str(), unsigned(n.parentId), escaped(n.instanceName).c_str(),
                int(n.objectIndex), n.pivot[0], n.pivot[1], n.pivot[2]);
    for (int t = 0; t < kTrackKindCount; ++t) {
      // keys[0] is read next, so a track without keys has to be skipped first; it yields no
      // record.
      if (n.tracks[t].keyCount == 0) continue;
      const Key3ds& k = n.tracks[t].keys[0];
      std::printf("key\t%zu\t%s\t%u\t%u", i, kTrackNames[t], unsigned(n.tracks[t].keyCount), unsigned(k.frame));
      for (int v = 0; v < kTrackValues[t]; ++v) std::printf("\t%.9g", k.values[v]);
      std::printf("\n");
    }
  }
}

void printText(const char* path, const Model3ds& m) {
  std::printf("%s\n", escaped(path).c_str());
  std::printf("  version %u, mesh version %u, master scale %g\n", unsigned(m.version), unsigned(m.meshVersion),
              m.masterScale);
  std::printf("  %d objects, %d materials, %d nodes\n", m.objectCount, m.materialCount, m.nodeCount);
  for (const Object3ds& o : m.objects) {
    float b[6];
    boundingBox(o, b);
    std::printf("  object \"%s\"\n", escaped(o.objectName).c_str());
    std::printf("    points %u -> %u, faces %u, texture coordinates %u -> %u, face groups %u\n",
                unsigned(o.pointCountAsRead), unsigned(o.pointCount), unsigned(o.faceCount),
                unsigned(o.texCoordCountAsRead), unsigned(o.texCoordCount), unsigned(o.faceGroupCount));
    std::printf("    bounding box (%g %g %g) to (%g %g %g)\n", b[0], b[1], b[2], b[3], b[4], b[5]);
    if (hasFrame(o)) {
      const float* f = o.localFrame;
      // Shows the first twelve of the sixteen entries, four to a group; the last four appear in
      // the TSV output alone.
      std::printf("    local frame (%g %g %g %g) (%g %g %g %g) (%g %g %g %g), mirror sign %g\n", f[0], f[1], f[2],
                  f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], o.mirrorSign);
    } else {
      std::printf("    no local frame, mirror sign %g\n", o.mirrorSign);
    }
  }
  for (const Material3ds& mt : m.materials) {
    std::printf("  material \"%s\"\n", escaped(mt.materialName).c_str());
    std::printf("    ambient (%g %g %g), diffuse (%g %g %g), specular (%g %g %g)\n", mt.ambient[0], mt.ambient[1],
                mt.ambient[2], mt.diffuse[0], mt.diffuse[1], mt.diffuse[2], mt.specular[0], mt.specular[1],
                mt.specular[2]);
    // The quotes are separate arguments, so a missing texture reads as the bare word none and
    // differs from a file of that name. The temporary from escaped() lives until printf returns,
    // which keeps its c_str() valid.
    std::printf("    shininess %g, strength %g, opacity %g, two-sided %s, texture %s%s%s\n", mt.shininess,
                mt.shininessStrength, mt.opacity, mt.twoSided ? "yes" : "no", mt.hasTexture ? "\"" : "",
                mt.hasTexture ? escaped(mt.textureFile).c_str() : "none", mt.hasTexture ? "\"" : "");
  }
  for (size_t i = 0; i < m.nodes.size(); ++i) {
    const Node3ds& n = m.nodes[i];
    std::printf("  node %zu \"%s\": %s (0x%04X), id %u, parent ", i, escaped(n.nodeName).c_str(),
                nodeKind(n.nodeType), unsigned(n.nodeType), unsigned(n.nodeId));
    if (n.parentId == 0xFFFF) {
      std::printf("none");
    } else {
      std::printf("%u", unsigned(n.parentId));
    }
    std::printf(", object %d, instance \"%s\", pivot (%g %g %g)\n", int(n.objectIndex), escaped(n.instanceName).c_str(),
                n.pivot[0], n.pivot[1], n.pivot[2]);
    for (int t = 0; t < kTrackKindCount; ++t) {
      if (n.tracks[t].keyCount == 0) continue;
      const Key3ds& k = n.tracks[t].keys[0];
      std::printf("    %s: %u keys, first at frame %u:", kTrackNames[t], unsigned(n.tracks[t].keyCount),
                  unsigned(k.frame));
      for (int v = 0; v < kTrackValues[t]; ++v) std::printf(" %g", k.values[v]);
      std::printf("\n");
    }
  }
}

}  // namespace

// Parsing ends before the first file is read: --tsv applies to files named before it as well, and
// an unknown option gives status 2 without a report on any file.
int main(int argc, char** argv) {
  bool tsv = false;
  std::vector<const char*> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options && std::strcmp(a, "--") == 0) {
      options = false;
    } else if (options && (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && std::strcmp(a, "--tsv") == 0) {
      tsv = true;
    } else if (options && a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "3dsinfo: unknown option '%s'\n%s", a, kUsage);
      return 2;
    } else {
      // A lone - lands here as a file name, and so does whatever follows --.
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "3dsinfo: no file given\n%s", kUsage);
    return 2;
  }

  // A refused file sets the status and the loop goes on, so later files are still reported.
  int status = 0;
  for (const char* path : files) {
    Model3ds model;
    Load3dsReason reason;
    if (!load3ds(model, path, &reason)) {
      std::fprintf(stderr, "3dsinfo: %s\n", reason.text);
      status = 1;
      continue;
    }
    if (tsv) {
      printTsv(path, model);
    } else {
      printText(path, model);
    }
  }
  return status;
}
