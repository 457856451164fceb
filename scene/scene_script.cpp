/*
 * Writes a scene as a script and can lay such text out as Lua. writeSceneScript gathers the
 * appearances in use, prints them as a table and then prints the node tree after "return".
 * sceneScriptAsLua works on finished text alone: it copies it character by character, adds line
 * breaks before nested class blocks and drops separators that Lua would reject.
 */
#include "scene/scene_script.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "scene/appearance.h"
#include "scene/group.h"
#include "scene/text_sink.h"

namespace {

// Entities are the only nodes with appearances; of them only groups have
// children. className is the type test the scene graph allows.
void collect(const Node& node, std::vector<const Appearance*>& out) {
  const char* kind = node.className();
  const bool group = std::strcmp(kind, "Group") == 0;
  // The casts rely on these names: a class that reports one of them must derive from Entity, and
  // one that reports "Group" from Group.
  if (group || std::strcmp(kind, "Object") == 0 || std::strcmp(kind, "Entity") == 0) {
    const Appearance* a = static_cast<const Entity&>(node).getAppearance();
    // Nodes may share an appearance, so the pointer is looked up first and each one is written
    // once.
    if (a != nullptr && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  if (!group) return;
  for (PtrList::Cell* c = static_cast<const Group&>(node).children().nodes().begin(); c != nullptr; c = c->next)
    collect(*static_cast<const Node*>(c->value), out);
}

}  // namespace

bool writeSceneScript(const Node& root, TextSink& sink) {
  std::vector<const Appearance*> used;
  collect(root, used);
  // The tree walk finds appearances in scene order; sorting makes the table follow the registry
  // instead.
  std::sort(used.begin(), used.end(),
            [](const Appearance* a, const Appearance* b) { return a->registryIndex < b->registryIndex; });
  bool ok = sink.print("appearances = {}\n");
  for (const Appearance* a : used) {
    // Lua tables conventionally start at 1, so registryIndex 0 becomes appearances[1].
    ok = sink.print("appearances[%d] = ", a->registryIndex + 1) && ok;
    a->write(sink);
    ok = sink.print("\n") && ok;
  }
  // Comes after the table because a Lua return must be the last statement of its block.
  ok = sink.print("return ") && ok;
  root.write(sink);
  return sink.print("\n") && ok;
}

namespace {

bool isClassName(const std::string& word) {
  static const char* const kClasses[] = {"Group", "Object", "Mesh", "Material", "Texture",
                                         "PLight", "SLight", "Light", "Entity"};
  for (const char* c : kClasses)
    if (word == c) return true;
  return false;
}

// The last character of out that is not a space, or 0.
char lastNonSpace(const std::string& out) {
  // A line break counts as a character here, which lets the caller see that a new line has already
  // begun.
  for (size_t i = out.size(); i > 0; --i)
    if (out[i - 1] != ' ') return out[i - 1];
  return 0;
}

bool endsWithWord(const std::string& out, const char* word) {
  size_t end = out.size();
  while (end > 0 && out[end - 1] == ' ') --end;
  const size_t n = std::strlen(word);
  // The character before the word must not be a letter or digit, so "myreturn" does not match
  // "return".
  return end >= n && out.compare(end - n, n, word) == 0 && (end == n || !std::isalnum((unsigned char)out[end - n - 1]));
}

}  // namespace

std::string sceneScriptAsLua(const std::string& text) {
  std::string out;
  // Remembers the kind of each open brace, so that closing a plain list such as {1,2} does not
  // lower the indent.
  std::vector<bool> braces;  // open braces: true for a class block
  int depth = 0;             // open class blocks
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A string, escapes included, copied whole.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      // An unterminated string, or one ending in a backslash, can push j past the end; the min
      // keeps the count within the text.
      out.append(text, i, std::min(j + 1, text.size()) - i);
      i = j;
      continue;
    }
    if (std::isalpha((unsigned char)c) || c == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum((unsigned char)text[j]) || text[j] == '_')) ++j;
      const std::string word = text.substr(i, j - i);
      // The brace must follow the name directly. A class name without one is copied like any other
      // word.
      if (j < text.size() && text[j] == '{' && isClassName(word)) {
        const char before = lastNonSpace(out);
        // No break at the start of the text, on a fresh line, or after "=" or "return", where the
        // block belongs to what precedes it. In Group{x=1,Mesh{}} the Mesh block follows a comma
        // at depth 1, so it moves to a new line with two spaces.
        if (before != 0 && before != '\n' && before != '=' && !endsWithWord(out, "return"))
          out += "\n" + std::string(size_t(2 * depth), ' ');
        out += word + "{";
        braces.push_back(true);
        ++depth;
        // The brace is already in out, so i rests on it and the loop steps past it.
        i = j;
        continue;
      }
      out += word;
      // Steps back one, so the loop's increment lands on the first character after the word.
      i = j - 1;
      continue;
    }
    if (c == '{') {
      braces.push_back(false);
    } else if (c == '}') {
      // A closing brace with no open partner is still copied, but must not pop an empty stack.
      if (!braces.empty()) {
        if (braces.back()) --depth;
        braces.pop_back();
      }
    } else if (c == ';') {
      const char before = lastNonSpace(out);
      // Lua allows one separator between fields and none right after "{", so "a,;b" becomes "a,b".
      // Other semicolons are kept.
      if (before == ',' || before == '{') continue;
    }
    out += c;
  }
  return out;
}
