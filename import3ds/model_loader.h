// The model loader: a 3D Studio file as a scene-graph tree.
//
// loadModel creates a root Group named `modelName`, prints
// "Loading model <path>\n" on standard error and converts the file through a
// SceneFactory (Factory::convert3ds), textures being looked up as
// "<textureDirectory>/<file>". With skipLightsAndCameras the file's lights
// and cameras create nothing.
//
// Success: the root, owned by the caller (deleting it deletes the whole tree;
// appearances and shapes go with their last user). Failure (the file cannot
// be read, is not a 3DS file or holds no named object, or memory runs out):
// "Error loading model file <path>.\n" and the reason on standard error,
// everything built so far deleted, null.
//
// Every mesh object and face of the file is in the tree (see convert3ds.cpp
// for how objects without keyframer nodes, mesh nodes with children and faces
// outside the material groups are placed). Whatever the conversion created
// and left unlinked (an appearance no face uses, a shape no entity holds, an
// entity or light a failed conversion left out) is deleted before the loader
// returns, each exactly once.
//
// loadModelFile chooses the reader by the file's content: a 3D Studio file
// (isModel3ds) goes to loadModel above, with its messages; any other file to
// the Open Asset Import Library (importmodel/assimp_model.h), which finds its
// textures in the model file's own folder. For those, "Loading model
// <path>\n" on standard output and, on failure, the one line "Cannot load
// model <path>: <reason>\n" on standard error; the tree is built and cleaned
// up as loadModel's.
//
// isModel3ds: the file begins with the 3D Studio main chunk (bytes 4D 4D,
// then a chunk length of at least 6), whatever its name, or its name ends in
// .3ds (any case), so that our own reader names what is wrong with a broken
// or missing one.
#pragma once

class Group;

Group* loadModel(const char* modelName, const char* path, const char* textureDirectory, bool skipLightsAndCameras);
Group* loadModelFile(const char* modelName, const char* path, const char* textureDirectory, bool skipLightsAndCameras);
bool isModel3ds(const char* path);
