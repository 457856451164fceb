// convertAssimpModel: a model file of any format the Open Asset Import
// Library reads (Wavefront .obj with its .mtl, glTF .gltf and .glb, .fbx,
// Collada .dae, .ply, .stl and the rest) built through a Factory's
// operations, as Factory::convert3ds builds a 3D Studio file.
//
// Reading: the file is triangulated, missing normals are made smooth,
// identical vertices joined and points and lines dropped. Every file the
// reader opens (the model, an .mtl, a glTF buffer) and every texture must lie
// inside the model file's folder once links and ".." are resolved; anything
// else is refused. A PLY file whose header never ends is refused before it is
// read (the library's reader, 5.2, loops for ever on one).
//
// What is built (index plan of the factory's tables):
//   appearances  2 per material: 2m its Material (diffuse, ambient, specular
//                times the shininess strength, shininess clamped to 0..128,
//                alpha from the opacity, else from the diffuse colour;
//                emission set on the Material made), 2m + 1 its diffuse
//                texture or null. A texture file is read from the model's
//                folder; an embedded one (a .glb's PNG, "*N" references) is
//                decoded from memory, rows bottom first, scaled to powers of
//                two by nearest neighbour, as RGB.
//   shapes       1 per mesh with triangles: positions, normals, the first
//                set of texture coordinates (u, v); meshes with none are
//                left null and shown nowhere.
//   entities     1 per node, in depth-first order from the file's root
//                node, and 1 more per textured mesh placement. A node is
//                an entity carrying its transform (decomposed into
//                translation, rotation and scale; a shear is lost): an
//                Object for a leaf with one untextured mesh, else a Group
//                holding one entity per mesh, under its parent's entity (the
//                file's root node under the factory's root). A textured mesh
//                is an Object with the texture inside a Group with the
//                material, so that the texture modulates the lit colour.
// Lights and cameras of the file create nothing.
//
// Failure: false with *reason set to one line that names what is wrong (the
// reader's own message for a file it cannot read, the texture for a texture
// that is missing, unreadable or outside the folder); whatever was created
// stays with the factory's tables for the caller to delete, as after a failed
// convert3ds. Nothing throws.
#pragma once

#include <string>

class Factory;

bool convertAssimpModel(Factory& factory, const char* path, std::string* reason);
