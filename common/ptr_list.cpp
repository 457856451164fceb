/*
 * Links and frees the cells of a PtrList, keeping tail on the last cell so that append needs no
 * walk.
 */
#include "common/ptr_list.h"

void PtrList::append(void* value) {
  Cell* cell = new Cell{value, nullptr};
  if (tail) {
    tail->next = cell;
  } else {
    head = cell;
  }
  tail = cell;
}

void PtrList::prepend(void* value) {
  Cell* cell = new Cell{value, head};
  head = cell;
  if (!tail) tail = cell;
}

void PtrList::clear() {
  while (head) {
    Cell* next = head->next;
    // Cleared before its cell is freed, so tail never points at a deleted cell.
    if (head == tail) tail = nullptr;
    delete head;
    head = next;
  }
  tail = nullptr;
}

int PtrList::count() const {
  int n = 0;
  for (Cell* c = head; c; c = c->next) ++n;
  return n;
}
