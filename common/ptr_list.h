// PtrList: a singly linked list of untyped pointers.
//
// Used by the blob extractor (list of blobs, list of hull points) and by the
// scene graph's containers. The list owns its cells, never the values: whoever
// put a value in deletes it.
//
//   head, tail   first and last cell; both null when the list is empty
//   append       new cell at the tail (also the head when the list was empty)
//   prepend      new cell at the head (also the tail when the list was empty)
//   begin        the head; iterate by following Cell::next until null
//   clear        frees every cell from the head; head and tail end null
//
// append and prepend allocate one cell with operator new and throw
// std::bad_alloc only when memory is exhausted; nothing else allocates.
// Not thread-safe; a list belongs to one thread.
#pragma once

struct PtrList {
  struct Cell {
    void* value;
    Cell* next;
  };

  Cell* head = nullptr;
  Cell* tail = nullptr;

  PtrList() = default;
  ~PtrList() { clear(); }
  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;

  void append(void* value);
  void prepend(void* value);
  Cell* begin() const { return head; }
  void clear();
  bool empty() const { return head == nullptr; }
  // Number of cells; walks the list.
  int count() const;
};
