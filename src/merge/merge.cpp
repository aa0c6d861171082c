// From the lines of the three inputs to the result list: the two matchings base-to-side by
// the line engine, each matched pair confirmed by a full comparison, then the merge stage.
#include <atomic>

#include "engine/engine.h"
#include "lines/lines.h"
#include "merge/merge.h"
#include "merge/regions.h"
#include "package/large_block.h"
#include "package/positions.h"
#include "package/tcl_room.h"
#include "package/worker_thread.h"
#include "placement/placement.h"

namespace morvane {

namespace {

// What the line comparisons of the merge stage need: the three inputs and the flags.
struct ComparisonContext {
  const MergeLines* inputs;
  uint32_t ignoreFlags;
};

bool LinesEqual(const MergeLine& line1, const MergeLine& line2, uint32_t ignoreFlags) {
  return CompareTexts(line1.text, line1.length, line2.text, line2.length, ignoreFlags) == 0;
}

// The input that holds the first and the second line of each kind of pair.
constexpr MergeInput kFirstOf[] = {kBaseInput, kBaseInput, kInput1, kBaseInput, kInput1, kInput2};
constexpr MergeInput kSecondOf[] = {kInput1, kInput2, kInput2, kBaseInput, kInput1, kInput2};

bool CompareInputLines(void* context, LinePair pair, uint32_t first, uint32_t second) {
  const auto* comparison = static_cast<const ComparisonContext*>(context);
  const auto kind = static_cast<int>(pair);
  return LinesEqual(comparison->inputs[kFirstOf[kind]].lines[first],
                    comparison->inputs[kSecondOf[kind]].lines[second], comparison->ignoreFlags);
}

// The base and one side as the readable placement reads them.
struct MergePlacementLines {
  const MergeLines* inputs[2];  // the base, then the side
  const CompareOptions* options;

  static const char* Text(void* context, int input, uint32_t line, std::size_t* length) {
    const MergeLine& text = static_cast<MergePlacementLines*>(context)->inputs[input]->lines[line - 1];
    *length = text.length;
    return text.text;
  }
  static bool Equal(void* context, uint32_t line1, uint32_t line2) {
    const auto* pair = static_cast<MergePlacementLines*>(context);
    return LinesEqual(pair->inputs[0]->lines[line1 - 1], pair->inputs[1]->lines[line2 - 1],
                      pair->options->ignoreFlags);
  }
  static bool Stop(void* context) {
    return static_cast<MergePlacementLines*>(context)->options->guard->Poll();
  }
};

// Places the change groups of the J vector match readably (see placement/placement.h); false,
// with the reason noted in the guard, when the call must stop or memory ran out.
bool PlaceMergeMatching(const MergeLines& base, const MergeLines& side,
                        const CompareOptions* options, int32_t* match) {
  MergePlacementLines pair{{&base, &side}, options};
  PlacementLines lines{&pair, MergePlacementLines::Text, MergePlacementLines::Equal,
                       MergePlacementLines::Stop};
  PlacementOutcome placed = PlaceReadably(base.count, side.count, match, lines, nullptr, 0);
  if (placed == PlacementOutcome::kOutOfMemory) options->guard->NoteOutOfMemory();
  return placed == PlacementOutcome::kPlaced;
}

// Sets *j to the J vector of the base (side 1 of the engine) against side, with every matched
// pair confirmed and its change groups placed by CompactMatching: base.count + 1 entries.
// Returns false, with the reason noted in the guard, when the call was stopped or memory ran
// out.
bool MatchBaseWith(const MergeLines& base, const MergeLines& side, LinePair sideSelf,
                   const LineEquality& equal, const CompareOptions* options,
                   TclBlock<int32_t>* j) {
  CallGuard* guard = options->guard;
  uint32_t n = base.count;
  uint32_t m = side.count;
  if (n == 0 || m == 0) {
    if (!j->TryResize(std::size_t{n} + 1)) {
      guard->NoteOutOfMemory();
      return false;
    }
    for (uint32_t k = 0; k <= n; ++k) (*j)[k] = 0;
    return true;
  }
  LargeBlock<LineEntry> v;
  LargeBlock<LineEntry> p;
  if (!v.TryResize(std::size_t{m} + 1) || !p.TryResize(std::size_t{n} + 1)) {
    guard->NoteOutOfMemory();
    return false;
  }
  for (uint32_t k = 1; k <= m; ++k) {
    v[k].serial = k;
    v[k].hash = side.lines[k - 1].hash;
    v[k].exactHash = side.lines[k - 1].exactHash;
  }
  SortLineEntries(v.get(), m);
  LargeBlock<ClassEntry> e;
  const bool built = BuildClassTable(v.get(), m, &e);
  v.reset();
  if (!built) {
    guard->NoteOutOfMemory();
    return false;
  }
  for (uint32_t k = 1; k <= n; ++k) {
    p[k].serial = 0;
    p[k].hash = base.lines[k - 1].hash;
    p[k].exactHash = base.lines[k - 1].exactHash;
  }
  FindLineClasses(e.get(), m, p.get(), n);
  *j = TclBlock<int32_t>::Adopt(BuildJVector(n, m, p.get(), e.get(), options));
  if (!*j) return false;
  p.reset();
  e.reset();
  int32_t* match = j->get();
  for (uint32_t k = 1; k <= n; ++k) {
    if (guard->Poll()) return false;
    if (match[k] != 0 &&
        !LinesEqual(base.lines[k - 1], side.lines[match[k] - 1], options->ignoreFlags)) {
      match[k] = 0;
    }
  }
  if (options->placement == kPlacementReadable) return PlaceMergeMatching(base, side, options, match);
  return CompactMatching(n, m, match, equal, sideSelf, guard);
}

// Inputs from this many lines on (base and side together) have their second matching made on
// a thread of its own while the calling thread makes the first: each matching of two files of
// 100,000 lines takes some 30 ms, against some 0.1 ms to start and join a thread.
constexpr uint64_t kThreadedMatchingLines = 20000;

// The matching of the base with side 2 on a thread of its own. The thread has a guard of its
// own, without an interpreter, that stops when the call's guard stops (Wait tells it) or when
// memory runs out. Whatever way the call ends, the destructor tells the thread to stop and
// joins it.
class MatchingThread {
 public:
  MatchingThread(const MergeLines& base, const MergeLines& side, const LineEquality& equal,
                 const CompareOptions* options)
      : base_(base), side_(side), equal_(equal) {
    options_.ignoreFlags = options->ignoreFlags;
    options_.skipEmpty = options->skipEmpty;
    options_.placement = options->placement;
    options_.search = options->search;
    options_.guard = &guard_;
    guard_.FollowStopRequest(thread_.stop_flag());
  }

  // Starts the thread; false when Tcl cannot create one.
  bool Start() { return thread_.Start(Match, this); }

  // Waits for the thread's end, asking guard meanwhile whether the call must stop. Returns
  // true with the J vector in *match, or false with the reason noted in guard.
  bool Wait(CallGuard* guard, TclBlock<int32_t>* match) {
    if (!thread_.Wait(guard)) return false;
    if (!matched_) {
      guard->NoteOutOfMemory();
      return false;
    }
    *match = std::move(match_);
    return true;
  }

 private:
  static void Match(void* data, const std::atomic<bool>& /*stop*/) {
    auto* self = static_cast<MatchingThread*>(data);
    self->matched_ = MatchBaseWith(self->base_, self->side_, LinePair::kSide2Side2,
                                   self->equal_, &self->options_, &self->match_);
  }

  const MergeLines& base_;
  const MergeLines& side_;
  LineEquality equal_;
  CompareOptions options_;
  CallGuard guard_{nullptr};
  bool matched_ = false;
  TclBlock<int32_t> match_;
  // Last, so that it is destroyed, and the thread joined, before what the thread uses.
  WorkerThread thread_;
};

// Sets *match1 and *match2 to the matchings of the base with each side, the second on a
// thread of its own for large inputs. Returns false, with the reason noted in the guard, when
// the call was stopped or memory ran out.
bool MatchBothSides(const MergeLines inputs[kMergeInputs], const LineEquality& equal,
                    const CompareOptions* options, TclBlock<int32_t>* match1,
                    TclBlock<int32_t>* match2) {
  const MergeLines& base = inputs[kBaseInput];
  if (uint64_t{base.count} + inputs[kInput2].count >= kThreadedMatchingLines) {
    MatchingThread thread(base, inputs[kInput2], equal, options);
    if (thread.Start()) {
      if (!MatchBaseWith(base, inputs[kInput1], LinePair::kSide1Side1, equal, options,
                         match1)) {
        return false;
      }
      return thread.Wait(options->guard, match2);
    }
  }
  return MatchBaseWith(base, inputs[kInput1], LinePair::kSide1Side1, equal, options, match1) &&
         MatchBaseWith(base, inputs[kInput2], LinePair::kSide2Side2, equal, options, match2);
}

// The words of the region kinds, in the order of RegionKind.
constexpr const char* kKindWords[] = {"same", "left", "right", "both", "conflict"};

}  // namespace

int MergeInputs(const MergeLines inputs[kMergeInputs], const CompareOptions* options,
                const char* subject, RegionList* regions) {
  CallGuard* guard = options->guard;
  ComparisonContext comparison{inputs, options->ignoreFlags};
  const LineEquality equal{CompareInputLines, &comparison};
  TclBlock<int32_t> match1;
  TclBlock<int32_t> match2;
  if (!MatchBothSides(inputs, equal, options, &match1, &match2) ||
      !BuildMergeRegions({inputs[kBaseInput].count, inputs[kInput1].count,
                          inputs[kInput2].count, match1.get(), match2.get()},
                         equal, regions, guard)) {
    return guard->Fail(subject);
  }
  return TCL_OK;
}

Tcl_Obj* BuildMergeResult(Tcl_Interp* /*interp*/, const RegionList& regions,
                          int32_t positionBase, CallGuard* guard, const char* subject) {
  // A region: six integers and its list of seven, in a slot of the outer list; the five
  // kind words are shared.
  const std::size_t regionBytes = 6 * kIntegerObjBytes + ListObjBytes(7) + sizeof(Tcl_Obj*);
  TclBlock<Tcl_Obj*> slots;
  if (!slots.TryResize(regions.count) ||
      !HasRoomFor(ResultRoom(regions.count * regionBytes + ListObjBytes(regions.count) +
                             5 * StringObjBytes(8)))) {
    guard->NoteOutOfMemory();
    guard->Fail(subject);
    return nullptr;
  }
  ObjRef kinds[5];
  for (int k = 0; k < 5; ++k) kinds[k].reset(Tcl_NewStringObj(kKindWords[k], -1));
  for (uint32_t r = 0; r < regions.count; ++r) {
    const MergeRegion& region = regions.regions[r];
    Tcl_Obj* words[7] = {
        kinds[static_cast<int>(region.kind)].get(),
        NewPositionObj(region.baseStart, positionBase),
        NewCountObj(region.baseCount),
        NewPositionObj(region.start1, positionBase),
        NewCountObj(region.count1),
        NewPositionObj(region.start2, positionBase),
        NewCountObj(region.count2),
    };
    slots[r] = Tcl_NewListObj(7, words);
  }
  return Tcl_NewListObj(static_cast<Tcl_Size>(regions.count), slots.get());
}

}  // namespace morvane
