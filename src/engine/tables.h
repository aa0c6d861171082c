// Line tables: the V vector (side 2, sorted by hash), the E vector of equivalence classes and
// the P vector (side 1, in line order). All are indexed from 1; entry 0 holds no line.
#pragma once

#include <cstdint>

#include "package/large_block.h"

namespace morvane {

struct LineEntry {
  uint32_t serial;  // V: line number 1..m; P: index of the line's class in E, or 0
  uint32_t hash;    // hash under the ignore options
  uint32_t exactHash;
};

struct ClassEntry {
  uint32_t serial;  // side-2 line number
  uint32_t last;    // 1 on the last entry of a class
  uint32_t size;    // on the first entry of a class: its number of entries
  uint32_t hash;
  uint32_t exactHash;
};

// qsort-style order of line entries: by hash, then by serial, both unsigned.
int CompareLineEntries(const void* a, const void* b);

// Sorts entries 1..m of the V vector by CompareLineEntries.
void SortLineEntries(LineEntry* v, uint32_t m);

// Builds the E vector (m + 1 entries, from Tcl_Alloc, owned by the caller) from the sorted
// V vector; null when memory for it runs out.
ClassEntry* BuildClassTable(const LineEntry* v, uint32_t m);
// The same into *e, a large block that stays with the caller's tables; false when memory for
// it runs out.
[[nodiscard]] bool BuildClassTable(const LineEntry* v, uint32_t m, LargeBlock<ClassEntry>* e);

// Puts lines 1..n of a P vector in hash order into *order, each as the key hash << 32 | line,
// for MergeLineClasses; false when memory runs out or n is 0.
[[nodiscard]] bool SortLinesByHash(const LineEntry* p, uint32_t n, LargeBlock<uint64_t>* order);

// Sets P[i].serial as FindLineClasses does, for every line of order (the n keys of
// SortLinesByHash), in one walk along E: no lookup jumps about in memory.
void MergeLineClasses(const ClassEntry* e, uint32_t m, const uint64_t* order, LineEntry* p,
                      uint32_t n);

// Index in E of the first entry of the class whose hash is h, or 0 when there is none.
uint32_t FindLineClass(const LineEntry* v, const ClassEntry* e, uint32_t m, uint32_t h);

// Sets P[i].serial = the class of P[i].hash for every side-1 line 1..n, as FindLineClass does
// line by line, but through a hash table of the classes: much faster for long sides, whose
// lookups otherwise jump all over E. Call it once P holds the hashes of all n lines. Without
// memory for the table it bisects E instead: the same classes, more slowly.
void FindLineClasses(const ClassEntry* e, uint32_t m, LineEntry* p, uint32_t n);

}  // namespace morvane
