// Line tables: sorting side 2 by hash, the E vector of equivalence classes, and the lookup of
// a side-1 line's class.
#include "engine/tables.h"

#include "engine/class_index.h"

#include <algorithm>
#include <cstring>

#include "package/holders.h"

namespace morvane {

namespace {

// Below this many entries a comparison sort beats the radix sort's fixed cost of clearing and
// summing its counters (measured: the two meet near 300 entries).
constexpr uint32_t kRadixSortMin = 256;
// The radix sort takes 11 bits of the 32-bit key per pass: three passes, 2,048 counters each.
constexpr int kRadixBits = 11;
constexpr uint32_t kRadixBuckets = 1u << kRadixBits;
constexpr int kRadixPasses = 3;

// True when a sorts before b: by hash, then by serial, both unsigned.
struct LineEntryBefore {
  bool operator()(const LineEntry& a, const LineEntry& b) const {
    return a.hash != b.hash ? a.hash < b.hash : a.serial < b.serial;
  }
};

// Sorts count records stably by the 32-bit key that key() gives, least significant digit
// first, through scratch (room for count records). A pass whose digit is the same in every
// record moves nothing and is skipped. Returns false, with data unchanged, when memory for the
// counters runs out.
template <typename T, typename KeyOf>
bool RadixSortByKey(T* data, T* scratch, uint32_t count, KeyOf key) {
  TclBlock<uint32_t> counters;
  if (!counters.TryResize(kRadixPasses * kRadixBuckets)) return false;
  std::memset(counters.get(), 0, sizeof(uint32_t) * kRadixPasses * kRadixBuckets);
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t k = key(data[t]);
    for (int pass = 0; pass < kRadixPasses; ++pass) {
      ++counters[pass * kRadixBuckets + ((k >> (pass * kRadixBits)) & (kRadixBuckets - 1))];
    }
  }
  T* from = data;
  T* to = scratch;
  for (int pass = 0; pass < kRadixPasses; ++pass) {
    uint32_t* offsets = counters.get() + pass * kRadixBuckets;
    const int shift = pass * kRadixBits;
    if (offsets[(key(from[0]) >> shift) & (kRadixBuckets - 1)] == count) continue;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kRadixBuckets; ++b) {
      const uint32_t here = offsets[b];
      offsets[b] = sum;
      sum += here;
    }
    for (uint32_t t = 0; t < count; ++t) {
      to[offsets[(key(from[t]) >> shift) & (kRadixBuckets - 1)]++] = from[t];
    }
    std::swap(from, to);
  }
  if (from != data) std::memcpy(data, from, sizeof(T) * count);
  return true;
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
// order is total and any sort gives the same result. V arrives in line order, and then a
// stable radix sort on the hash alone gives that order in a few linear passes; other input,
// and input whose scratch block cannot be had, goes through a comparison sort in place.
void SortLineEntries(LineEntry* v, uint32_t m) {
  LineEntry* first = v + 1;
  bool inLineOrder = m >= kRadixSortMin;
  for (uint32_t t = 1; inLineOrder && t < m; ++t)
    inLineOrder = first[t - 1].serial < first[t].serial;
  LargeBlock<LineEntry> scratch;
  if (inLineOrder && scratch.TryResize(m) &&
      RadixSortByKey(first, scratch.get(), m, [](const LineEntry& entry) { return entry.hash; })) {
    return;
  }
  std::sort(first, first + m, LineEntryBefore());
}

namespace {

// Fills the m + 1 entries of the E vector e: entry t describes V[t]; each class is a run of
// equal hashes, its first entry counting its size.
void FillClassTable(const LineEntry* v, uint32_t m, ClassEntry* e) {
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
}

}  // namespace

// Returns a new E vector of m + 1 entries from Tcl_Alloc (the caller frees it), or null when
// memory runs out.
ClassEntry* BuildClassTable(const LineEntry* v, uint32_t m) {
  TclBlock<ClassEntry> table;
  if (!table.TryResize(static_cast<std::size_t>(m) + 1)) return nullptr;
  FillClassTable(v, m, table.get());
  return table.release();
}

bool BuildClassTable(const LineEntry* v, uint32_t m, LargeBlock<ClassEntry>* e) {
  if (!e->TryResize(static_cast<std::size_t>(m) + 1)) return false;
  FillClassTable(v, m, e->get());
  return true;
}

bool SortLinesByHash(const LineEntry* p, uint32_t n, LargeBlock<uint64_t>* order) {
  if (n == 0) return false;
  LargeBlock<uint64_t> scratch;
  if (!order->TryResize(n) || !scratch.TryResize(n)) return false;
  uint64_t* keys = order->get();
  for (uint32_t i = 1; i <= n; ++i) keys[i - 1] = uint64_t{p[i].hash} << 32 | i;
  // Keys made in line order: a stable sort by the hash alone orders them fully.
  if (!RadixSortByKey(keys, scratch.get(), n,
                      [](uint64_t key) { return static_cast<uint32_t>(key >> 32); })) {
    std::sort(keys, keys + n);
  }
  return true;
}

void MergeLineClasses(const ClassEntry* e, uint32_t m, const uint64_t* order, LineEntry* p,
                      uint32_t n) {
  // t runs over the first entries of the classes of E, in increasing hash.
  uint32_t t = 1;
  for (uint32_t k = 0; k < n; ++k) {
    const auto hash = static_cast<uint32_t>(order[k] >> 32);
    const auto line = static_cast<uint32_t>(order[k]);
    while (t <= m && e[t].hash < hash) t += e[t].size;
    p[line].serial = t <= m && e[t].hash == hash ? t : 0;
  }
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

// Sets the serial word of P entries 1..n to the class of their hash, as FindLineClass does
// line by line, through the class index.
void FindLineClasses(const ClassEntry* e, uint32_t m, LineEntry* p, uint32_t n) {
  ClassIndex(e, m).FindClasses(p, n);
}

}  // namespace morvane
