// Line tables: sorting side 2 by hash, the E vector of equivalence classes, and the lookup of
// a side-1 line's class.
#include "engine/tables.h"

#include <algorithm>

#include "package/holders.h"

namespace morvane {

namespace {

// True when a sorts before b: by hash, then by serial, both unsigned.
inline bool LineEntryBefore(const LineEntry& a, const LineEntry& b) {
  return a.hash != b.hash ? a.hash < b.hash : a.serial < b.serial;
}

}  // namespace

// -1, 0 or 1 as a sorts before, with or after b (hash first, then serial; unsigned).
int CompareLineEntries(const void* a, const void* b) {
  const auto* x = static_cast<const LineEntry*>(a);
  const auto* y = static_cast<const LineEntry*>(b);
  if (x->hash != y->hash) return x->hash < y->hash ? -1 : 1;
  if (x->serial != y->serial) return x->serial < y->serial ? -1 : 1;
  return 0;
}

// Sorts entries 1..m of v in the order of CompareLineEntries. Serials are distinct, so the
// order is total and any sort gives the same result; std::sort is faster than qsort here.
void SortLineEntries(LineEntry* v, uint32_t m) { std::sort(v + 1, v + 1 + m, LineEntryBefore); }

// Returns a new E vector of m + 1 entries from Tcl_Alloc (the caller frees it): entry t
// describes V[t]; each class is a run of equal hashes, its first entry counting its size.
ClassEntry* BuildClassTable(const LineEntry* v, uint32_t m) {
  TclBlock<ClassEntry> table(static_cast<std::size_t>(m) + 1);
  ClassEntry* e = table.get();
  e[0] = ClassEntry{0, 1, 0, 0, 0};
  uint32_t first = 1;
  for (uint32_t t = 1; t <= m; ++t) {
    e[t].serial = v[t].serial;
    e[t].hash = v[t].hash;
    e[t].exactHash = v[t].exactHash;
    e[t].size = 0;
    ++e[first].size;
    if (t == m) {
      e[t].last = 1;
    } else if (v[t + 1].hash != v[t].hash) {
      e[t].last = 1;
      first = t + 1;
    } else {
      e[t].last = 0;
    }
  }
  return table.release();
}

// Index of the first E entry of the class with hash h, or 0. V is sorted, so the first entry
// whose hash is not below h starts the class when there is one. (Landing anywhere in the class
// and walking back would cost the length of the class on every lookup, which for a class of
// many blank lines is as much work as the search itself.)
uint32_t FindLineClass(const LineEntry* v, const ClassEntry* /*e*/, uint32_t m, uint32_t h) {
  if (m == 0) return 0;
  const LineEntry* found = std::lower_bound(
      v + 1, v + 1 + m, h, [](const LineEntry& entry, uint32_t hash) { return entry.hash < hash; });
  if (found == v + 1 + m || found->hash != h) return 0;
  return static_cast<uint32_t>(found - v);
}

}  // namespace morvane
