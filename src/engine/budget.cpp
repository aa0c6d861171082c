// The guard over the candidate search: bounded work and memory on inputs full of repeated lines.
//
// The search visits every equal pair (side-1 line, side-2 line of its class) and may keep a
// candidate for each until the end of the run, so its time and memory grow with the sum over
// side-1 lines of their class size: for two sides of N blank lines that is N^2. That sum is
// known exactly once the tables exist. When it fits the budget the search runs as it always
// does, unless its scoring work or its candidates pass their limits on the way.
//
// Beyond that, a region (at first both sides, or each rectangle between align pairs) is first
// given a shortest edit script (edit_script.h) within a share of the script work: on input with
// few differences, however few its distinct lines, that is a longest common subsequence. When
// the differences are too many, the search anchors on the rarer lines: the classes with the
// largest share of the work (side-1 lines in the class times class size) are left out, as
// -noempty leaves out empty lines, until the rest fits the budget and about one visit per line,
// and the search runs on the rest. Each gap between two consecutive matches is then searched on
// its own, with all its lines, in the same way. An anchor search that would pass the limits on
// scoring work or candidates (runs of a rarer line make long peer lists) is tried again with
// half its work left out, heaviest classes first. A region with no line rare enough to anchor
// on (or whose exact search passes the limits) gets a shortest-script search that splits its
// boxes at a guess past a cost bound, as the classic implementations do. The work of all
// searches of one call together is capped at twice the budget plus a few visits per line, the
// script work likewise, and the lines of all gap tables at a few times both sides; past the
// caps the remaining gaps get only their common first and last lines, or their heaviest class
// paired in order. Every match lies inside the gap of the matches that bound it, so the result
// is a common subsequence of equal hashes, increasing on both sides; memory stays within one
// search of the limits plus tables of the size of the input.
#include "engine/budget.h"

#include <algorithm>
#include <cstring>

#include "engine/candidates.h"
#include "engine/edit_script.h"
#include "engine/engine.h"
#include "engine/minimal_search.h"
#include "package/holders.h"
#include "package/large_block.h"

namespace morvane {

namespace {

// The searches of one guarded call together may visit this many times the budget, plus
// kGapWorkPerLine per line of both sides: the gaps of a large file need a little work each,
// however small the budget.
constexpr uint64_t kTotalWorkFactor = 2;
constexpr uint64_t kGapWorkPerLine = 4;
// The tables of all gaps of one call together may hold this many times the lines of both
// sides. On real files the gaps of each level hold a fraction of the lines of the level above.
constexpr uint64_t kTotalLinesFactor = 8;
// The shortest-script searches of one guarded call together may take this many times the
// budget in steps (diagonals examined and line pairs compared), plus kScriptWorkPerLine per
// line of both sides; a step costs some 5 ns, a seventh of a class-member visit. Each first
// try for a shortest script of a region may use up to the budget of them; past that the
// region's differences are too many for it and the rarer lines anchor instead. Measured on
// the worst shape found, 100,000 against 100,000 random lines of two values (no rare line, no
// shortest script within reach): 0.22-0.28 s and 44,248 changed lines, against 37,504 from
// GNU diff --minimal in 7.8 s and 37,756 from GNU diff in 2.2 s; at 4 times the budget it
// took 0.4 s. Low-entropy pairs with few edits take a few milliseconds (bench/shapes.tcl).
constexpr uint64_t kScriptWorkFactor = 2;
constexpr uint64_t kScriptWorkPerLine = 64;
// And never less than this many steps in all, a few milliseconds: small inputs get a shortest
// script whatever the budget.
constexpr uint64_t kScriptWorkFloor = uint64_t{1} << 20;

// Under -search minimal within the budget, a shortest script is tried first when the equal
// pairs are more than this many per line of both sides, and it may take this many steps per
// equal pair. Measured on 100,000 lines of repeated values, 1% of them replaced: at 10
// pairs a line the exact search took 36-40 ms, the try 14 ms with 4 steps a pair, while with
// 1 step a pair it ran out and the call took 42 ms; at 5 pairs a line 26 against 14 ms; at 2.5
// pairs a line both take 19-20 ms. A try that runs out of steps adds about as much as the
// exact search takes (a step some 10 ns, a visit 12-90 ns), and is not made where the lines
// without partner show it out of reach (TryShortestScript).
constexpr uint64_t kShortestTryPairsPerLine = 4;
constexpr uint64_t kShortestTryStepsPerPair = 4;

// How many lines ahead the passes over side 1 ask for the E entry (or mark) of a line's
// class: at a million lines nearly every such look-up misses the cache, and asking early lets
// the misses overlap (as in the search itself, search.cpp).
constexpr uint32_t kPrefetchLines = 16;

// True when side-1 line entry takes part in the search: it has a class, and under skipEmpty
// it is not an empty line.
inline bool TakesPart(const LineEntry& line, bool skipEmpty) {
  return line.serial != 0 && !(skipEmpty && line.hash == 0);
}

// A rectangle of lines: side-1 lines begin1 + 1 .. begin1 + count1, side-2 lines
// begin2 + 1 .. begin2 + count2.
struct Region {
  uint32_t begin1;
  uint32_t count1;
  uint32_t begin2;
  uint32_t count2;
};

// What SearchRegion is told when its caller does not know the region's work.
constexpr uint64_t kWorkUnknown = UINT64_MAX;

// The work of one class of a region: its side-1 lines times its size, and its first E index.
struct ClassWork {
  uint64_t work;
  uint32_t first;
};

// Heap order of classes: the most work on top, ties to the lower index.
inline bool HasLessWork(const ClassWork& a, const ClassWork& b) {
  return a.work != b.work ? a.work < b.work : a.first > b.first;
}

// One guarded call: the caller's tables, the J vector being filled, the regions still to
// search and the scratch tables of the gaps. When the guard stops the call or memory runs
// out, failed_ is set and every step returns at once.
class GuardedSearch {
 public:
  GuardedSearch(uint64_t budget, uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                bool skipEmpty, int32_t* j, CallGuard* guard)
      : budget_(budget),
        n_(n),
        m_(m),
        p_(p),
        e_(e),
        skipEmpty_(skipEmpty),
        j_(j),
        workLeft_((budget > UINT64_MAX / 4 ? UINT64_MAX / 4 : budget) * kTotalWorkFactor +
                  kGapWorkPerLine * (static_cast<uint64_t>(n) + m)),
        linesLeft_(kTotalLinesFactor * (static_cast<uint64_t>(n) + m)),
        guard_(guard) {
    plainOptions_.guard = guard;
    const uint64_t capped = budget > UINT64_MAX / 8 ? UINT64_MAX / 8 : budget;
    scriptWork_.workLeft = std::max(
        kScriptWorkFloor,
        capped * kScriptWorkFactor + kScriptWorkPerLine * (static_cast<uint64_t>(n) + m));
  }

  // Searches both sides: the whole at once when there are no align pairs, else each rectangle
  // between two pairs (matching the pair itself when its lines are equal), then every gap;
  // under skipEmpty, runs the empty-line refill last. Returns false when the guard stopped the
  // call or memory ran out. work: the search work of both sides, as CountSearchWork counts it.
  bool Run(const CompareOptions* options, uint64_t work) {
    if (!side2_.TryResize(static_cast<std::size_t>(m_) + 1) ||
        !classMark_.TryResize(static_cast<std::size_t>(m_) + 1)) {
      return OutOfMemory();
    }
    for (uint32_t t = 1; t <= m_; ++t) {
      side2_[e_[t].serial] = LineEntry{0, e_[t].hash, e_[t].exactHash};
    }
    side2_[0] = LineEntry{0, 0, 0};
    std::memset(classMark_.get(), 0, (static_cast<std::size_t>(m_) + 1) * sizeof(uint32_t));
    const bool aligned = options->alignCount >= 2;
    if (!aligned) {
      LargeBlock<LineEntry> top;
      if (!top.TryResize(static_cast<std::size_t>(n_) + 1)) return OutOfMemory();
      for (uint32_t i = 0; i <= n_; ++i) {
        top[i] = p_[i];
        if (i == 0 || !TakesPart(p_[i], skipEmpty_)) top[i].serial = 0;
      }
      const Region whole{0, n_, 0, m_};
      SearchRegion(whole, top.get(), e_, AnchorAllowance(whole), work);
    } else {
      SplitAtAlignPairs(options);
      for (const Region& r : rectangles_) {
        if (failed_) break;
        LargeBlock<ClassEntry> e = BuildRegionTables(r);
        if (!e) break;
        SearchRegion(r, p1_.get(), e.get(), AnchorAllowance(r));
      }
    }
    while (!failed_ && regions_.Count() > 0) SearchGap(regions_.Pop());
    if (failed_) return false;
    if (!skipEmpty_) return true;
    if (!aligned) {
      if (!MatchEmptyLines(n_, m_, p_, e_, j_, nullptr, guard_)) return Failed();
    } else {
      for (const Region& r : rectangles_) {
        if (!failed_) RefillRectangle(r);
      }
    }
    return !failed_;
  }

 private:
  // The search work of a region's tables: the sum of the class sizes of its side-1 lines that
  // have a class.
  static uint64_t RegionWork(const Region& region, const LineEntry* p, const ClassEntry* e) {
    uint64_t work = 0;
    for (uint32_t i = 1; i <= region.count1; ++i) {
      if (i + kPrefetchLines <= region.count1) __builtin_prefetch(&e[p[i + kPrefetchLines].serial]);
      if (p[i].serial != 0) work += e[p[i].serial].size;
    }
    return work;
  }

  // The allowance of the first search of a region: the budget, but no more than
  // kAnchorWorkPerLine visits per line of the region.
  uint64_t AnchorAllowance(const Region& region) const {
    const uint64_t perLine =
        kAnchorWorkPerLine * (static_cast<uint64_t>(region.count1) + region.count2);
    return std::min({budget_, perLine, workLeft_});
  }

  // An allowed match lies before both lines of every pair, after both, or on the pair, so the
  // rectangles between consecutive pairs are searched apart and need no pairs of their own.
  // Fills rectangles_ and matches the pairs whose lines are equal.
  void SplitAtAlignPairs(const CompareOptions* options) {
    int64_t done1 = 0;
    int64_t done2 = 0;
    for (int32_t t = 0; t + 1 < options->alignCount; t += 2) {
      const int64_t a1 = options->alignPairs[t];
      const int64_t a2 = options->alignPairs[t + 1];
      AddRectangle(done1, std::min<int64_t>(a1 - 1, n_), done2, std::min<int64_t>(a2 - 1, m_));
      if (a1 >= 1 && a1 <= n_ && a2 >= 1 && a2 <= m_ && TakesPart(p_[a1], skipEmpty_) &&
          p_[a1].hash == side2_[a2].hash) {
        j_[a1] = static_cast<int32_t>(a2);
      }
      done1 = std::max(done1, a1);
      done2 = std::max(done2, a2);
    }
    AddRectangle(done1, n_, done2, m_);
  }

  // Adds side-1 lines after1 + 1 .. last1 against side-2 lines after2 + 1 .. last2 to the
  // rectangles when both sides hold lines.
  void AddRectangle(int64_t after1, int64_t last1, int64_t after2, int64_t last2) {
    after1 = std::max<int64_t>(after1, 0);
    after2 = std::max<int64_t>(after2, 0);
    if (last1 <= after1 || last2 <= after2) return;
    if (!rectangles_.Push(Region{static_cast<uint32_t>(after1),
                                 static_cast<uint32_t>(last1 - after1),
                                 static_cast<uint32_t>(after2),
                                 static_cast<uint32_t>(last2 - after2)})) {
      OutOfMemory();
    }
  }

  // Marks the call as failed because memory ran out; returns false.
  bool OutOfMemory() {
    NoteOutOfMemory(guard_);
    return Failed();
  }
  // Marks the call as failed (the guard says why, when there is one); returns false.
  bool Failed() {
    failed_ = true;
    return false;
  }

  // Builds the tables of one gap from its own lines, as the reading stages build them, and
  // searches it. A gap where no side-1 line has a class anywhere is skipped.
  void SearchGap(const Region& gap) {
    bool anyClass = false;
    for (uint32_t t = 1; t <= gap.count1 && !anyClass; ++t) {
      anyClass = TakesPart(p_[gap.begin1 + t], skipEmpty_);
    }
    if (!anyClass) return;
    const uint64_t lines = static_cast<uint64_t>(gap.count1) + gap.count2;
    if (ShouldStop(guard_, static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX)))) {
      Failed();
      return;
    }
    const bool terminal = workLeft_ == 0 || linesLeft_ < lines;
    if (!terminal) linesLeft_ -= lines;
    if (lines == 2) {
      // One line against one (most gaps of a large file): every way of searching it matches
      // the two exactly when their hashes are equal, at a work of one visit within the
      // allowance, so no tables are built for it.
      const uint32_t line1 = gap.begin1 + 1;
      const uint32_t line2 = gap.begin2 + 1;
      if (p_[line1].hash != side2_[line2].hash) return;
      if (!terminal && std::min(budget_, workLeft_) >= 1) workLeft_ -= 1;
      j_[line1] = static_cast<int32_t>(line2);
      return;
    }
    LargeBlock<ClassEntry> e = BuildRegionTables(gap);
    if (!e) return;
    const uint64_t allowance = terminal ? 0 : std::min(budget_, workLeft_);
    SearchRegion(gap, p1_.get(), e.get(), allowance);
  }

  // Fills p1_ (side 1) and returns the E vector (side 2) of the region's own lines, as the
  // reading stages build them; side-1 lines that take no part get no class. An empty block
  // when memory runs out (the call has then failed).
  LargeBlock<ClassEntry> BuildRegionTables(const Region& region) {
    if (!v_.TryResize(static_cast<std::size_t>(region.count2) + 1) ||
        !p1_.TryResize(static_cast<std::size_t>(region.count1) + 1)) {
      OutOfMemory();
      return LargeBlock<ClassEntry>();
    }
    for (uint32_t t = 1; t <= region.count2; ++t) {
      const LineEntry& line = side2_[region.begin2 + t];
      v_[t] = LineEntry{t, line.hash, line.exactHash};
    }
    SortLineEntries(v_.get(), region.count2);
    LargeBlock<ClassEntry> e;
    if (!BuildClassTable(v_.get(), region.count2, &e)) {
      OutOfMemory();
      return e;
    }
    p1_[0] = LineEntry{0, 0, 0};
    for (uint32_t t = 1; t <= region.count1; ++t) {
      const LineEntry& line = p_[region.begin1 + t];
      p1_[t] = LineEntry{0, line.hash, line.exactHash};
      if (TakesPart(line, skipEmpty_)) {
        p1_[t].serial = FindLineClass(v_.get(), e.get(), region.count2, line.hash);
      }
    }
    return e;
  }

  // The empty-line refill inside one rectangle between align pairs, so that its pairs never
  // cross an align pair either.
  void RefillRectangle(const Region& rectangle) {
    LargeBlock<ClassEntry> e = BuildRegionTables(rectangle);
    TclBlock<int32_t> j;
    if (!e) return;
    if (!j.TryResize(static_cast<std::size_t>(rectangle.count1) + 1)) {
      OutOfMemory();
      return;
    }
    j[0] = 0;
    for (uint32_t t = 1; t <= rectangle.count1; ++t) {
      const int32_t line2 = j_[rectangle.begin1 + t];
      j[t] = line2 == 0 ? 0 : line2 - static_cast<int32_t>(rectangle.begin2);
    }
    if (!MatchEmptyLines(rectangle.count1, rectangle.count2, p1_.get(), e.get(), j.get(), nullptr,
                         guard_)) {
      Failed();
      return;
    }
    for (uint32_t t = 1; t <= rectangle.count1; ++t) {
      if (j[t] != 0) j_[rectangle.begin1 + t] = j[t] + static_cast<int32_t>(rectangle.begin2);
    }
  }

  // Searches one region with its tables p (changed: lines left out lose their class) and e.
  // Within the allowance of search work the region is searched whole and is done. Beyond it a
  // shortest script of the region is tried, within a share of the script work; when its
  // differences are too many for that, the heaviest classes are left out, the rest is
  // searched and its gaps are queued; while that search would pass the limits on scoring work
  // and candidates, more classes are left out. When that leaves out every class or finds
  // nothing (no line rare enough to anchor on), or the search of the whole would pass the
  // limits, the region gets a bounded shortest-script search. With
  // allowance 0 (the caps are spent) only that last search is done, and no gap is queued.
  // work: the region's search work (the sum of the class sizes of its side-1 lines that have a
  // class) when the caller knows it already, else kWorkUnknown.
  void SearchRegion(const Region& region, LineEntry* p, const ClassEntry* e, uint64_t allowance,
                    uint64_t work = kWorkUnknown) {
    if (ShouldStop(guard_, region.count1)) {
      Failed();
      return;
    }
    if (work == kWorkUnknown) work = RegionWork(region, p, e);
    if (work == 0) return;
    const bool terminal = allowance == 0;
    if (work <= allowance) {
      workLeft_ -= work;
      bool pastLimits = false;
      if (!SearchLines(region, p, e, work, false, &pastLimits) && !failed_) {
        BoundedScript(region, p, e, 0, false);
      }
      return;
    }
    // The classes of the region by their work, heaviest first, until the rest fits; on the
    // way, the most lines a common subsequence can hold (each class gives at most the smaller
    // of its counts on the two sides).
    uint64_t mostCommon = 0;
    classes_.Clear();
    for (uint32_t i = 1; i <= region.count1; ++i) {
      if (i + kPrefetchLines <= region.count1) {
        __builtin_prefetch(&classMark_[p[i + kPrefetchLines].serial]);
      }
      const uint32_t first = p[i].serial;
      if (first != 0 && classMark_[first]++ == 0 && !classes_.Push(ClassWork{0, first})) {
        // Leave classMark_ zero, as the next region expects it.
        for (uint32_t t = 1; t <= region.count1; ++t) classMark_[p[t].serial] = 0;
        OutOfMemory();
        return;
      }
    }
    for (ClassWork& c : classes_) {
      if (&c + kPrefetchLines < classes_.end()) {
        const uint32_t ahead = (&c + kPrefetchLines)->first;
        __builtin_prefetch(&e[ahead]);
        __builtin_prefetch(&classMark_[ahead]);
      }
      c.work = static_cast<uint64_t>(classMark_[c.first]) * e[c.first].size;
      mostCommon += std::min(classMark_[c.first], e[c.first].size);
      classMark_[c.first] = 0;
    }
    const uint64_t fewestDifferences =
        static_cast<uint64_t>(region.count1) + region.count2 - 2 * mostCommon;
    if (!terminal && (TryShortestScript(region, fewestDifferences) || failed_)) return;
    std::make_heap(classes_.begin(), classes_.end(), HasLessWork);
    const uint32_t heaviest = classes_.begin()->first;
    ClassWork* heapEnd = classes_.end();
    uint64_t target = allowance;
    for (;;) {
      ClassWork* const kept = heapEnd;
      while (work > target) {
        std::pop_heap(classes_.begin(), heapEnd, HasLessWork);
        --heapEnd;
        work -= heapEnd->work;
        classMark_[heapEnd->first] = 1;
      }
      for (uint32_t i = 1; i <= region.count1 && heapEnd != kept; ++i) {
        if (i + kPrefetchLines <= region.count1) {
          __builtin_prefetch(&classMark_[p[i + kPrefetchLines].serial]);
        }
        if (p[i].serial != 0 && classMark_[p[i].serial] != 0) p[i].serial = 0;
      }
      for (const ClassWork* c = heapEnd; c != kept; ++c) classMark_[c->first] = 0;
      if (work == 0) break;
      workLeft_ -= std::min(workLeft_, work);
      bool pastLimits = false;
      if (SearchLines(region, p, e, work, !terminal, &pastLimits) || failed_) return;
      // Past the limits on scoring work or candidates: the lines kept, though rare, still
      // make too many candidates or long peer lists, so the heaviest of them leave until half
      // their work is left and the search is tried again. The visits of all tries together are
      // at most twice those of the first, and the scoring work of a failed try counts against
      // the work left. Before, the region went to the bounded shortest-script search at once,
      // which on a pair of 4,000,000 lines of text (about a million lines twice on each side,
      // 10% edited) gave 832,973 changed lines against 515,741 from GNU diff: its work is made
      // for a few differences per line, not for half a million in one box. Now 515,813.
      if (!pastLimits) break;
      target = work / 2;
    }
    BoundedScript(region, p, e, heaviest, !terminal);
  }

  // Builds the script keys of both sides on the first shortest-script search of the call:
  // most calls on large files make none, and the keys of a million lines take 16 MB. False
  // when memory runs out (the call has then failed).
  bool HaveScriptKeys() {
    if (key1_) return true;
    if (!key1_.TryResize(static_cast<std::size_t>(n_) + 1) ||
        !key2_.TryResize(static_cast<std::size_t>(m_) + 1)) {
      key1_.reset();
      return OutOfMemory();
    }
    // A side-1 line that takes no part gets a key above every hash, so it matches nothing.
    for (uint32_t i = 0; i <= n_; ++i) {
      key1_[i] = i > 0 && TakesPart(p_[i], skipEmpty_) ? p_[i].hash : uint64_t{1} << 32;
    }
    for (uint32_t t = 0; t <= m_; ++t) key2_[t] = side2_[t].hash;
    return true;
  }

  // The script keys of a region: its side-1 and side-2 lines (HaveScriptKeys first).
  ScriptSides SidesOf(const Region& region) const {
    return ScriptSides{key1_.get() + region.begin1 + 1, region.count1,
                       key2_.get() + region.begin2 + 1, region.count2};
  }

  // Tries a shortest script of the region within a share of the script work; true when it was
  // found and its matches entered (the region's lines are unmatched before). A script of d
  // differences takes the search from both ends to d / 2 differences, over some (d / 2)^2
  // diagonals: when fewestDifferences (a lower bound on d) puts half of that beyond the share,
  // the try is not made (a file pair of 100,000 lines with 10% of them edited would spend 40 ms
  // on it).
  bool TryShortestScript(const Region& region, uint64_t fewestDifferences) {
    ScriptWork share{std::min(scriptWork_.workLeft, std::max(budget_, kScriptWorkFloor))};
    const uint64_t half = fewestDifferences / 2;
    if (half > UINT32_MAX || half * half / 2 > share.workLeft) return false;
    if (!HaveScriptKeys()) return false;
    const uint64_t given = share.workLeft;
    const ScriptOutcome outcome = MatchAlongShortestScript(
        SidesOf(region), true, 0, &share, j_ + region.begin1, region.begin2, guard_);
    scriptWork_.workLeft -= given - share.workLeft;
    if (outcome == ScriptOutcome::kStopped) Failed();
    return outcome == ScriptOutcome::kDone;
  }

  // The region's matches from a shortest-script search whose boxes are split at a guess past
  // their cost bound. Once the script work is spent, the class heaviest (or, when 0, the
  // heaviest of the region's tables p and e) is paired in order instead, its gaps queued with
  // queueGaps.
  void BoundedScript(const Region& region, const LineEntry* p, const ClassEntry* e,
                     uint32_t heaviest, bool queueGaps) {
    if (scriptWork_.workLeft > 0) {
      if (!HaveScriptKeys()) return;
      if (MatchAlongShortestScript(SidesOf(region), false,
                                   ScriptCostBound(region.count1, region.count2), &scriptWork_,
                                   j_ + region.begin1, region.begin2,
                                   guard_) == ScriptOutcome::kStopped) {
        Failed();
      }
      return;
    }
    if (heaviest == 0) {
      // Side-1 lines of each class, then the class with the most work.
      uint64_t most = 0;
      for (uint32_t i = 1; i <= region.count1; ++i) ++classMark_[p[i].serial];
      for (uint32_t i = 1; i <= region.count1; ++i) {
        const uint32_t first = p[i].serial;
        if (first == 0 || classMark_[first] == 0) continue;
        const uint64_t work = static_cast<uint64_t>(classMark_[first]) * e[first].size;
        if (work > most || (work == most && first < heaviest)) {
          most = work;
          heaviest = first;
        }
        classMark_[first] = 0;
      }
      classMark_[0] = 0;
      if (heaviest == 0) return;
    }
    PairClassInOrder(region, p, e, heaviest, queueGaps);
  }

  // Runs the exact search on the region's tables (whose search work is work) and enters its
  // matches in the J vector; with queueGaps, queues the gaps between them. Returns whether it
  // found a match (false too when its scoring or its candidates would pass the limits, or when
  // the call failed).
  bool SearchLines(const Region& region, const LineEntry* p, const ClassEntry* e, uint64_t work,
                   bool queueGaps, bool* pastLimits) {
    // The search's own work is spent already; its scoring may take from what is left.
    EngineStats stats;
    TclBlock<int32_t> j = TclBlock<int32_t>::Adopt(
        BuildJVectorLimited(work + std::min(budget_, workLeft_), region.count1, region.count2, p,
                            e, &plainOptions_, &stats, pastLimits));
    // A search past the limits spent its scoring work in vain, but spent it all the same.
    workLeft_ -= std::min(workLeft_, stats.scoringWork);
    if (!j) return *pastLimits ? false : Failed();
    uint32_t last1 = 0;
    uint32_t last2 = 0;
    for (uint32_t i = 1; i <= region.count1; ++i) {
      if (j[i] != 0) EnterMatch(region, i, static_cast<uint32_t>(j[i]), queueGaps, &last1, &last2);
    }
    QueueLastGap(region, last1, last2, queueGaps);
    return last1 != 0;
  }

  // Pairs the side-1 and side-2 lines of class first of the region in order, as far as the
  // shorter side goes, and (with queueGaps) queues the gaps between the pairs. The side-1 lines
  // are those of the class's hash that take part; e lists the side-2 lines ascending.
  void PairClassInOrder(const Region& region, const LineEntry* p, const ClassEntry* e,
                        uint32_t first, bool queueGaps) {
    const uint32_t hash = e[first].hash;
    uint32_t member = first;
    bool classDone = false;
    uint32_t last1 = 0;
    uint32_t last2 = 0;
    for (uint32_t i = 1; i <= region.count1 && !classDone; ++i) {
      if (p[i].hash != hash || (skipEmpty_ && hash == 0)) continue;
      classDone = e[member].last == 1;
      EnterMatch(region, i, e[member++].serial, queueGaps, &last1, &last2);
    }
    QueueLastGap(region, last1, last2, queueGaps);
  }

  // Enters match (i, line2) of the region, in region-relative numbers, in the J vector; with
  // queueGaps, queues the gap since the previous match (*last1, *last2). This match becomes
  // the previous one.
  void EnterMatch(const Region& region, uint32_t i, uint32_t line2, bool queueGaps,
                  uint32_t* last1, uint32_t* last2) {
    j_[region.begin1 + i] = static_cast<int32_t>(region.begin2 + line2);
    if (queueGaps) QueueGap(region, *last1, *last2, i, line2);
    *last1 = i;
    *last2 = line2;
  }

  // With queueGaps, queues the gap after the region's last match (last1, last2), if it had one.
  void QueueLastGap(const Region& region, uint32_t last1, uint32_t last2, bool queueGaps) {
    if (queueGaps && last1 != 0) {
      QueueGap(region, last1, last2, region.count1 + 1, region.count2 + 1);
    }
  }

  // Queues the gap of the region between its matches (after1, after2) and (before1, before2),
  // in region-relative line numbers.
  void QueueGap(const Region& region, uint32_t after1, uint32_t after2, uint32_t before1,
                uint32_t before2) {
    if (before1 - after1 < 2 || before2 - after2 < 2) return;
    if (!regions_.Push(Region{region.begin1 + after1, before1 - after1 - 1,
                              region.begin2 + after2, before2 - after2 - 1})) {
      OutOfMemory();
    }
  }

  const uint64_t budget_;
  const uint32_t n_;
  const uint32_t m_;
  const LineEntry* const p_;
  const ClassEntry* const e_;
  const bool skipEmpty_;
  int32_t* const j_;
  uint64_t workLeft_;              // search work the remaining searches of this call may do
  uint64_t linesLeft_;             // lines the remaining gap tables of this call may hold
  LargeBlock<LineEntry> side2_;      // hash and exactHash of each side-2 line, in line order
  LargeBlock<uint32_t> classMark_;   // per E index: side-1 count, then left-out flag; kept 0
  LargeStack<Region> regions_;     // gaps still to search
  LargeStack<Region> rectangles_;  // between the align pairs
  LargeStack<ClassWork> classes_;
  LargeBlock<LineEntry> v_;        // a gap's side 2, sorted
  LargeBlock<LineEntry> p1_;       // a gap's side 1
  CompareOptions plainOptions_;  // no align pairs, no skipEmpty: the searches of regions
  CallGuard* const guard_;       // may be null
  bool failed_ = false;
  LargeBlock<uint64_t> key1_;   // per side-1 line: its hash, or 2^32 when it takes no part
  LargeBlock<uint64_t> key2_;   // per side-2 line: its hash
  ScriptWork scriptWork_{0};  // steps the shortest-script searches of this call may take
};

}  // namespace

// Sum over the side-1 lines that take part of their class size.
uint64_t CountSearchWork(uint32_t n, const LineEntry* p, const ClassEntry* e, bool skipEmpty) {
  uint64_t work = 0;
  for (uint32_t i = 1; i <= n; ++i) {
    if (i + kPrefetchLines <= n) __builtin_prefetch(&e[p[i + kPrefetchLines].serial]);
    if (TakesPart(p[i], skipEmpty)) work += e[p[i].serial].size;
  }
  return work;
}

// The exact search within the budget, the guarded one beyond it; under skipEmpty both end
// with the empty-line refill (the guarded one inside each rectangle between align pairs).
int32_t* BuildJVectorWithin(uint64_t budget, uint32_t n, uint32_t m, const LineEntry* p,
                            const ClassEntry* e, const CompareOptions* options) {
  const bool skipEmpty = options->skipEmpty != 0;
  const uint64_t work = CountSearchWork(n, p, e, skipEmpty);
  if (work <= budget) {
    // Under -search minimal, where equal pairs far outnumber the lines (blank lines, braces),
    // a shortest script is tried first; it gives up within a share of the exact search's cost.
    if (options->search == kSearchMinimal &&
        work > kShortestTryPairsPerLine * (static_cast<uint64_t>(n) + m)) {
      int32_t* j = nullptr;
      const ShortestTry tried =
          TryShortestScript(kShortestTryStepsPerPair * work, n, m, p, e, options, &j);
      if (tried == ShortestTry::kFound) return j;
      if (tried == ShortestTry::kStopped) return nullptr;
    }
    bool pastLimits = false;
    int32_t* j = BuildJVectorLimited(budget, n, m, p, e, options, nullptr, &pastLimits);
    if (j != nullptr || !pastLimits) return j;
  }
  if (options->search == kSearchMinimal) {
    return BuildJVectorMinimal(n, m, p, e, options);
  }
  TclBlock<int32_t> j;
  if (!j.TryResize(static_cast<std::size_t>(n) + 1)) {
    NoteOutOfMemory(options->guard);
    return nullptr;
  }
  std::memset(j.get(), 0, (static_cast<std::size_t>(n) + 1) * sizeof(int32_t));
  GuardedSearch search(budget, n, m, p, e, skipEmpty, j.get(), options->guard);
  if (!search.Run(options, work)) return nullptr;
  return j.release();
}

}  // namespace morvane
