#include "scene/appearance.h"

#include <cstdlib>

AppearanceRegistry::~AppearanceRegistry() { std::free(data_); }

void AppearanceRegistry::close() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = count_ = 0;
  closed_ = true;
}

AppearanceRegistry& AppearanceRegistry::global() {
  // The object outlives every static destructor; the closer, made after it,
  // only frees its array at exit.
  static AppearanceRegistry* registry = new AppearanceRegistry;
  static struct Closer {
    ~Closer() { registry->close(); }
  } closer;
  return *registry;
}

bool AppearanceRegistry::ensure(int32_t n) {
  if (n > capacity_) {
    int64_t cap = capacity_;
    while (cap < n) {
      const int64_t next = cap == 0 ? 2 : int64_t(double(cap) * growthFactor);
      cap = next > cap ? next : cap + 1;  // a factor <= 1 must still make progress
    }
    if (cap > INT32_MAX) return false;
    void* grown = std::realloc(data_, size_t(cap) * sizeof(Appearance*));
    if (grown == nullptr) return false;
    data_ = static_cast<Appearance**>(grown);
    capacity_ = int32_t(cap);
  }
  if (n > count_) count_ = n;
  return true;
}

int32_t AppearanceRegistry::take(Appearance* a) {
  if (closed_) return -1;
  if (count_ == 0) {
    if (!ensure(1)) return -1;
    data_[0] = nullptr;
  }
  int32_t i = 1;
  while (i < count_ && data_[i] != nullptr) ++i;
  // Slots from the old count up were never cleared; only ensure() opens them.
  if (i == INT32_MAX || !ensure(i + 1)) return -1;
  data_[i] = a;
  return i;
}

void AppearanceRegistry::release(int32_t i) {
  if (i >= 1 && i < count_) data_[i] = nullptr;
}

Appearance::Appearance() : registryIndex(AppearanceRegistry::global().take(this)) {}

const char* Appearance::className() const { return "Appearance"; }

Appearance::~Appearance() { AppearanceRegistry::global().release(registryIndex); }
