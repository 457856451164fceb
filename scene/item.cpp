/*
 * Gives scene objects their names, tree links and shared ownership. NodeList::add sets a node's
 * parent link; matrix queries climb these links to the root, while acceptAll and writeAll work
 * down the child lists. Components have no parent link and live by their use count instead.
 */
#include "scene/item.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "scene/bounds.h"
#include "scene/text_sink.h"

Item::~Item() { std::free(name_); }

const char* Item::className() const { return "Item"; }

bool Item::write(TextSink& sink) const {
  if (name_ == nullptr) return true;
  return sink.print("name = \"%s\",", escapeText(name_).c_str());
}

bool Item::setName(const char* text) {
  if (text == nullptr) return true;
  // A fresh buffer, so that text may point into the current name.
  const size_t len = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, text, len + 1);
  std::free(name_);
  name_ = copy;
  return true;
}

Node::Node() : bound(bounds_create(kBoundsBox)) {}

Node::~Node() { bounds_destroy(bound); }

const char* Node::className() const { return "Node"; }

Matrix4 Node::parentMatrix() const {
  // The call is virtual, so an ancestor that overrides it decides the answer.
  if (parent_ != nullptr) return parent_->parentMatrix();
  Matrix4 m;
  m.identity();
  return m;
}

Matrix4 Node::worldMatrix() const {
  if (parent_ != nullptr) return parent_->worldMatrix();
  Matrix4 m;
  m.identity();
  return m;
}

int Node::accept(Action& action) {
  return traverse(action, kKindNode, [] { return kContinue; });
}

const char* Component::className() const { return "Component"; }

void Component::releaseUse(Component* component) {
  // Each release must match one addUse: a count taken from 0 to -1 misses the test and deletes
  // nothing.
  if (component != nullptr && --component->useCount == 0) delete component;
}

const char* NodeList::className() const { return "NodeList"; }

NodeList::~NodeList() {
  for (PtrList::Cell* c = list_.begin(); c != nullptr; c = c->next) delete static_cast<Node*>(c->value);
  list_.clear();
}

bool NodeList::add(Node* node, Node* newParent) {
  if (node == nullptr || newParent == nullptr || node->parent_ != nullptr) return false;
  // The climb starts at newParent itself. With A above B above C, adding A under C meets A on the
  // third step and is refused.
  for (const Node* a = newParent; a != nullptr; a = a->parent_) {
    if (a == node) return false;
  }
  try {
    list_.append(node);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Set only after the append succeeded, so a node whose append failed can still be added
  // elsewhere.
  node->parent_ = newParent;
  return true;
}

int NodeList::acceptAll(Action& action) {
  for (PtrList::Cell* c = list_.begin(); c != nullptr; c = c->next) {
    const int r = static_cast<Node*>(c->value)->accept(action);
    // Either answer also leaves the remaining siblings unvisited.
    if (r == kStop || r == kPrune) return r;
  }
  return kContinue;
}

void NodeList::writeAll(TextSink& sink) const {
  for (PtrList::Cell* c = list_.begin(); c != nullptr; c = c->next) {
    static_cast<const Node*>(c->value)->write(sink);
    sink.print(",");
  }
}

void NodeList::setChildTransforms(const float* matrix) {
  for (PtrList::Cell* c = list_.begin(); c != nullptr; c = c->next)
    bounds_set_transform(static_cast<Node*>(c->value)->bound, matrix);
}
