// A written scene tree as a loadable script.
//
// writeSceneScript prints, one statement per line:
//   appearances = {}
//   appearances[<n>] = <the appearance's block>      (each appearance the tree uses)
//   return <the root's block>
// where n is the appearance's registryIndex + 1, the number the entities'
// "appearance = appearances[n]," lines use, in increasing order. The blocks
// are the classes' own write texts; meshes write their mesh files as they are
// reached (see mesh.h), and failures of those files reach sink.fail. Answers
// false when the sink refused a fragment.
//
// The text is not Lua: Lua refuses the ";" written where a block's fields end
// and its children begin when it follows a "," or opens the block ("{;").
// sceneScriptAsLua turns such a text into Lua 5.4 source for the same tree:
// the same blocks, fields and values, with those ";" dropped (a ";" that
// follows a value is a separator Lua accepts and is kept) and each block of a
// class (Group, Object, Mesh, Material, Texture, PLight, SLight, Light,
// Entity) that does not follow "=" or "return" on a line of its own, indented
// two spaces per enclosing block. Strings are copied unchanged: the writers'
// escapes are Lua's. Loading it needs those class names defined as functions
// of one table.
#pragma once

#include <string>

class Node;
class TextSink;

bool writeSceneScript(const Node& root, TextSink& sink);
std::string sceneScriptAsLua(const std::string& text);
