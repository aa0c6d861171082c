/*
 * Splits two strings into a flat list of pieces in pairs, the first string's piece before the
 * second's. DiffStrings sets aside the common prefix and suffix and hands the middles to Split,
 * which places one common run from FindRun and recurses on what lies left and right of it,
 * appending to a single shared list in text order. FindRun asks for leftmost occurrences, either
 * by plain scan or through a hash table of windows, and both ways give the same answer.
 */
#include "diffstrings_reference.h"

#include <cstdint>
#include <cstring>

namespace reference {

namespace {

bool Same(Tcl_UniChar x, Tcl_UniChar y, bool caseless) {
  return caseless ? Tcl_UniCharToLower(x) == Tcl_UniCharToLower(y) : x == y;
}
bool IsWord(Tcl_UniChar c) { return Tcl_UniCharIsWordChar(c) != 0; }

// Leftmost occurrence of needle in hay by trying every position; -1 for an empty needle.
int PlainFind(const UString& needle, const UString& hay, bool caseless) {
  if (needle.empty() || needle.size() > hay.size()) return -1;
  for (std::size_t t = 0; t + needle.size() <= hay.size(); ++t) {
    std::size_t n = 0;
    while (n < needle.size() && Same(needle[n], hay[t + n], caseless)) ++n;
    if (n == needle.size()) return static_cast<int>(t);
  }
  return -1;
}

UString Range(const UString& s, int from, int length) {
  return s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
}
UString Tail(const UString& s, int from) { return s.substr(static_cast<std::size_t>(from)); }

// ---------------------------------------------------------------------------------------
// Window hashes: polynomial hashes modulo 2^61 - 1 of every prefix, so that any range hashes
// in two multiplications, and a table of the leftmost window of each hash for one width.
// Every hit is confirmed, so the hash is only a filter.

__extension__ typedef unsigned __int128 WideProduct;
constexpr uint64_t kModulus = (uint64_t{1} << 61) - 1;
constexpr uint64_t kBase = 0x1F3D5B79A2C4E681ull % kModulus;

// Both factors must be below kModulus. As 2^61 leaves remainder 1, the bits above the low 61 can
// simply be added to them; the sum stays below twice the modulus, so one subtraction is enough.
uint64_t MultiplyModulo(uint64_t x, uint64_t y) {
  WideProduct product = static_cast<WideProduct>(x) * y;
  uint64_t sum = static_cast<uint64_t>(product & kModulus) + static_cast<uint64_t>(product >> 61);
  return sum >= kModulus ? sum - kModulus : sum;
}

struct RangeHasher {
  std::vector<uint64_t> prefix;
  std::vector<uint64_t> power;
  explicit RangeHasher(const UString& keys) : prefix(keys.size() + 1), power(keys.size() + 1) {
    prefix[0] = 0;
    power[0] = 1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The + 1 makes U+0000 count in the hash instead of adding nothing.
      uint64_t next = MultiplyModulo(prefix[i], kBase) + keys[i] + 1u;
      prefix[i + 1] = next >= kModulus ? next - kModulus : next;
      power[i + 1] = MultiplyModulo(power[i], kBase);
    }
  }
  // Shifts the hash of the text before start up by length and subtracts it. For Hash(1, 2),
  // prefix[3] less prefix[1] times kBase squared leaves only the terms of characters 1 and 2.
  // Adding kModulus first keeps the unsigned difference from wrapping.
  uint64_t Hash(int start, int length) const {
    uint64_t head = MultiplyModulo(prefix[static_cast<std::size_t>(start)],
                                   power[static_cast<std::size_t>(length)]);
    uint64_t whole = prefix[static_cast<std::size_t>(start + length)];
    return whole >= head ? whole - head : whole + kModulus - head;
  }
};

// Leftmost window of every hash of one width, open addressing with linear probing.
class WindowTable {
 public:
  // Needs width <= length. The table has a power of two of slots, at least twice the windows (100
  // windows get 256), so the mask works as a remainder and every probe reaches a free slot.
  WindowTable(const RangeHasher& hasher, int length, int width) {
    auto windows = static_cast<std::size_t>(length - width + 1);
    std::size_t size = 16;
    while (size < 2 * windows) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, Slot{0, -1});
    for (std::size_t t = 0; t < windows; ++t) {
      uint64_t hash = hasher.Hash(static_cast<int>(t), width);
      std::size_t s = SlotOf(hash);
      while (slots_[s].position >= 0 && slots_[s].hash != hash) s = (s + 1) & mask_;
      // Windows arrive from left to right and a hash already present is not overwritten, which
      // keeps the leftmost position.
      if (slots_[s].position < 0) slots_[s] = {hash, static_cast<int>(t)};
    }
  }
  int Find(uint64_t hash) const {
    for (std::size_t s = SlotOf(hash); slots_[s].position >= 0; s = (s + 1) & mask_) {
      if (slots_[s].hash == hash) return slots_[s].position;
    }
    return -1;
  }

 private:
  struct Slot {
    uint64_t hash;
    int position;
  };
  std::size_t SlotOf(uint64_t hash) const {
    return static_cast<std::size_t>(hash * 0x9E3779B97F4A7C15ull >> 40) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

UString Keys(const UString& s, bool caseless) {
  UString keys = s;
  if (caseless) {
    for (Tcl_UniChar& c : keys) c = Tcl_UniCharToLower(c);
  }
  return keys;
}

// The run search of one pair: windows of width best + 1, each found at its leftmost place
// in y and extended forwards; under -words trimmed to whole words.
struct Run {
  int start1 = 0;
  int start2 = 0;
  // 0 means no run was found; a run that FindRun reports has at least 3 characters.
  int length = 0;
};

Run FindRun(const UString& x, const UString& y, const Flags& flags, Search search) {
  const int l1 = static_cast<int>(x.size());
  const int l2 = static_cast<int>(y.size());
  const UString keyX = Keys(x, flags.caseless);
  const UString keyY = Keys(y, flags.caseless);
  RangeHasher hashX(keyX);
  RangeHasher hashY(keyY);
  std::vector<WindowTable> table;  // the table of the current width, if any
  int tableWidth = 0;
  auto find = [&](int i, int width) -> int {
    if (search == Search::kScan || width > l2)
      return PlainFind(Range(x, i, width), y, flags.caseless);
    // The width is best + 1 and best only grows, so a dropped table is not needed again.
    if (tableWidth != width) {
      table.clear();
      table.emplace_back(hashY, l2, width);
      tableWidth = width;
    }
    // A miss is final, since equal windows have equal hashes. A hit on different text may hide a
    // true match further right, hence the scan after it.
    int k = table[0].Find(hashX.Hash(i, width));
    if (k < 0 || keyX.compare(static_cast<std::size_t>(i), static_cast<std::size_t>(width), keyY,
                              static_cast<std::size_t>(k), static_cast<std::size_t>(width)) == 0) {
      return k;
    }
    return PlainFind(Range(x, i, width), y, flags.caseless);
  };
  Run run;
  int best = 2;
  // j is the last character of the window at i, so j = i + best holds at the top of each pass.
  // Whenever best grows, j must be set again from i, before both advance.
  for (int i = 0, j = 2; j < l1; ++i, ++j) {
    int k = find(i, best + 1);
    if (k < 0) continue;
    int e1 = j + 1, e2 = k + best + 1;
    while (e1 < l1 && e2 < l2 && Same(x[e1], y[e2], flags.caseless)) ++e1, ++e2;
    if (!flags.words) {
      run = {i, k, e1 - i};
      best = e1 - i;
      j = i + best;
      continue;
    }
    int a = i;
    // If the run starts inside a word on either side, its leading word characters go. With "xfoo
    // bar!" and "foo bar?", the match "foo bar" at i = 1 shrinks to " bar", giving start1 4,
    // start2 3 and length 4.
    if ((i > 0 && IsWord(x[i - 1])) || (k > 0 && IsWord(y[k - 1]))) {
      while (a < e1 && IsWord(x[a])) ++a;
    }
    int z = e1 - 1;
    if ((e1 < l1 && IsWord(x[e1])) || (e2 < l2 && IsWord(y[e2]))) {
      while (z > a && IsWord(x[z])) --z;
    }
    // A match that is all one cut word shrinks to at most one character and fails here. Requiring
    // more than best also keeps the earlier of two equally long runs.
    if (z - a + 1 > best) {
      run = {a, k + (a - i), z - a + 1};
      best = run.length;
      j = i + best;
    }
  }
  return run;
}

// The split, recursing on the pieces either side of the run it places.
void Split(const UString& x, const UString& y, const Flags& flags, Search search, Pieces& out) {
  const int l1 = static_cast<int>(x.size());
  const int l2 = static_cast<int>(y.size());
  // A shorter piece found whole in the longer one ends the split with three pairs: "bc" in "abcd"
  // gives "" and "a", "bc" twice, then "" and "d". An empty piece is not found and falls through
  // to the plain pair below.
  if (l1 < l2) {
    int k = PlainFind(x, y, flags.caseless);
    if (k >= 0) {
      out.insert(out.end(),
                 {UString(), Range(y, 0, k), x, Range(y, k, l1), UString(), Tail(y, k + l1)});
      return;
    }
  } else if (l2 < l1) {
    int k = PlainFind(y, x, flags.caseless);
    if (k >= 0) {
      out.insert(out.end(),
                 {Range(x, 0, k), UString(), Range(x, k, l2), y, Tail(x, k + l2), UString()});
      return;
    }
  }
  Run run;
  if (l1 >= 4 && l2 >= 4) run = FindRun(x, y, flags, search);
  if (run.length == 0) {
    out.insert(out.end(), {x, y});
    return;
  }
  // Left part, run, right part: this order of appending keeps the list in text order. Both parts
  // are shorter than the input by at least the run, so the recursion ends.
  Split(Range(x, 0, run.start1), Range(y, 0, run.start2), flags, search, out);
  out.insert(out.end(), {Range(x, run.start1, run.length), Range(y, run.start2, run.length)});
  Split(Tail(x, run.start1 + run.length), Tail(y, run.start2 + run.length), flags, search, out);
}

}  // namespace

Pieces DiffStrings(const UString& a, const UString& b, const Flags& flags, Search search) {
  auto space = [](Tcl_UniChar c) { return Tcl_UniCharIsSpace(c) != 0; };
  int s1 = 0, e1 = static_cast<int>(a.size()), s2 = 0, e2 = static_cast<int>(b.size());
  // Trimming only moves the bounds of the comparison; leading space stays in the first pair, which
  // is cut from position 0.
  if (flags.trimming) {
    while (s1 < e1 && space(a[s1])) ++s1;
    while (s2 < e2 && space(b[s2])) ++s2;
    while (e1 > s1 && space(a[e1 - 1])) --e1;
    while (e2 > s2 && space(b[e2 - 1])) --e2;
  }
  int p1 = s1, p2 = s2, w1 = s1, w2 = s2;
  bool pending = false;
  while (p1 < e1 && p2 < e2) {
    // w marks the last word boundary. It moves past a matched non-word character here, before the
    // comparison, so that a mismatch right after a space still leaves the space in the prefix.
    if (pending) w1 = p1, w2 = p2;
    if (!Same(a[p1], b[p2], flags.caseless)) break;
    if (flags.words) {
      pending = !IsWord(a[p1]);
      if (pending) w1 = p1, w2 = p2;
    }
    ++p1, ++p2;
  }
  // With "foo bar" and "foo baz" the scan stops at 6 and falls back to 4, so the words differ
  // whole. If either side has run out, the prefix stays as matched.
  if (flags.words && p1 < e1 && p2 < e2) p1 = w1, p2 = w2;
  // The suffix scan mirrors the prefix scan and stops at p1 and p2, so the two cannot overlap.
  // Under flags.words it then falls back to r, which is still the end when no boundary was met.
  int q1 = e1, q2 = e2, r1 = e1, r2 = e2;
  pending = false;
  while (q1 > p1 && q2 > p2) {
    if (pending) r1 = q1, r2 = q2;
    if (!Same(a[q1 - 1], b[q2 - 1], flags.caseless)) break;
    if (flags.words) {
      pending = !IsWord(a[q1 - 1]);
      if (pending) r1 = q1, r2 = q2;
    }
    --q1, --q2;
  }
  if (flags.words) q1 = r1, q2 = r2;
  Pieces out = {Range(a, 0, p1), Range(b, 0, p2)};
  // When both middles are empty, as for equal strings, the prefix pair is the whole result.
  if (q1 > p1 || q2 > p2) {
    Split(Range(a, p1, q1 - p1), Range(b, p2, q2 - p2), flags, search, out);
    out.insert(out.end(), {Tail(a, q1), Tail(b, q2)});
  }
  return out;
}

}  // namespace reference
