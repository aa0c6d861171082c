// Line tables: the sort order of side 2, the class table built from it and the class lookup.
#include "engine/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "package/holders.h"

namespace morvane {
namespace {

// A random number below bound.
uint32_t Draw(std::mt19937& random, uint32_t bound) {
  return static_cast<uint32_t>(random() % bound);
}

// A V vector (entry 0 unused) of the given hashes in line order, sorted.
std::vector<LineEntry> SortedSide(const std::vector<uint32_t>& hashes) {
  std::vector<LineEntry> v(hashes.size() + 1, LineEntry{0, 0, 0});
  for (std::size_t t = 0; t < hashes.size(); ++t) {
    v[t + 1] = LineEntry{static_cast<uint32_t>(t + 1), hashes[t], hashes[t] ^ 0x5555u};
  }
  SortLineEntries(v.data(), static_cast<uint32_t>(hashes.size()));
  return v;
}

TEST(CompareLineEntries, OrdersByUnsignedHashThenSerial) {
  struct Case {
    LineEntry a;
    LineEntry b;
    int expected;
  };
  const std::vector<Case> cases = {
      {{1, 5, 0}, {2, 6, 0}, -1},          {{2, 6, 0}, {1, 5, 0}, 1},
      {{1, 0x80000000u, 0}, {2, 7, 0}, 1}, {{3, 9, 1}, {2, 9, 2}, 1},
      {{2, 9, 1}, {3, 9, 2}, -1},          {{4, 9, 1}, {4, 9, 2}, 0},
      {{0x80000000u, 9, 0}, {1, 9, 0}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareLineEntries(&c.a, &c.b), c.expected)
        << c.a.serial << "/" << c.a.hash << " vs " << c.b.serial << "/" << c.b.hash;
  }
}

TEST(SortLineEntries, AgreesWithQsort) {
  // Entries in line order (as the reading stages fill V) and shuffled, short and long enough
  // for the radix sort; hashes with many repeats, zeros and values above 2^31.
  std::mt19937 random(7);
  for (uint32_t m : {0u, 1u, 2u, 17u, 255u, 256u, 5000u}) {
    for (bool shuffled : {false, true}) {
      std::vector<LineEntry> v(m + 1, LineEntry{0, 0, 0});
      for (uint32_t t = 1; t <= m; ++t) {
        const uint32_t h = Draw(random, 8) == 0 ? 0 : Draw(random, 12) * 0x20000001u;
        v[t] = LineEntry{t, h, t};
      }
      if (shuffled) std::shuffle(v.begin() + 1, v.end(), random);
      std::vector<LineEntry> expected = v;
      std::qsort(expected.data() + 1, m, sizeof(LineEntry), CompareLineEntries);
      SortLineEntries(v.data(), m);
      for (uint32_t t = 1; t <= m; ++t) {
        ASSERT_EQ(v[t].serial, expected[t].serial) << "m " << m << " entry " << t;
        ASSERT_EQ(v[t].hash, expected[t].hash) << "m " << m << " entry " << t;
        ASSERT_EQ(v[t].exactHash, expected[t].exactHash) << "m " << m << " entry " << t;
      }
    }
  }
}

// E vector of a sorted V vector, released by its holder.
TclBlock<ClassEntry> ClassTable(const std::vector<LineEntry>& v) {
  return TclBlock<ClassEntry>::Adopt(
      BuildClassTable(v.data(), static_cast<uint32_t>(v.size() - 1)));
}

TEST(BuildClassTable, ClassesInUnsignedHashOrderLinesInOrder) {
  // Lines 1..5 with hashes high, 7, high, 0, 7: the empty-line class first, then 7, then the
  // hash above 2^31, each class in line order.
  const uint32_t high = 0x80000001u;
  std::vector<LineEntry> v = SortedSide({high, 7, high, 0, 7});
  TclBlock<ClassEntry> e = ClassTable(v);
  struct Expected {
    uint32_t serial, last, size, hash;
  };
  const std::vector<Expected> expected = {
      {0, 1, 0, 0}, {4, 1, 1, 0}, {2, 0, 2, 7}, {5, 1, 0, 7}, {1, 0, 2, high}, {3, 1, 0, high},
  };
  for (std::size_t t = 0; t < expected.size(); ++t) {
    EXPECT_EQ(e[t].serial, expected[t].serial) << t;
    EXPECT_EQ(e[t].last, expected[t].last) << t;
    EXPECT_EQ(e[t].size, expected[t].size) << t;
    if (t > 0) {
      EXPECT_EQ(e[t].hash, expected[t].hash) << t;
      EXPECT_EQ(e[t].exactHash, expected[t].hash ^ 0x5555u) << t;
    }
  }
  struct Lookup {
    uint32_t hash, index;
  };
  const std::vector<Lookup> lookups = {
      {0, 1}, {7, 2}, {high, 4}, {3, 0}, {8, 0}, {0x7fffffffu, 0}, {0xffffffffu, 0},
  };
  for (const Lookup& l : lookups) {
    EXPECT_EQ(FindLineClass(v.data(), e.get(), 5, l.hash), l.index) << l.hash;
  }
}

TEST(BuildClassTable, OneClassOfEqualLines) {
  for (uint32_t m : {1u, 2u, 9u, 100u}) {
    std::vector<LineEntry> v = SortedSide(std::vector<uint32_t>(m, 42));
    TclBlock<ClassEntry> e = ClassTable(v);
    EXPECT_EQ(e[1].size, m);
    for (uint32_t t = 1; t <= m; ++t) {
      EXPECT_EQ(e[t].serial, t);
      EXPECT_EQ(e[t].last, t == m ? 1u : 0u);
      if (t > 1) {
        EXPECT_EQ(e[t].size, 0u);
      }
    }
    EXPECT_EQ(FindLineClass(v.data(), e.get(), m, 42), 1u);
    EXPECT_EQ(FindLineClass(v.data(), e.get(), m, 41), 0u);
    EXPECT_EQ(FindLineClass(v.data(), e.get(), m, 43), 0u);
  }
}

TEST(BuildClassTable, EmptySideHoldsOnlyTheSentinel) {
  LineEntry unused{0, 0, 0};
  TclBlock<ClassEntry> e = TclBlock<ClassEntry>::Adopt(BuildClassTable(&unused, 0));
  EXPECT_EQ(e[0].serial, 0u);
  EXPECT_EQ(e[0].last, 1u);
  EXPECT_EQ(e[0].size, 0u);
  // No side-2 line: every lookup gives class 0 without reading V.
  for (uint32_t h : {0u, 1u, 0xffffffffu}) EXPECT_EQ(FindLineClass(nullptr, e.get(), 0, h), 0u);
}

TEST(FindLineClass, FindsTheFirstEntryOfEveryClass) {
  // Random sides with classes of many sizes: the lookup of every hash gives the index of the
  // first entry of its class, which the size and last flags confirm.
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    const uint32_t m = 1 + Draw(random, 300);
    std::vector<uint32_t> hashes(m);
    for (uint32_t& h : hashes) h = Draw(random, 1 + Draw(random, 40)) * 0x10000003u;
    std::vector<LineEntry> v = SortedSide(hashes);
    TclBlock<ClassEntry> e = ClassTable(v);
    for (uint32_t h : hashes) {
      const uint32_t first = FindLineClass(v.data(), e.get(), m, h);
      ASSERT_GE(first, 1u);
      EXPECT_EQ(e[first].hash, h);
      EXPECT_EQ(e[first - 1].last, 1u);
      uint32_t size = 0;
      for (uint32_t t = first; size == 0 || e[t - 1].last == 0; ++t) {
        EXPECT_EQ(e[t].hash, h);
        ++size;
      }
      EXPECT_EQ(e[first].size, size);
    }
  }
}

TEST(FindLineClasses, AgreesWithFindLineClass) {
  // Side-1 hashes drawn from side 2's and from outside it; side 1 short and long enough for
  // the sweep over sorted hashes, side 2 empty too.
  std::mt19937 random(13);
  for (uint32_t m : {0u, 1u, 40u, 3000u}) {
    for (uint32_t n : {1u, 100u, 256u, 4000u}) {
      std::vector<uint32_t> hashes(m);
      for (uint32_t& h : hashes) h = Draw(random, 6) == 0 ? 0 : Draw(random, 500) * 0x01000193u;
      std::vector<LineEntry> v = SortedSide(hashes);
      TclBlock<ClassEntry> e = ClassTable(v);
      std::vector<LineEntry> p(n + 1, LineEntry{0, 0, 0});
      for (uint32_t i = 1; i <= n; ++i) {
        p[i].hash = m > 0 && Draw(random, 2) == 0 ? hashes[Draw(random, m)]
                                                  : Draw(random, 1000) * 0x01000193u;
        p[i].serial = 12345;
      }
      FindLineClasses(e.get(), m, p.data(), n);
      for (uint32_t i = 1; i <= n; ++i) {
        ASSERT_EQ(p[i].serial, FindLineClass(v.data(), e.get(), m, p[i].hash))
            << "m " << m << " n " << n << " line " << i;
      }
    }
  }
}

// The merge of side 1 in hash order with E must give every line the class that FindLineClass
// gives: hashes of side 2 and others, below, between and above its classes.
TEST(MergeLineClasses, AgreesWithFindLineClass) {
  std::mt19937 random(19);
  for (uint32_t m : {0u, 1u, 40u, 3000u}) {
    for (uint32_t n : {0u, 1u, 100u, 4000u}) {
      std::vector<uint32_t> hashes(m);
      for (uint32_t& h : hashes) h = Draw(random, 6) == 0 ? 0 : Draw(random, 500) * 0x01000193u;
      std::vector<LineEntry> v = SortedSide(hashes);
      TclBlock<ClassEntry> e = ClassTable(v);
      std::vector<LineEntry> p(n + 1, LineEntry{0, 0, 0});
      for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t pick = Draw(random, 3);
        p[i].hash = m > 0 && pick == 0   ? hashes[Draw(random, m)]
                    : pick == 1          ? static_cast<uint32_t>(random())
                                         : Draw(random, 1000) * 0x01000193u;
        p[i].serial = 12345;
      }
      LargeBlock<uint64_t> order;
      ASSERT_EQ(SortLinesByHash(p.data(), n, &order), n > 0);
      for (uint32_t k = 1; k < n; ++k) ASSERT_LT(order[k - 1], order[k]);
      MergeLineClasses(e.get(), m, order.get(), p.data(), n);
      for (uint32_t i = 1; i <= n; ++i) {
        ASSERT_EQ(p[i].serial, FindLineClass(v.data(), e.get(), m, p[i].hash))
            << "m " << m << " n " << n << " line " << i;
      }
    }
  }
}

}  // namespace
}  // namespace morvane
