// The model loader: a 3D Studio file as a scene-graph tree.
//
// loadModel creates a root Group named `modelName`, prints
// "Loading model <path>\n" on standard output and converts the file through a
// SceneFactory (Factory::convert3ds), textures being looked up as
// "<textureDirectory>/<file>". With skipLightsAndCameras the file's lights
// and cameras create nothing.
//
// Success: the root, owned by the caller (deleting it deletes the whole tree;
// appearances and shapes go with their last user). Failure (the file cannot
// be read, is not a 3DS file or holds no named object, or memory runs out):
// "Error loading model file <path>.\n" on standard output, the reason on
// standard error, everything built so far deleted, null.
//
// Whatever the conversion created and left unlinked (an appearance no face
// uses, a shape no node shows) is deleted before the loader returns.
#pragma once

class Group;

Group* loadModel(const char* modelName, const char* path, const char* textureDirectory, bool skipLightsAndCameras);
