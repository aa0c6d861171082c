// Morvane::diffStrings: a character comparison of two lines. After the common prefix and
// suffix are taken off, the middles are split at long common runs, found greedily: a probe
// window that grows by one character each time it is found somewhere in the other side, and
// is then extended forwards. The pieces on each side are split again the same way.
//
// The greedy search asks, for window after window of side 1, where the window first occurs
// in side 2. Short middles answer that by scanning side 2. Long middles build one index per
// call (strings/run_index.h: a suffix array of both middles) that answers it, and the
// containment tests, for every nested piece in O(log n); it also keeps for every side-1
// position a bound of the longest run that can still start there, so that a search skips the
// positions whose window cannot be found. The answers are always the scan's.
#include "strings/diffstrings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>

#include "package/call_guard.h"
#include "package/commands.h"
#include "package/holders.h"
#include "package/large_block.h"
#include "package/tcl.h"
#include "package/tcl_room.h"
#include "strings/run_index.h"

namespace morvane {

namespace {

const char* const stringOptionTable[] = {"-nocase", "-i", "-b", "-w", "-words", nullptr};
enum StringOption { kOptionNocase, kOptionI, kOptionB, kOptionW, kOptionWords };

// Pieces with fewer characters are never searched for common runs.
constexpr int kShortestSearchedPiece = 4;

// Middles of fewer character pairs (L1 x L2) are searched by scanning: building the index
// costs more than it saves there. Measured on pairs of random words with an edit every 30
// characters (g++ 12, -O2): 150 characters (middles of about 140 x 140) took 13 us scanned
// against 18 us indexed, 250 characters 21 us both ways; 1,000 characters 78 us indexed,
// against 86 us with the search of window hashes this replaced. (The fuzz build sets 1, so
// that its short texts reach the index.)
#ifndef MORVANE_INDEXED_SEARCH_PAIRS
#define MORVANE_INDEXED_SEARCH_PAIRS 65536
#endif
constexpr int64_t kIndexedSearchPairs = MORVANE_INDEXED_SEARCH_PAIRS;

// Pieces of line2 up to this long are scanned even when the middles are indexed. A long
// piece of line1 against a short one of line2 finds the windows of most of its positions
// elsewhere in line2, and the index would look each of them up in vain. Measured on random
// text over 16 letters that repeats every 4,096 characters, with an edit every 50, 1,000,000
// characters: 1.5 s indexed throughout (2 million such look-ups in two pairs whose line2
// pieces held 85 and 37 characters), 1.6 s with a limit of 32, 0.9 s with 64, 0.5 s with 128.
// A scan costs the length of the piece per window, and the pieces of line2 below such a
// pair are shorter still. (The fuzz build sets 0.)
#ifndef MORVANE_LONGEST_SCANNED_SIDE2
#define MORVANE_LONGEST_SCANNED_SIDE2 128
#endif
constexpr int kLongestScannedSide2 = MORVANE_LONGEST_SCANNED_SIDE2;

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

// A new object for the characters [start, start + length) of s; an empty piece is a new
// empty object.
Tcl_Obj* NewPiece(const Tcl_UniChar* s, int start, int length) {
  return length == 0 ? Tcl_NewObj() : Tcl_NewUnicodeObj(s + start, length);
}

// What NewPiece takes for a piece of length characters.
std::size_t PieceBytes(int length) {
  return length == 0 ? kTclObjBytes : UnicodeObjBytes(static_cast<std::size_t>(length));
}

// A pair of pieces, side 1 at [start1, start1 + length1) of line1 and side 2 at
// [start2, start2 + length2) of line2.
struct PiecePair {
  int start1;
  int length1;
  int start2;
  int length2;
};

// The pairs of the result, in order, as positions: the objects are made only once the
// search, and its index, are over.
using PairList = LargeStack<PiecePair>;

// The common run chosen in a pair of pieces, relative to the pieces.
struct CommonRun {
  int start1;
  int start2;
  int length;  // 0: none
};

// What the split of one call shares between its pieces: the sides, and for long middles the
// index over them (whose positions count from the starts of the middles).
// A step of the guard's count is one window looked up or one piece split.
struct PieceSearch {
  CallGuard& guard;
  const StringSides& sides;
  RunIndex* index;  // null: every piece is scanned
  int middle1;      // where the middles start in line1 and line2
  int middle2;
};

// With -words, the part of the run [i, e1) of x against [k, e2) of y that does not cut a word
// on either side: the characters [a, z] of x, of length z - a + 1 (0 or less: nothing).
CommonRun TrimRunToWords(const Tcl_UniChar* x, int lengthX, const Tcl_UniChar* y, int lengthY,
                         int i, int e1, int k, int e2) {
  auto isWordChar = [](Tcl_UniChar c) { return Tcl_UniCharIsWordChar(c) != 0; };
  int a = i;
  if ((i > 0 && isWordChar(x[i - 1])) || (k > 0 && isWordChar(y[k - 1]))) {
    while (a < e1 && isWordChar(x[a])) ++a;
  }
  int z = e1 - 1;
  if ((e1 < lengthX && isWordChar(x[e1])) || (e2 < lengthY && isWordChar(y[e2]))) {
    while (z > a && isWordChar(x[z])) --z;
  }
  return {a, k + (a - i), z - a + 1};
}

// The greedy search for a long common run in a pair of pieces (both at least four characters
// long) by scanning y for every window. Sets the run placed, or one of length 0. False when
// the guard stops the call.
bool ScanForCommonRun(PieceSearch& search, const PiecePair& pair, CommonRun* result) {
  const StringSides& sides = search.sides;
  const Tcl_UniChar* x = sides.a + pair.start1;  // word tests look at the real characters
  const Tcl_UniChar* y = sides.b + pair.start2;
  const Tcl_UniChar* keyX = sides.keyA + pair.start1;
  const Tcl_UniChar* keyY = sides.keyB + pair.start2;
  const int lengthX = pair.length1;
  const int lengthY = pair.length2;
  CommonRun run = {0, 0, 0};
  int best = 2;  // a run counts only when longer than best
  for (int i = 0, j = 2; j < lengthX; ++i, ++j) {
    if (best + 1 > lengthY) break;  // no window fits in y any more, and best only grows
    if (search.guard.Poll()) return false;
    int k = FindSubstring(keyX + i, best + 1, keyY, lengthY, false);
    if (k < 0) continue;
    int e1 = j + 1;
    int e2 = k + best + 1;
    while (e1 < lengthX && e2 < lengthY && keyX[e1] == keyY[e2]) {
      ++e1;
      ++e2;
    }
    CommonRun found = {i, k, e1 - i};
    if (sides.words) found = TrimRunToWords(x, lengthX, y, lengthY, i, e1, k, e2);
    if (found.length > best) {
      run = found;
      best = found.length;
      j = i + best;
    }
  }
  *result = run;
  return true;
}

// A long side-1 piece against a much shorter side-2 piece (text that repeats leaves such
// pairs: a split keeps side 1's pieces nearly whole while side 2's shrink) can look up nearly
// every side-1 position in vain. Once the misses since the last such jump (or the start) are
// as many as the side-2 windows, the next window is found from side 2 instead: each side-2
// window is looked for in side 1, and the leftmost answer is the first position that the scan
// would find; every position before it would be missed, so the run chosen is the same. A
// jump costs no more than the misses before it, so no pair takes more than twice the
// look-ups. Measured on text over 16 letters that repeats every 4,096 characters with an edit
// every 50 (bench/strings_periodic.tcl): at 4,000,000 characters two pairs of 4 million
// against 527 and 376 characters took 8 million of the 9.4 million look-ups.
//
// The smallest piece position from i on whose window of width characters occurs in the
// side-2 piece, found by looking up every side-2 window of that width in side 1 (-1: none).
// False when the guard stops the call.
bool FirstWindowFromSide2(PieceSearch& search, const PiecePair& pair, int i, int width,
                          int* next) {
  RunIndex& index = *search.index;
  const int first1 = pair.start1 - search.middle1;
  const int first2 = pair.start2 - search.middle2;
  int found = -1;
  for (int q = 0; q + width <= pair.length2; ++q) {
    if (search.guard.Poll()) return false;
    // Only a position before the one found so far counts.
    const int end1 = found < 0 ? first1 + pair.length1 : first1 + found + width - 1;
    const int k = index.FindInA(first2 + q, width, first1 + i, end1);
    if (k >= 0) found = k - first1;
  }
  *next = found;
  return true;
}

// The same search through the index: the same windows in the same order, but a position
// whose bound shows that its window cannot be found (or, under -words, cannot give a longer
// run) is skipped without a look-up. A window that is not found lowers its position's bound
// for the pieces to come, which lie inside this pair's pieces. After many misses, the next
// window found is found from side 2 (FirstWindowFromSide2). Under -words that position may
// be one the bounds skip (inside a word, too close to the word's end to keep a longer run):
// its run, trimmed to words, is then no longer than the best, as the skip assumes.
// False when the guard stops the call.
bool SearchIndexForCommonRun(PieceSearch& search, const PiecePair& pair, CommonRun* result) {
  const StringSides& sides = search.sides;
  RunIndex& index = *search.index;
  const Tcl_UniChar* x = sides.a + pair.start1;
  const Tcl_UniChar* y = sides.b + pair.start2;
  const int lengthX = pair.length1;
  const int lengthY = pair.length2;
  const int first1 = pair.start1 - search.middle1;  // the pieces in the index's positions
  const int first2 = pair.start2 - search.middle2;
  CommonRun run = {0, 0, 0};
  int best = 2;
  int misses = 0;  // since the search began or last found a window from side 2
  for (int i = 0;; ++i) {
    const int width = best + 1;
    if (width > lengthY || i + width > lengthX) break;
    if (misses > lengthY - width) {
      misses = 0;
      int next = -1;
      if (!FirstWindowFromSide2(search, pair, i, width, &next)) return false;
      if (next < 0) break;
      i = next;
    } else if (i > 0 || index.Bound(first1) < width) {
      // A piece's first position starts a run at its own start, whatever precedes it.
      int next = index.NextCandidate(first1 + std::max(i, 1), first1 + lengthX - width, width);
      if (next < 0) break;
      i = next - first1;
    }
    if (search.guard.Poll()) return false;
    int k = index.FindInB(first1 + i, width, first2, first2 + lengthY);
    if (k < 0) {
      index.LowerBound(first1 + i, width - 1);
      ++misses;
      continue;
    }
    k -= first2;
    int common = std::min({index.CommonLength(first1 + i, first2 + k), lengthX - i, lengthY - k});
    CommonRun found = {i, k, common};
    if (sides.words) found = TrimRunToWords(x, lengthX, y, lengthY, i, i + common, k, k + common);
    if (found.length > best) {
      run = found;
      best = found.length;
    }
  }
  *result = run;
  return true;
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
  // Adds a task on top, growing the stack as needed. False when the memory cannot be had.
  bool Push(const SplitTask& task) {
    if (count_ == capacity_) {
      std::size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
      if (!FitsTclAlloc(capacity, sizeof(SplitTask))) return false;
      void* grown = Tcl_AttemptRealloc(reinterpret_cast<char*>(tasks_.release()),
                                       static_cast<unsigned int>(capacity * sizeof(SplitTask)));
      if (grown == nullptr) return false;
      tasks_ = TclBlock<SplitTask>::Adopt(static_cast<SplitTask*>(grown));
      capacity_ = capacity;
    }
    tasks_[count_++] = task;
    return true;
  }
  bool Empty() const { return count_ == 0; }
  // Takes the top task off; the stack is not empty.
  SplitTask Pop() { return tasks_[--count_]; }

 private:
  TclBlock<SplitTask> tasks_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Leftmost position in the piece [start2, start2 + length2) of line2 of line1's piece
// [start1, start1 + length1), or -1 (and the same with the sides swapped when swapped).
int FindPieceInPiece(const PieceSearch& search, const PiecePair& pair, bool swapped) {
  const StringSides& sides = search.sides;
  // A needle this short leaves a piece that is never split again, and such pieces do not
  // overlap, so scanning for it costs little in all; the index is not asked for so few.
  if (search.index != nullptr &&
      (swapped ? pair.length2 : pair.length1) >= kShortestSearchedPiece) {
    const int first1 = pair.start1 - search.middle1;
    const int first2 = pair.start2 - search.middle2;
    int k = swapped ? search.index->FindInA(first2, pair.length2, first1, first1 + pair.length1)
                    : search.index->FindInB(first1, pair.length1, first2, first2 + pair.length2);
    return k < 0 ? -1 : k - (swapped ? first1 : first2);
  }
  return swapped ? FindSubstring(sides.keyB + pair.start2, pair.length2, sides.keyA + pair.start1,
                                 pair.length1, false)
                 : FindSubstring(sides.keyA + pair.start1, pair.length1, sides.keyB + pair.start2,
                                 pair.length2, false);
}

// Appends the pairs to the result's pairs; false, with the lack noted, when memory for them
// runs out.
bool AddPairs(PieceSearch& search, PairList& pairs, std::initializer_list<PiecePair> added) {
  for (const PiecePair& pair : added) {
    if (!pairs.Push(pair)) {
      search.guard.NoteOutOfMemory();
      return false;
    }
  }
  return true;
}

// Splits one pair of pieces: appends what is final now (a containment, or the whole pair as
// a changed pair) or pushes the left pieces, the common pair and the right pieces as tasks.
// False when the guard stops the call.
bool SplitPiecePair(PieceSearch& search, const PiecePair& pair, SplitStack& stack,
                    PairList& pairs) {
  const int start1 = pair.start1;
  const int start2 = pair.start2;
  const int length1 = pair.length1;
  const int length2 = pair.length2;

  // A piece found whole inside the other: changed, common, changed.
  if (length1 < length2 && length1 > 0) {
    int k = FindPieceInPiece(search, pair, false);
    if (k >= 0) {
      int after = k + length1;
      return AddPairs(search, pairs,
                      {{start1, 0, start2, k},
                       {start1, length1, start2 + k, length1},
                       {start1 + length1, 0, start2 + after, length2 - after}});
    }
  } else if (length2 < length1 && length2 > 0) {
    int k = FindPieceInPiece(search, pair, true);
    if (k >= 0) {
      int after = k + length2;
      return AddPairs(search, pairs,
                      {{start1, k, start2, 0},
                       {start1 + k, length2, start2, length2},
                       {start1 + after, length1 - after, start2 + length2, 0}});
    }
  }

  CommonRun run = {0, 0, 0};
  if (length1 >= kShortestSearchedPiece && length2 >= kShortestSearchedPiece) {
    if (search.index == nullptr || length2 <= kLongestScannedSide2) {
      if (!ScanForCommonRun(search, pair, &run)) return false;
    } else if (!SearchIndexForCommonRun(search, pair, &run)) {
      return false;
    }
  }
  if (run.length == 0) return AddPairs(search, pairs, {pair});
  // Last in, first out: the left pieces are split first, then the run, then the right.
  int after1 = run.start1 + run.length;
  int after2 = run.start2 + run.length;
  if (!stack.Push({{pair.start1 + after1, length1 - after1, pair.start2 + after2, length2 - after2},
                   false}) ||
      !stack.Push(
          {{pair.start1 + run.start1, run.length, pair.start2 + run.start2, run.length}, true}) ||
      !stack.Push({{pair.start1, run.start1, pair.start2, run.start2}, false})) {
    search.guard.NoteOutOfMemory();
    return false;
  }
  return true;
}

// Appends to pairs the pairs of the middles (line1's and line2's characters that middles
// gives): an odd number of pairs, changed, common, ..., changed, that together cover both
// middles exactly. False when the guard stops the call (the host's limits, a cancel, or
// memory).
bool SplitByCommonSubstring(CallGuard& guard, const StringSides& sides, const PiecePair& middles,
                            PairList& pairs) {
  const int start1 = middles.start1;
  const int start2 = middles.start2;
  RunIndex index;
  PieceSearch search = {guard, sides, nullptr, start1, start2};
  if (static_cast<int64_t>(middles.length1) * middles.length2 >= kIndexedSearchPairs) {
    if (!index.Build(sides.keyA + start1, middles.length1, sides.keyB + start2, middles.length2,
                     sides.words ? sides.a + start1 : nullptr, &guard)) {
      return false;
    }
    search.index = &index;
  }
  SplitStack stack;
  if (!SplitPiecePair(search, middles, stack, pairs)) return false;
  while (!stack.Empty()) {
    SplitTask task = stack.Pop();
    if (guard.Poll()) return false;
    if (task.common) {
      if (!AddPairs(search, pairs, {task.pieces})) return false;
    } else if (!SplitPiecePair(search, task.pieces, stack, pairs)) {
      return false;
    }
  }
  return true;
}

// The result list of the pairs (no reference held), made once the room for all its objects
// has been had; null, with the lack noted, when not.
Tcl_Obj* BuildPiecesResult(CallGuard& guard, const StringSides& sides, const PairList& pairs) {
  const std::size_t count = 2 * pairs.Count();
  std::size_t bytes = ListObjBytes(count);
  for (const PiecePair& pair : pairs) bytes += PieceBytes(pair.length1) + PieceBytes(pair.length2);
  TclBlock<Tcl_Obj*> pieces;
  if (!pieces.TryResize(count) || !HasRoomFor(ResultRoom(bytes))) {
    guard.NoteOutOfMemory();
    return nullptr;
  }
  std::size_t made = 0;
  for (const PiecePair& pair : pairs) {
    pieces[made++] = NewPiece(sides.a, pair.start1, pair.length1);
    pieces[made++] = NewPiece(sides.b, pair.start2, pair.length2);
  }
  return Tcl_NewListObj(static_cast<int>(count), pieces.get());
}

// Makes lowered a lowered copy of length characters of s, for caseless comparison. False
// when the memory cannot be had.
bool LowerCharacters(const Tcl_UniChar* s, int length, TclBlock<Tcl_UniChar>& lowered) {
  if (!lowered.TryResize(static_cast<std::size_t>(length) + 1)) return false;
  for (int i = 0; i < length; ++i) lowered[i] = Tcl_UniCharToLower(s[i]);
  return true;
}

}  // namespace

int FindSubstring(const Tcl_UniChar* needle, int needleLength, const Tcl_UniChar* haystack,
                  int haystackLength, bool caseless) {
  if (needleLength < 0) needleLength = static_cast<int>(Tcl_UniCharLen(needle));
  if (haystackLength < 0) haystackLength = static_cast<int>(Tcl_UniCharLen(haystack));
  if (needleLength <= 0) return -1;
  Tcl_UniChar first = caseless ? Tcl_UniCharToLower(needle[0]) : needle[0];
  for (int t = 0; t <= haystackLength - needleLength; ++t) {
    Tcl_UniChar c = caseless ? Tcl_UniCharToLower(haystack[t]) : haystack[t];
    if (c != first) continue;
    const auto count = static_cast<unsigned long>(needleLength);
    int differs = caseless ? UniCharNcasecmp(needle, haystack + t, count)
                           : UniCharNcmp(needle, haystack + t, count);
    if (differs == 0) return t;
  }
  return -1;
}

// Morvane::diffStrings ?opts? line1 line2: sets the flat list of pieces, common and changed
// pairs in turn, as the result. Fails only on the argument count or a bad option.
// Fails with the message diffStrings2 gives for a text too long to compare.
static int RefuseLongStrings(Tcl_Interp* interp) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj("string too long for character comparison", -1));
  Tcl_SetErrorCode(interp, "MORVANE", "MEMORY", nullptr);
  return TCL_ERROR;
}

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
                                  static_cast<int>(sizeof(char*)), "option", 0, &index) != TCL_OK) {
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

  CallGuard guard(interp);
  // Positions are int here; Tcl 9 strings can be longer, and those are refused before their
  // characters are unpacked (four bytes each there).
  if (Tcl_GetCharLength(objv[objc - 2]) > INT_MAX || Tcl_GetCharLength(objv[objc - 1]) > INT_MAX) {
    return RefuseLongStrings(interp);
  }
  // The characters of the lines, which Tcl makes on first use.
  if (!HasRoomFor(ResultRoom(
          UnicodeObjBytes(static_cast<std::size_t>(Tcl_GetCharLength(objv[objc - 2]))) +
          UnicodeObjBytes(static_cast<std::size_t>(Tcl_GetCharLength(objv[objc - 1])))))) {
    guard.NoteOutOfMemory();
    return guard.Fail("strings");
  }
  Tcl_Size lengthA = 0;
  Tcl_Size lengthB = 0;
  sides.a = Tcl_GetUnicodeFromObj(objv[objc - 2], &lengthA);
  sides.b = Tcl_GetUnicodeFromObj(objv[objc - 1], &lengthB);
  sides.lengthA = static_cast<int>(lengthA);
  sides.lengthB = static_cast<int>(lengthB);
  TclBlock<Tcl_UniChar> loweredA;
  TclBlock<Tcl_UniChar> loweredB;
  if (caseless) {
    if (!LowerCharacters(sides.a, sides.lengthA, loweredA) ||
        !LowerCharacters(sides.b, sides.lengthB, loweredB)) {
      guard.NoteOutOfMemory();
      return guard.Fail("strings");
    }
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

  PairList pairs;
  if (!pairs.Push({0, p1, 0, p2})) {
    guard.NoteOutOfMemory();
    return guard.Fail("strings");
  }
  if (q1 > p1 || q2 > p2) {
    if (!SplitByCommonSubstring(guard, sides, {p1, q1 - p1, p2, q2 - p2}, pairs) ||
        // The suffix runs to the real end of each line, so a U+0000 inside does not cut it.
        !pairs.Push({q1, sides.lengthA - q1, q2, sides.lengthB - q2})) {
      guard.NoteOutOfMemory();
      return guard.Fail("strings");
    }
  }
  // The lowered copies are scratch; the result is made from the lines' own characters.
  loweredA.reset();
  loweredB.reset();
  Tcl_Obj* result = BuildPiecesResult(guard, sides, pairs);
  if (result == nullptr) return guard.Fail("strings");
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace morvane
