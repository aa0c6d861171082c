// A constant-time class lookup for the reading stages.
#pragma once

#include <cstdint>

#include "engine/tables.h"
#include "package/large_block.h"

namespace morvane {

// The class lookup of FindLineClass in constant time: an open-addressing table from a hash
// to the index in E of the first entry of its class. Built once from the E vector, it gives
// exactly what FindLineClass gives, without a bisection over side 2 for every side-1 line
// (which, at a million lines, cost more than reading the file).
class ClassIndex {
 public:
  // Indexes the classes of e (m + 1 entries).
  ClassIndex(const ClassEntry* e, uint32_t m);
  // The index of the first E entry of the class whose hash is h, or 0 when there is none.
  uint32_t Find(uint32_t h) const {
    if (mask_ == 0) return 0;
    for (uint32_t slot = SlotOf(h);; slot = (slot + 1) & mask_) {
      const Slot& entry = slots_[slot];
      if (entry.index == 0 || entry.hash == h) return entry.index;
    }
  }
  // Sets the serial word of p[1..n] to the class of its hash. The lookups run ahead of
  // themselves with prefetches, since at a million lines nearly each one misses the cache.
  void FindClasses(LineEntry* p, uint32_t n) const;

 private:
  struct Slot {
    uint32_t hash;
    uint32_t index;  // 0: empty
  };
  uint32_t SlotOf(uint32_t h) const { return (h * 0x9E3779B1u) >> shift_ & mask_; }

  const ClassEntry* e_;
  uint32_t m_;
  LargeBlock<Slot> slots_;
  uint32_t mask_ = 0;  // 0: no table (no classes, or no memory for it)
  uint32_t shift_ = 0;
};

}  // namespace morvane
