// Base of every scene-graph object: Item, Node, Component and NodeList.
//
// Item      name (owned copy, null until set) and the public `enabled` flag
//           (a disabled node is skipped by traversal). Virtual slots in order:
//           className, destructor, write.
// Node      one bounding-volume handle (`bound`, from bounds_create(0), given
//           back at destruction) and a non-owning `parent` link, set once when
//           a container takes the node and never cleared. Slots continue:
//           parentMatrix, worldMatrix, accept.
// Component an Item shared by several owners and counted by `useCount`
//           (0 at construction). Each owner adds one use; the owner whose
//           release brings the count to 0 deletes it (Component::releaseUse).
// NodeList  the owning child list of a container node, on PtrList. A node can
//           be added to one list once (single-parent rule); the list deletes
//           its nodes when it is destroyed.
//
// Traversal protocol of accept (Node::traverse): a disabled node answers 0;
// otherwise the action's enter for the node's kind runs; 1 stops the whole
// traversal (answer 1, no leave anywhere above), 2 prunes the node (answer 0,
// no inner part, no leave); then the inner part, then the answer of leave.
//
// There is no run-time type information: className and the node kind reported
// to an action are the only type tests. Nothing here throws; failures answer
// false or null. Single-threaded (the OpenGL thread).
#pragma once

#include <cstdint>

#include "common/ptr_list.h"
#include "scene/matrix4.h"

class Action;
class TextSink;

// The kind a node reports to an action; enter of kind k is Action slot k, its
// leave slot k + 16.
enum NodeKind : int {
  kKindLitSubtree = 0,
  kKindMatrixRef = 1,
  kKindReservedEntity = 2,
  kKindGroup = 3,
  kKindReservedNode = 4,
  kKindCamera = 5,
  kKindPlacedLight = 6,
  kKindMatrixTransform = 7,
  kKindObject = 8,
  kKindEntity = 9,
  kKindLight = 10,
  kKindNode = 11,
  kKindShape = 12,
  kKindReservedAppearance = 13,
  kKindAppearance = 14,
  kKindItem = 15,
};

// Traversal results.
enum : int { kContinue = 0, kStop = 1, kPrune = 2 };

class Item {
 public:
  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  virtual const char* className() const;
  virtual ~Item();
  // Scene-text description; Item writes "name = "<name>"," when named.
  // Answers false when the sink refused a fragment.
  virtual bool write(TextSink& sink) const;

  // Replaces the name with a copy of text; null leaves it unchanged. Answers
  // false (name unchanged) when the copy cannot be allocated.
  bool setName(const char* text);
  const char* getName() const { return name_; }

  bool enabled = true;

 private:
  char* name_ = nullptr;
};

class Node : public Item {
 public:
  Node();
  const char* className() const override;
  ~Node() override;

  // Identity at the root, else the parent's answer.
  virtual Matrix4 parentMatrix() const;
  // Identity at the root, else the parent's; entities multiply their own in.
  virtual Matrix4 worldMatrix() const;
  // The traversal protocol with kind 11 and no inner part.
  virtual int accept(Action& action);

  Node* getParent() const { return parent_; }

  // Handle of this node's entry in the bounding-volume pool (-1 when the pool
  // could not grow; every bounds_* call ignores -1).
  const int32_t bound;

 protected:
  // Runs the protocol for kind around inner(), which answers 0, 1 (stop) or
  // 2 (treated like prune: 0 without leave).
  template <typename Inner>
  int traverse(Action& action, NodeKind kind, Inner&& inner);

 private:
  friend class NodeList;
  Node* parent_ = nullptr;
};

class Component : public Item {
 public:
  const char* className() const override;

  // One more owner.
  void addUse() { ++useCount; }
  // One owner less; deletes the component when that was the last one. Null
  // is ignored.
  static void releaseUse(Component* component);

  int32_t useCount = 0;
};

class NodeList {
 public:
  NodeList() = default;
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  virtual const char* className() const;
  // Deletes every node, then the cells.
  virtual ~NodeList();

  // Appends node and makes newParent its parent. Refuses (false, nothing
  // changed) a null node or parent, a node that already has a parent, one that is
  // newParent or one of its ancestors (the tree would close a cycle), and an
  // append that cannot allocate its cell.
  bool add(Node* node, Node* newParent);
  // accept on each node from head to tail; answers 1 or 2 at once when a node
  // does, 0 when all were processed.
  int acceptAll(Action& action);
  // Each node's write followed by ",".
  void writeAll(TextSink& sink) const;
  // bounds_set_transform(node->bound, matrix) for each node (null drops it).
  void setChildTransforms(const float* matrix);

  const PtrList& nodes() const { return list_; }

 private:
  PtrList list_;
};

// Node::traverse calls the action's dispatchers, which need the full class.
#include "scene/action.h"

template <typename Inner>
int Node::traverse(Action& action, NodeKind kind, Inner&& inner) {
  if (!enabled) return kContinue;
  const int r = action.enter(kind, this);
  if (r == kStop) return kStop;
  if (r == kPrune) return kContinue;
  const int c = inner();
  if (c == kStop) return kStop;
  if (c == kPrune) return kContinue;
  return action.leave(kind, this);
}
