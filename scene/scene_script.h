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
#pragma once

class Node;
class TextSink;

bool writeSceneScript(const Node& root, TextSink& sink);
