// Morvane::diffStrings: a character comparison of two lines. After the common prefix and
// suffix are taken off, the middles are split at long common runs, found greedily: a probe
// window that grows by one character each time it is found somewhere in the other side, and
// is then extended forwards. The pieces on each side are split again the same way.
//
// The greedy search asks, for every window of side 1, where the window first occurs in side 2.
// A plain scan makes that cost L1 x L2 x window; long pieces instead look the window up in a
// hash table of side 2's windows of the same width, built for each piece and again whenever
// the width grows.
// A table hit is confirmed character by character, so the answer is always the plain scan's.
#include "strings/diffstrings.h"

#include <cstdint>
#include <cstring>

#include "package/commands.h"
#include "package/holders.h"
#include "package/tcl.h"

namespace morvane {

namespace {

const char* const stringOptionTable[] = {"-nocase", "-i", "-b", "-w", "-words", nullptr};
enum StringOption { kOptionNocase, kOptionI, kOptionB, kOptionW, kOptionWords };

// Pieces with fewer characters are never searched for common runs.
constexpr int kShortestSearchedPiece = 4;

// Below this many character pairs (L1 x L2) a piece is searched by the plain scan: building
// the window table costs more than it saves. Measured with bench/strings.tcl: indexing every
// piece made the 80-character pair twice as slow (3.6 against 1.9 us per call), while a limit
// of 65,536 made the 1,000-character pair a third slower.
constexpr int64_t kIndexedSearchPairs = 4096;

// The two lines of one call, as Tcl holds them, and the characters they are compared by.
struct StringSides {
  const Tcl_UniChar* a = nullptr;  // line1
  int lengthA = 0;
  const Tcl_UniChar* b = nullptr;  // line2
  int lengthB = 0;
  const Tcl_UniChar* keyA = nullptr;  // what equality looks at: lowered under -nocase, else a
  const Tcl_UniChar* keyB = nullptr;
  bool words = false;
};

// True when n characters from x and from y are the same.
bool SameCharacters(const Tcl_UniChar* x, const Tcl_UniChar* y, int n) {
  return std::memcmp(x, y, static_cast<std::size_t>(n) * sizeof(Tcl_UniChar)) == 0;
}

// A new object for the characters [start, start + length) of s; an empty piece is a new
// empty object.
Tcl_Obj* NewPiece(const Tcl_UniChar* s, int start, int length) {
  return length == 0 ? Tcl_NewObj() : Tcl_NewUnicodeObj(s + start, length);
}

// Appends the pair (first, second) to the result list.
void AppendPair(Tcl_Interp* interp, Tcl_Obj* result, Tcl_Obj* first, Tcl_Obj* second) {
  Tcl_ListObjAppendElement(interp, result, first);
  Tcl_ListObjAppendElement(interp, result, second);
}

// ---------------------------------------------------------------------------------------
// Range hashes. Polynomial hashes modulo the Mersenne prime 2^61 - 1 of every prefix of a
// side, so that the hash of any range takes two multiplications. Equal ranges always hash
// equal; unequal ones rarely do, and every hit is confirmed, so the hash is only a filter.

__extension__ typedef unsigned __int128 WideProduct;

constexpr uint64_t kHashModulus = (uint64_t{1} << 61) - 1;
constexpr uint64_t kHashBase = 0x1F3D5B79A2C4E681ull % kHashModulus;

// x * y modulo 2^61 - 1, for x, y below the modulus.
uint64_t MultiplyModulo(uint64_t x, uint64_t y) {
  WideProduct product = static_cast<WideProduct>(x) * y;
  uint64_t sum = static_cast<uint64_t>(product & kHashModulus) +
                 static_cast<uint64_t>(product >> 61);
  return sum >= kHashModulus ? sum - kHashModulus : sum;
}

// Prefix hashes of one side's key characters and the powers of the base they need.
struct RangeHasher {
  TclBlock<uint64_t> prefix;  // prefix[i]: hash of the first i characters
  TclBlock<uint64_t> power;   // power[i]: base^i

  // Hashes the length characters of keys.
  void Build(const Tcl_UniChar* keys, int length) {
    auto count = static_cast<std::size_t>(length) + 1;
    prefix.resize(count);
    power.resize(count);
    prefix[0] = 0;
    power[0] = 1;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      uint64_t next = MultiplyModulo(prefix[i], kHashBase) + keys[i] + 1u;
      prefix[i + 1] = next >= kHashModulus ? next - kHashModulus : next;
      power[i + 1] = MultiplyModulo(power[i], kHashBase);
    }
  }
  // Hash of the characters [start, start + length).
  uint64_t Hash(int start, int length) const {
    uint64_t head = MultiplyModulo(prefix[static_cast<std::size_t>(start)],
                                   power[static_cast<std::size_t>(length)]);
    uint64_t whole = prefix[static_cast<std::size_t>(start + length)];
    return whole >= head ? whole - head : whole + kHashModulus - head;
  }
};

// The leftmost position of every window hash of one width in a piece of side 2: an open-
// addressing table with linear probing, built with positions in increasing order so that the
// first position stored for a hash is the leftmost window with that hash. A slot keeps 32 bits
// of the hash beside the position, which keeps the table small; windows that share those bits
// (and so may meet in a lookup) are told apart by the confirmation that follows every hit.
class WindowTable {
 public:
  // Stores the windows of width characters of side 2's piece [start, start + length).
  void Build(const RangeHasher& hasher, int start, int length, int width) {
    auto windows = static_cast<std::size_t>(length - width + 1);
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * windows) ++bits;
    shift_ = 64 - bits;
    mask_ = (std::size_t{1} << bits) - 1;
    if (mask_ + 1 > capacity_) {
      slots_.reset();
      slots_.resize(mask_ + 1);
      capacity_ = mask_ + 1;
    }
    std::memset(slots_.get(), 0xFF, (mask_ + 1) * sizeof(Slot));  // every position -1
    for (std::size_t t = 0; t < windows; ++t) {
      uint64_t hash = hasher.Hash(start + static_cast<int>(t), width);
      uint32_t check = CheckOf(hash);
      std::size_t s = SlotOf(hash);
      while (slots_[s].position >= 0 && slots_[s].check != check) s = (s + 1) & mask_;
      if (slots_[s].position < 0) slots_[s] = {check, static_cast<int32_t>(t)};
    }
  }
  // Position of the leftmost stored window whose hash agrees with this one, or -1.
  int Find(uint64_t hash) const {
    uint32_t check = CheckOf(hash);
    for (std::size_t s = SlotOf(hash); slots_[s].position >= 0; s = (s + 1) & mask_) {
      if (slots_[s].check == check) return slots_[s].position;
    }
    return -1;
  }

 private:
  struct Slot {
    uint32_t check;    // the high 32 bits of the hash
    int32_t position;  // -1: empty
  };
  static uint32_t CheckOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 29); }
  // Home slot of a hash (Fibonacci hashing spreads all its bits over the high ones).
  std::size_t SlotOf(uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }

  TclBlock<Slot> slots_;
  std::size_t capacity_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;
};

// What the search of one call shares between its pieces: the sides, their range hashes
// (made the first time a long piece is searched) and the window table.
struct PieceSearch {
  const StringSides& sides;
  bool indexable;  // the hashes and the table fit Tcl's allocator
  bool hashed = false;
  RangeHasher hashA;
  RangeHasher hashB;
  WindowTable table;

  // The table holds fewer than four slots for every character of side 2 (two slots or more
  // per window, rounded up to a power of two).
  explicit PieceSearch(const StringSides& s)
      : sides(s),
        indexable(FitsTclAlloc(4 * (static_cast<std::size_t>(s.lengthA) +
                                    static_cast<std::size_t>(s.lengthB) + 1),
                               sizeof(uint64_t))) {}
  // True when a pair of pieces of these lengths is searched through the hashes; then makes
  // sure both sides are hashed.
  bool UseIndex(int length1, int length2) {
    if (!indexable || static_cast<int64_t>(length1) * length2 < kIndexedSearchPairs) {
      return false;
    }
    EnsureHashes();
    return true;
  }
  // Hashes both sides, the first time it is called.
  void EnsureHashes() {
    if (hashed) return;
    hashA.Build(sides.keyA, sides.lengthA);
    hashB.Build(sides.keyB, sides.lengthB);
    hashed = true;
  }
};

// A pair of pieces, side 1 at [start1, start1 + length1) of line1 and side 2 at
// [start2, start2 + length2) of line2.
struct PiecePair {
  int start1;
  int length1;
  int start2;
  int length2;
};

// One side's key characters with their range hashes.
struct HashedSide {
  const Tcl_UniChar* keys;
  const RangeHasher& hashes;
};

// Leftmost position in the range [start, start + length) of side hay of the characters
// [from, from + width) of side needle, or -1: the same answer as FindSubstring, found by
// comparing range hashes and confirming the first that agrees.
int FindRangeByHash(HashedSide needle, int from, int width, HashedSide hay, int start,
                    int length) {
  uint64_t wanted = needle.hashes.Hash(from, width);
  for (int t = 0; t + width <= length; ++t) {
    if (hay.hashes.Hash(start + t, width) == wanted &&
        SameCharacters(needle.keys + from, hay.keys + start + t, width)) {
      return t;
    }
  }
  return -1;
}

// The common run chosen in a pair of pieces, relative to the pieces.
struct CommonRun {
  int start1;
  int start2;
  int length;  // 0: none
};

// The greedy search for a long common run in a pair of pieces (both at least four
// characters long). Returns the run placed, or one of length 0.
CommonRun FindCommonRun(PieceSearch& search, const PiecePair& pair) {
  const StringSides& sides = search.sides;
  const Tcl_UniChar* x = sides.a + pair.start1;  // word tests look at the real characters
  const Tcl_UniChar* y = sides.b + pair.start2;
  const Tcl_UniChar* keyX = sides.keyA + pair.start1;
  const Tcl_UniChar* keyY = sides.keyB + pair.start2;
  const int lengthX = pair.length1;
  const int lengthY = pair.length2;
  const bool indexed = search.UseIndex(lengthX, lengthY);
  int tableWidth = 0;  // width of the windows in the table, 0: none built for this pair

  // Leftmost position in y of x's window [i, i + width).
  auto findWindow = [&](int i, int width) -> int {
    if (!indexed) return FindSubstring(keyX + i, width, keyY, lengthY, false);
    if (tableWidth != width) {
      search.table.Build(search.hashB, pair.start2, lengthY, width);
      tableWidth = width;
    }
    int k = search.table.Find(search.hashA.Hash(pair.start1 + i, width));
    if (k < 0 || SameCharacters(keyX + i, keyY + k, width)) return k;
    // Another window shares the hash: only a scan knows where this one first occurs.
    return FindSubstring(keyX + i, width, keyY, lengthY, false);
  };
  auto isWordChar = [](Tcl_UniChar c) { return Tcl_UniCharIsWordChar(c) != 0; };

  CommonRun run = {0, 0, 0};
  int best = 2;  // a run counts only when longer than best
  for (int i = 0, j = 2; j < lengthX; ++i, ++j) {
    if (best + 1 > lengthY) break;  // no window fits in y any more, and best only grows
    int k = findWindow(i, best + 1);
    if (k < 0) continue;
    int e1 = j + 1;
    int e2 = k + best + 1;
    while (e1 < lengthX && e2 < lengthY && keyX[e1] == keyY[e2]) {
      ++e1;
      ++e2;
    }
    if (!sides.words) {
      run = {i, k, e1 - i};
      best = run.length;
      j = i + best;
      continue;
    }
    // With -words a run gives up the parts of words it cuts on either side.
    int a = i;
    if ((i > 0 && isWordChar(x[i - 1])) || (k > 0 && isWordChar(y[k - 1]))) {
      while (a < e1 && isWordChar(x[a])) ++a;
    }
    int z = e1 - 1;
    if ((e1 < lengthX && isWordChar(x[e1])) || (e2 < lengthY && isWordChar(y[e2]))) {
      while (z > a && isWordChar(x[z])) --z;
    }
    int length = z - a + 1;
    if (length > best) {
      run = {a, k + (a - i), length};
      best = length;
      j = i + best;
    }
  }
  return run;
}

// Pending work of the split: a pair of pieces to split, or a common pair to append once
// everything to its left is done.
struct SplitTask {
  PiecePair pieces;
  bool common;
};

// A stack of split tasks in Tcl's memory; it replaces recursion so that no input, however
// unbalanced its splits, can exhaust the C stack.
class SplitStack {
 public:
  // Adds a task on top, growing the stack as needed.
  void Push(const SplitTask& task) {
    if (count_ == capacity_) {
      capacity_ = capacity_ == 0 ? 64 : 2 * capacity_;
      // Beyond this Tcl's allocator could not serve the block at all: out of memory.
      if (!FitsTclAlloc(capacity_, sizeof(SplitTask))) Tcl_Panic("diffStrings: out of memory");
      tasks_.resize(capacity_);
    }
    tasks_[count_++] = task;
  }
  bool Empty() const { return count_ == 0; }
  // Takes the top task off; the stack is not empty.
  SplitTask Pop() { return tasks_[--count_]; }

 private:
  TclBlock<SplitTask> tasks_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Splits one pair of pieces: appends what is final now (a containment, or the whole pair as
// a changed pair) or pushes the left pieces, the common pair and the right pieces as tasks.
// piece1 and piece2 are the pieces' objects when the caller has them, else null (made here
// from the ranges when a piece is appended whole).
void SplitPiecePair(Tcl_Interp* interp, PieceSearch& search, const PiecePair& pair,
                    Tcl_Obj* piece1, Tcl_Obj* piece2, SplitStack& stack, Tcl_Obj* result) {
  const StringSides& sides = search.sides;
  const int length1 = pair.length1;
  const int length2 = pair.length2;
  const bool indexed = search.UseIndex(length1, length2);
  auto whole1 = [&]() {
    return piece1 != nullptr ? piece1 : Tcl_NewUnicodeObj(sides.a + pair.start1, length1);
  };
  auto whole2 = [&]() {
    return piece2 != nullptr ? piece2 : Tcl_NewUnicodeObj(sides.b + pair.start2, length2);
  };

  // A piece found whole inside the other: changed, common, changed.
  if (length1 < length2 && length1 > 0) {
    int k = indexed ? FindRangeByHash({sides.keyA, search.hashA}, pair.start1, length1,
                                      {sides.keyB, search.hashB}, pair.start2, length2)
                    : FindSubstring(sides.keyA + pair.start1, length1,
                                    sides.keyB + pair.start2, length2, false);
    if (k >= 0) {
      int after = k + length1;
      AppendPair(interp, result, Tcl_NewObj(), NewPiece(sides.b, pair.start2, k));
      AppendPair(interp, result, whole1(), NewPiece(sides.b, pair.start2 + k, length1));
      AppendPair(interp, result, Tcl_NewObj(),
                 NewPiece(sides.b, pair.start2 + after, length2 - after));
      return;
    }
  } else if (length2 < length1 && length2 > 0) {
    int k = indexed ? FindRangeByHash({sides.keyB, search.hashB}, pair.start2, length2,
                                      {sides.keyA, search.hashA}, pair.start1, length1)
                    : FindSubstring(sides.keyB + pair.start2, length2,
                                    sides.keyA + pair.start1, length1, false);
    if (k >= 0) {
      int after = k + length2;
      AppendPair(interp, result, NewPiece(sides.a, pair.start1, k), Tcl_NewObj());
      AppendPair(interp, result, NewPiece(sides.a, pair.start1 + k, length2), whole2());
      AppendPair(interp, result, NewPiece(sides.a, pair.start1 + after, length1 - after),
                 Tcl_NewObj());
      return;
    }
  }

  CommonRun run = {0, 0, 0};
  if (length1 >= kShortestSearchedPiece && length2 >= kShortestSearchedPiece) {
    run = FindCommonRun(search, pair);
  }
  if (run.length == 0) {
    AppendPair(interp, result, whole1(), whole2());
    return;
  }
  // Last in, first out: the left pieces are split first, then the run, then the right.
  int after1 = run.start1 + run.length;
  int after2 = run.start2 + run.length;
  stack.Push({{pair.start1 + after1, length1 - after1, pair.start2 + after2, length2 - after2},
              false});
  stack.Push({{pair.start1 + run.start1, run.length, pair.start2 + run.start2, run.length},
              true});
  stack.Push({{pair.start1, run.start1, pair.start2, run.start2}, false});
}

// Appends to result the pieces of the middles piece1 (line1 from start1) and piece2 (line2
// from start2): an odd number of pairs, changed, common, ..., changed, that together cover
// both middles exactly. The caller holds a reference on each middle.
void SplitByCommonSubstring(Tcl_Interp* interp, const StringSides& sides, Tcl_Obj* piece1,
                            int start1, Tcl_Obj* piece2, int start2, Tcl_Obj* result) {
  PieceSearch search(sides);
  SplitStack stack;
  PiecePair middles = {start1, Tcl_GetCharLength(piece1), start2, Tcl_GetCharLength(piece2)};
  SplitPiecePair(interp, search, middles, piece1, piece2, stack, result);
  while (!stack.Empty()) {
    SplitTask task = stack.Pop();
    if (task.common) {
      const PiecePair& run = task.pieces;
      AppendPair(interp, result, NewPiece(sides.a, run.start1, run.length1),
                 NewPiece(sides.b, run.start2, run.length2));
    } else {
      SplitPiecePair(interp, search, task.pieces, nullptr, nullptr, stack, result);
    }
  }
}

// Lowered copy of length characters of s, for caseless comparison.
TclBlock<Tcl_UniChar> LowerCharacters(const Tcl_UniChar* s, int length) {
  TclBlock<Tcl_UniChar> lowered(static_cast<std::size_t>(length) + 1);
  for (int i = 0; i < length; ++i) lowered[i] = Tcl_UniCharToLower(s[i]);
  return lowered;
}

}  // namespace

int FindSubstring(const Tcl_UniChar* needle, int needleLength, const Tcl_UniChar* haystack,
                  int haystackLength, bool caseless) {
  if (needleLength < 0) needleLength = Tcl_UniCharLen(needle);
  if (haystackLength < 0) haystackLength = Tcl_UniCharLen(haystack);
  if (needleLength <= 0) return -1;
  Tcl_UniChar first = caseless ? Tcl_UniCharToLower(needle[0]) : needle[0];
  for (int t = 0; t <= haystackLength - needleLength; ++t) {
    Tcl_UniChar c = caseless ? Tcl_UniCharToLower(haystack[t]) : haystack[t];
    if (c != first) continue;
    int differs = caseless ? Tcl_UniCharNcasecmp(needle, haystack + t, needleLength)
                           : Tcl_UniCharNcmp(needle, haystack + t, needleLength);
    if (differs == 0) return t;
  }
  return -1;
}

// Morvane::diffStrings ?opts? line1 line2: sets the flat list of pieces, common and changed
// pairs in turn, as the result. Fails only on the argument count or a bad option.
int DiffStringsObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                      Tcl_Obj* const objv[]) {
  if (objc < 3) {
    Tcl_WrongNumArgs(interp, 1, objv, kLineUsage);
    return TCL_ERROR;
  }
  bool caseless = false;
  bool trimming = false;
  StringSides sides;
  for (int w = 1; w < objc - 2; ++w) {
    int index = 0;
    if (Tcl_GetIndexFromObjStruct(interp, objv[w], stringOptionTable,
                                  static_cast<int>(sizeof(char*)), "option", 0,
                                  &index) != TCL_OK) {
      return TCL_ERROR;
    }
    switch (static_cast<StringOption>(index)) {
      case kOptionNocase:
      case kOptionI:
        caseless = true;
        break;
      case kOptionB:
      case kOptionW:
        trimming = true;
        break;
      case kOptionWords:
        sides.words = true;
        break;
    }
  }

  sides.a = Tcl_GetUnicodeFromObj(objv[objc - 2], &sides.lengthA);
  sides.b = Tcl_GetUnicodeFromObj(objv[objc - 1], &sides.lengthB);
  TclBlock<Tcl_UniChar> loweredA;
  TclBlock<Tcl_UniChar> loweredB;
  if (caseless) {
    loweredA = LowerCharacters(sides.a, sides.lengthA);
    loweredB = LowerCharacters(sides.b, sides.lengthB);
    sides.keyA = loweredA.get();
    sides.keyB = loweredB.get();
  } else {
    sides.keyA = sides.a;
    sides.keyB = sides.b;
  }
  const Tcl_UniChar* a = sides.a;
  const Tcl_UniChar* b = sides.b;
  const Tcl_UniChar* keyA = sides.keyA;
  const Tcl_UniChar* keyB = sides.keyB;
  const bool words = sides.words;

  // Bounds of the comparison, without surrounding whitespace under -b and -w.
  int s1 = 0, e1 = sides.lengthA, s2 = 0, e2 = sides.lengthB;
  if (trimming) {
    while (s1 < e1 && Tcl_UniCharIsSpace(a[s1])) ++s1;
    while (s2 < e2 && Tcl_UniCharIsSpace(b[s2])) ++s2;
    while (e1 > s1 && Tcl_UniCharIsSpace(a[e1 - 1])) --e1;
    while (e2 > s2 && Tcl_UniCharIsSpace(b[e2 - 1])) --e2;
  }

  // Common prefix; with -words it ends after the last matched non-word character, unless it
  // used up one of the strings.
  int p1 = s1, p2 = s2, w1 = s1, w2 = s2;
  bool pending = false;
  while (p1 < e1 && p2 < e2) {
    if (pending) {
      w1 = p1;
      w2 = p2;
    }
    if (keyA[p1] != keyB[p2]) break;
    if (words) {
      if (Tcl_UniCharIsWordChar(a[p1])) {
        pending = false;
      } else {
        pending = true;
        w1 = p1;
        w2 = p2;
      }
    }
    ++p1;
    ++p2;
  }
  if (words && p1 < e1 && p2 < e2) {
    p1 = w1;
    p2 = w2;
  }

  // Common suffix; with -words it starts at its first matched non-word character.
  int q1 = e1, q2 = e2, r1 = e1, r2 = e2;
  pending = false;
  if (q1 > p1) {
    for (;;) {
      if (q2 <= p2) break;
      if (pending) {
        r1 = q1;
        r2 = q2;
      }
      if (keyA[q1 - 1] != keyB[q2 - 1]) break;
      if (words) {
        if (Tcl_UniCharIsWordChar(a[q1 - 1])) {
          pending = false;
        } else {
          pending = true;
          r1 = q1;
          r2 = q2;
        }
      }
      --q1;
      --q2;
      if (q1 <= p1) break;
    }
  }
  if (words) {
    q1 = r1;
    q2 = r2;
  }

  ObjRef result(Tcl_NewListObj(0, nullptr));
  AppendPair(interp, result.get(), NewPiece(a, 0, p1), NewPiece(b, 0, p2));
  if (q1 > p1 || q2 > p2) {
    ObjRef middle1(Tcl_NewUnicodeObj(a + p1, q1 - p1));
    ObjRef middle2(Tcl_NewUnicodeObj(b + p2, q2 - p2));
    SplitByCommonSubstring(interp, sides, middle1.get(), p1, middle2.get(), p2, result.get());
    // The suffix runs to the real end of each line, so a U+0000 inside does not cut it.
    AppendPair(interp, result.get(), NewPiece(a, q1, sides.lengthA - q1),
               NewPiece(b, q2, sides.lengthB - q2));
  }
  Tcl_SetObjResult(interp, result.get());
  return TCL_OK;
}

}  // namespace morvane
