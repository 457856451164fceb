// A 3D Studio file into a scene, through a scene-graph factory (scene/factory.h).
//
// convert3ds reads the file at `path` (load3ds.h) and builds it through the
// factory's operations: materials with their textures, looked up as
// "<textureDirectory>/<file>" ("." when null), the shapes, then the nodes.
// The factory owns what it builds. False, after saying why on standard
// error, when the file cannot be read or holds no named object, or when the
// factory refuses a step.
#pragma once

#include "scene/factory.h"

bool convert3ds(Factory& factory, const char* path, const char* textureDirectory);
