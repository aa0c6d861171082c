// The class index: an open-addressing table from a line hash to its class in E.
#include "engine/class_index.h"

#include <algorithm>
#include <cstring>

namespace morvane {

namespace {

// How far the prefetches of the class index run ahead of its accesses: at a million lines
// nearly every access misses the cache, and the loops are short enough that 16 of their steps
// cover one memory access.
constexpr uint32_t kPrefetchAhead = 16;

}  // namespace

ClassIndex::ClassIndex(const ClassEntry* e, uint32_t m) : e_(e), m_(m) {
  if (m == 0) return;
  uint32_t classes = 0;
  for (uint32_t t = 1; t <= m; ++t) classes += e[t - 1].last;
  // At most half full, so that probes stay short; a power of two, so that a mask wraps them.
  uint32_t bits = 1;
  while ((uint64_t{1} << bits) < uint64_t{classes} * 2) ++bits;
  uint32_t size = uint32_t{1} << bits;
  if (!slots_.TryResize(size)) return;  // FindClasses then bisects E
  std::memset(slots_.get(), 0, size * sizeof(Slot));
  mask_ = size - 1;
  shift_ = 32 - bits;
  for (uint32_t t = 1; t <= m; ++t) {
    if (t + kPrefetchAhead <= m) __builtin_prefetch(&slots_[SlotOf(e[t + kPrefetchAhead].hash)], 1);
    if (e[t - 1].last == 0) continue;  // not the first entry of its class
    uint32_t slot = SlotOf(e[t].hash);
    while (slots_[slot].index != 0) slot = (slot + 1) & mask_;
    slots_[slot] = {e[t].hash, t};
  }
}

void ClassIndex::FindClasses(LineEntry* p, uint32_t n) const {
  if (mask_ == 0 && e_ != nullptr) {
    // No table (no memory for it): E is sorted by hash, so a bisection finds the first entry
    // of each class.
    for (uint32_t i = 1; i <= n; ++i) {
      const ClassEntry* found =
          std::lower_bound(e_ + 1, e_ + 1 + m_, p[i].hash,
                           [](const ClassEntry& entry, uint32_t h) { return entry.hash < h; });
      p[i].serial = found != e_ + 1 + m_ && found->hash == p[i].hash
                        ? static_cast<uint32_t>(found - e_)
                        : 0;
    }
    return;
  }
  for (uint32_t i = 1; i <= n; ++i) {
    if (mask_ != 0 && i + kPrefetchAhead <= n) {
      __builtin_prefetch(&slots_[SlotOf(p[i + kPrefetchAhead].hash)]);
    }
    p[i].serial = Find(p[i].hash);
  }
}

}  // namespace morvane
