// Invariants every model that load3ds answers for must keep, whatever the input.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "import3ds/model3ds.h"

// EXPECT rather than ASSERT, so one run reports each leftover. Counts and arrays are stored
// separately in the model, so a refusal that clears one but not the other is caught here.
inline void expectEmpty(const Model3ds& m) {
  EXPECT_EQ(m.objectCount, 0);
  EXPECT_EQ(m.materialCount, 0);
  EXPECT_EQ(m.nodeCount, 0);
  EXPECT_TRUE(m.objects.empty());
  EXPECT_TRUE(m.materials.empty());
  EXPECT_TRUE(m.nodes.empty());
}

// Counts match their arrays, every index stays in range and every vertex
// position and normal is finite.
inline void expectConsistent(const Model3ds& m) {
  // ASSERT leaves only this function, so a caller that loops has to test HasFatalFailure itself.
  // Going first, these three also catch a negative count, which turns into a huge size_t.
  ASSERT_EQ(size_t(m.objectCount), m.objects.size());
  ASSERT_EQ(size_t(m.materialCount), m.materials.size());
  ASSERT_EQ(size_t(m.nodeCount), m.nodes.size());
  for (const Object3ds& o : m.objects) {
    ASSERT_EQ(o.positions.size(), size_t(o.pointCount) * 3);
    ASSERT_EQ(o.vertexNormals.size(), size_t(o.pointCount) * 3);
    ASSERT_EQ(o.faces.size(), size_t(o.faceCount) * 3);
    ASSERT_EQ(o.smoothingGroups.size(), size_t(o.faceCount));
    ASSERT_EQ(o.texCoords.size(), size_t(o.texCoordCount) * 2);
    // No partial sets: a mesh has either no texture coordinates or one pair per point.
    ASSERT_TRUE(o.texCoordCount == 0 || o.texCoordCount == o.pointCount);
    ASSERT_EQ(o.faceGroups.size(), size_t(o.faceGroupCount));
    // A zero in the last byte ends the string inside the array, even when a long name fills the
    // bytes before it.
    ASSERT_EQ(o.objectName[sizeof o.objectName - 1], '\0');
    for (int32_t v : o.faces) ASSERT_TRUE(v >= 0 && uint32_t(v) < o.pointCount) << v;
    for (float v : o.positions) ASSERT_TRUE(std::isfinite(v)) << o.objectName;
    for (float v : o.vertexNormals) ASSERT_TRUE(std::isfinite(v)) << o.objectName;
    for (const FaceGroup3ds& g : o.faceGroups) {
      ASSERT_EQ(g.groupFaces.size(), size_t(g.groupFaceCount));
      ASSERT_TRUE(g.materialIndex >= 0 && g.materialIndex < m.materialCount);
      for (uint16_t f : g.groupFaces) ASSERT_LT(f, o.faceCount);
    }
  }
  for (const Material3ds& mat : m.materials) {
    ASSERT_EQ(mat.materialName[sizeof mat.materialName - 1], '\0');
    ASSERT_EQ(mat.textureFile[sizeof mat.textureFile - 1], '\0');
  }
  for (const Node3ds& n : m.nodes) {
    // -1 stands for a node without an object, the one negative value let through.
    ASSERT_TRUE(n.objectIndex >= -1 && n.objectIndex < m.objectCount);
    ASSERT_EQ(n.nodeName[sizeof n.nodeName - 1], '\0');
    ASSERT_EQ(n.instanceName[sizeof n.instanceName - 1], '\0');
    for (const Track3ds& t : n.tracks) ASSERT_EQ(t.keys.size(), size_t(t.keyCount));
  }
}
