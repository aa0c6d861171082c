// Scoring of the candidates of the longest chains and the choice of the final one.
//
// Scoring a candidate x compares the predecessors met by a walk along the peer list of the
// slot below it, from x.previous up to the first peer that does not lie before x on side 2.
// On a short list that walk is cheap and is done as written. A long list (one line against
// many equal ones, long runs of one character) would be walked again for every candidate of
// the slot above, which can take seconds for a few thousand lines; such a list is laid out
// once in an array, and every walk becomes a few queries on two range-minimum trees over it
// that give the same predecessor, tie-breaks included. The list's layout is what makes that
// possible: heads enter at the front and a line's peers follow its head, so side-1 lines
// never rise along a list, every peer met by a walk lies on a side-1 line before x, and only
// the peers of line x.line1 - 1 (at the start of the walk) and those that end on side-2 line
// x.line2 - 1 are charged less than a gap on both sides.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "engine/candidates.h"
#include "package/holders.h"
#include "package/large_block.h"

namespace morvane {

namespace {

// The starting best score and best distance: above any score or distance a real chain has.
constexpr uint32_t kNoScore = 1000000000;
// Cost of a step that skips lines on one side; skipping on both sides costs 2 + 2 - 1.
constexpr int32_t kGapPenalty = 2;
constexpr int32_t kBothGapsRebate = 1;
constexpr int32_t kBothGapsPenalty = 2 * kGapPenalty - kBothGapsRebate;
// Cost of a candidate whose lines are equal only under the ignore options.
constexpr int32_t kInexactPenalty = 5;
// Distance added in the final choice for a peer that is not an exact match.
constexpr uint32_t kInexactDistance = 100;
// The pass ends when more than this many times k candidates wait on the stack: a bound on the
// work of pathological inputs (many equal lines); the stack starts with room for one k more.
constexpr std::size_t kStackLimitFactor = 2;
constexpr std::size_t kStackRoomFactor = 3;
// Places of a long peer list summed up by one leaf of its trees: a leaf is scanned in full,
// so the trees take about a sixteenth of the memory of the list's arrays.
constexpr uint32_t kLeafPlaces = 16;
constexpr uint32_t kNowhere = UINT32_MAX;
// The value of an unscored peer in the trees: above every score.
constexpr int32_t kUnscoredValue = INT32_MAX;

// True when candidate x's lines are equal in their exact text.
inline bool IsExactMatch(const Candidate* x, const LineEntry* p) {
  return x->exactHash == p[x->line1].exactHash;
}

// What a scored predecessor y is worth to a candidate of chain length above 1 when the step
// from y skips lines on one side (kOneGap) or on both (kBothGaps): its score plus that gap's
// penalty, or its score alone when y is an empty line. Unscored peers are worth nothing.
enum Field { kOneGap = 0, kBothGaps = 1 };

inline int32_t Worth(const Candidate* y, Field field) {
  if (y->score == 0) return kUnscoredValue;
  if (y->exactHash == 0) return y->score;
  return y->score + (field == kOneGap ? kGapPenalty : kBothGapsPenalty);
}

// What the trees read of the candidate at one place of a long list, kept beside the list so
// that scanning a leaf reads consecutive bytes instead of candidates anywhere in the blocks.
struct PlaceData {
  int32_t worth[2];  // Worth in each field, updated when the candidate is scored
  uint32_t line1;
  uint32_t line2;
};

// One leaf or inner node of a PeerTree: the least worth of each field and the highest side-2
// line of the places below it.
struct PeerNode {
  int32_t least[2];
  uint32_t highestLine2;
};

// A tree over an ordering of the places of a long peer list: order[t] (or t itself when order
// is null) is the place of the t-th entry, places[] the candidates. Leaves sum up kLeafPlaces
// entries each; the worths change as peers get scored (Update), side-2 lines never.
class PeerTree {
 public:
  // False when memory for the nodes runs out.
  bool Build(Candidate* const* places, const PlaceData* data, const uint64_t* order,
             uint32_t count) {
    places_ = places;
    data_ = data;
    order_ = order;
    count_ = count;
    const uint32_t leaves = (count + kLeafPlaces - 1) / kLeafPlaces;
    width_ = 1;
    while (width_ < leaves) width_ *= 2;
    if (!nodes_.TryResize(2 * static_cast<std::size_t>(width_))) return false;
    for (uint32_t leaf = 0; leaf < width_; ++leaf) nodes_[width_ + leaf] = SumLeaf(leaf);
    for (uint32_t node = width_ - 1; node >= 1; --node) Join(node);
    return true;
  }

  uint32_t PlaceOf(uint32_t t) const {
    return order_ == nullptr ? t : static_cast<uint32_t>(order_[t]);
  }
  Candidate* At(uint32_t t) const { return places_[PlaceOf(t)]; }
  const PlaceData& DataAt(uint32_t t) const { return data_[PlaceOf(t)]; }

  // Entry t's worth changed.
  void Update(uint32_t t) {
    uint32_t node = width_ + t / kLeafPlaces;
    nodes_[node] = SumLeaf(node - width_);
    for (node /= 2; node >= 1; node /= 2) Join(node);
  }

  // The least worth in field over entries [from, to).
  int32_t Least(Field field, uint32_t from, uint32_t to) const {
    int32_t least = kUnscoredValue;
    while (from < to && from % kLeafPlaces != 0) least = Min(least, DataAt(from++).worth[field]);
    while (from < to && to % kLeafPlaces != 0) least = Min(least, DataAt(--to).worth[field]);
    if (from < to) {
      // Whole leaves from / kLeafPlaces .. to / kLeafPlaces - 1, bottom up.
      for (uint32_t lo = width_ + from / kLeafPlaces, hi = width_ + to / kLeafPlaces; lo < hi;
           lo /= 2, hi /= 2) {
        if (lo & 1) least = Min(least, nodes_[lo++].least[field]);
        if (hi & 1) least = Min(least, nodes_[--hi].least[field]);
      }
    }
    return least;
  }

  // The first entry of [from, to) whose worth in field is at most bound, or kNowhere.
  uint32_t FirstAtMost(Field field, uint32_t from, uint32_t to, int32_t bound) const {
    return Find(
        from, to, false, [&](const PeerNode& node) { return node.least[field] <= bound; },
        [&](uint32_t t) { return DataAt(t).worth[field] <= bound; });
  }

  // The last entry of [from, to) whose worth in field is at most bound, or kNowhere.
  uint32_t LastAtMost(Field field, uint32_t from, uint32_t to, int32_t bound) const {
    return Find(
        from, to, true, [&](const PeerNode& node) { return node.least[field] <= bound; },
        [&](uint32_t t) { return DataAt(t).worth[field] <= bound; });
  }

  // The first entry from from on whose side-2 line is at least line2, or count when none is.
  uint32_t FirstLine2AtLeast(uint32_t from, uint32_t line2) const {
    const uint32_t t = Find(
        from, count_, false, [&](const PeerNode& node) { return node.highestLine2 >= line2; },
        [&](uint32_t u) { return DataAt(u).line2 >= line2; });
    return t == kNowhere ? count_ : t;
  }

 private:
  static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

  PeerNode SumLeaf(uint32_t leaf) const {
    PeerNode sum{{kUnscoredValue, kUnscoredValue}, 0};
    const uint32_t first = leaf * kLeafPlaces;
    const uint32_t end = first + kLeafPlaces < count_ ? first + kLeafPlaces : count_;
    for (uint32_t t = first; t < end; ++t) {
      const PlaceData& y = DataAt(t);
      sum.least[kOneGap] = Min(sum.least[kOneGap], y.worth[kOneGap]);
      sum.least[kBothGaps] = Min(sum.least[kBothGaps], y.worth[kBothGaps]);
      if (y.line2 > sum.highestLine2) sum.highestLine2 = y.line2;
    }
    return sum;
  }

  void Join(uint32_t node) {
    const PeerNode& a = nodes_[2 * node];
    const PeerNode& b = nodes_[2 * node + 1];
    nodes_[node] = PeerNode{{Min(a.least[0], b.least[0]), Min(a.least[1], b.least[1])},
                            a.highestLine2 > b.highestLine2 ? a.highestLine2 : b.highestLine2};
  }

  // The first (or, with fromEnd, the last) entry of [from, to) that passes entryPasses; a
  // leaf is entered only when its node passes nodeMayHold, which holds whenever one of its
  // entries passes.
  template <typename NodeTest, typename EntryTest>
  uint32_t Find(uint32_t from, uint32_t to, bool fromEnd, NodeTest nodeMayHold,
                EntryTest entryPasses) const {
    if (from >= to) return kNowhere;
    const uint32_t firstLeaf = from / kLeafPlaces;
    const uint32_t lastLeaf = (to - 1) / kLeafPlaces;
    auto scanLeaf = [&](uint32_t leaf) {
      const uint32_t lo = leaf * kLeafPlaces > from ? leaf * kLeafPlaces : from;
      const uint32_t hi = leaf * kLeafPlaces + kLeafPlaces < to ? leaf * kLeafPlaces + kLeafPlaces
                                                                : to;
      if (fromEnd) {
        for (uint32_t t = hi; t > lo; --t) {
          if (entryPasses(t - 1)) return t - 1;
        }
      } else {
        for (uint32_t t = lo; t < hi; ++t) {
          if (entryPasses(t)) return t;
        }
      }
      return kNowhere;
    };
    const uint32_t outer1 = fromEnd ? lastLeaf : firstLeaf;
    const uint32_t outer2 = fromEnd ? firstLeaf : lastLeaf;
    uint32_t t = scanLeaf(outer1);
    if (t != kNowhere || firstLeaf == lastLeaf) return t;
    if (lastLeaf - firstLeaf > 1) {
      const uint32_t leaf = FindLeaf(1, 0, width_, firstLeaf + 1, lastLeaf, fromEnd, nodeMayHold);
      if (leaf != kNowhere) return scanLeaf(leaf);
    }
    return scanLeaf(outer2);
  }

  // The first (or last) leaf of [lo, hi) under node (covering leaves [nodeLo, nodeHi)) whose
  // node passes nodeMayHold, or kNowhere. A leaf's node passes only when one of its entries
  // does, so the leaf found holds the entry sought.
  template <typename NodeTest>
  uint32_t FindLeaf(uint32_t node, uint32_t nodeLo, uint32_t nodeHi, uint32_t lo, uint32_t hi,
                    bool fromEnd, NodeTest& nodeMayHold) const {
    if (nodeHi <= lo || hi <= nodeLo || !nodeMayHold(nodes_[node])) return kNowhere;
    if (nodeHi - nodeLo == 1) return nodeLo;
    const uint32_t mid = nodeLo + (nodeHi - nodeLo) / 2;
    uint32_t leaf;
    if (fromEnd) {
      leaf = FindLeaf(2 * node + 1, mid, nodeHi, lo, hi, fromEnd, nodeMayHold);
      if (leaf == kNowhere) leaf = FindLeaf(2 * node, nodeLo, mid, lo, hi, fromEnd, nodeMayHold);
    } else {
      leaf = FindLeaf(2 * node, nodeLo, mid, lo, hi, fromEnd, nodeMayHold);
      if (leaf == kNowhere) leaf = FindLeaf(2 * node + 1, mid, nodeHi, lo, hi, fromEnd, nodeMayHold);
    }
    return leaf;
  }

  Candidate* const* places_ = nullptr;
  const PlaceData* data_ = nullptr;
  const uint64_t* order_ = nullptr;
  uint32_t count_ = 0;
  uint32_t width_ = 1;
  LargeBlock<PeerNode> nodes_;
};

// A long peer list laid out for scoring: its candidates by place (each candidate's place is
// kept in its continuesRun field, which only the search uses), the places ordered by side-2
// line, a tree over each order, and the next unscored place after every place.
class LongPeerList {
 public:
  enum class Layout { kDone, kUnordered, kNoMemory };

  // Lays out the list of count candidates from head. kUnordered when side-1 lines rise
  // somewhere along it, which the trees cannot answer for.
  Layout Build(Candidate* head, uint32_t count) {
    count_ = count;
    LargeBlock<uint64_t> scratch;
    if (!places_.TryResize(count) || !data_.TryResize(count) || !byLine2_.TryResize(count) ||
        !rankOf_.TryResize(count) ||
        !nextUnscored_.TryResize(static_cast<std::size_t>(count) + 1) ||
        !scratch.TryResize(count)) {
      return Layout::kNoMemory;
    }
    uint32_t place = 0;
    for (Candidate* c = head; c != nullptr && place < count; c = c->nextPeer, ++place) {
      if (place > 0 && c->line1 > places_[place - 1]->line1) return Layout::kUnordered;
      places_[place] = c;
      data_[place] = PlaceData{{Worth(c, kOneGap), Worth(c, kBothGaps)}, c->line1, c->line2};
      c->continuesRun = place;
      byLine2_[place] = (static_cast<uint64_t>(c->line2) << 32) | place;
      nextUnscored_[place] = c->score == 0 ? place : place + 1;
    }
    nextUnscored_[count] = count;
    SortKeys(byLine2_.get(), scratch.get(), count);
    for (uint32_t rank = 0; rank < count; ++rank) {
      rankOf_[static_cast<uint32_t>(byLine2_[rank])] = rank;
    }
    if (!byPlace_.Build(places_.get(), data_.get(), nullptr, count) ||
        !bySide2_.Build(places_.get(), data_.get(), byLine2_.get(), count)) {
      return Layout::kNoMemory;
    }
    return Layout::kDone;
  }

  uint32_t Count() const { return count_; }
  Candidate* At(uint32_t place) const { return places_[place]; }
  uint32_t Line1At(uint32_t place) const { return data_[place].line1; }
  const PeerTree& ByPlace() const { return byPlace_; }
  const PeerTree& BySide2() const { return bySide2_; }

  // The first unscored place from place on, or Count().
  uint32_t NextUnscored(uint32_t place) {
    uint32_t root = place;
    while (nextUnscored_[root] != root) root = nextUnscored_[root];
    while (nextUnscored_[place] != root) {
      const uint32_t next = nextUnscored_[place];
      nextUnscored_[place] = root;
      place = next;
    }
    return root;
  }

  // Candidate c of this list has just been scored.
  void Scored(const Candidate* c) {
    const uint32_t place = c->continuesRun;
    nextUnscored_[place] = place + 1;
    data_[place].worth[kOneGap] = Worth(c, kOneGap);
    data_[place].worth[kBothGaps] = Worth(c, kBothGaps);
    byPlace_.Update(place);
    bySide2_.Update(rankOf_[place]);
  }

  // The ranks (entries of BySide2) of the places in [from, to) that end on side-2 line line2.
  void RanksOf(uint32_t line2, uint32_t from, uint32_t to, uint32_t* lo, uint32_t* hi) const {
    *lo = LowerBound((static_cast<uint64_t>(line2) << 32) | from);
    *hi = LowerBound((static_cast<uint64_t>(line2) << 32) | to);
  }

 private:
  uint32_t LowerBound(uint64_t key) const {
    uint32_t lo = 0;
    uint32_t hi = count_;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (byLine2_[mid] < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // Sorts keys ascending. The keys are distinct (each holds its place), so any sort gives the
  // order a stable sort on the side-2 line would give. Short lists take std::sort; longer ones
  // a radix sort on the side-2 line (the upper half), one pass per byte that the lines use.
  // The bound was measured on diffStrings2 of two 1,000-character lines, whose lists of 65 to
  // 200 peers spent more on the four 256-entry count tables than on the keys.
  static void SortKeys(uint64_t* keys, uint64_t* scratch, uint32_t count) {
    if (count <= kSortedByComparison) {
      std::sort(keys, keys + count);
      return;
    }
    uint64_t highest = 0;
    for (uint32_t t = 0; t < count; ++t) highest |= keys[t];
    uint64_t* from = keys;
    uint64_t* to = scratch;
    for (int shift = 32; shift < 64 && (highest >> shift) != 0; shift += 8) {
      uint32_t counts[257] = {};
      for (uint32_t t = 0; t < count; ++t) ++counts[((from[t] >> shift) & 0xff) + 1];
      for (int d = 0; d < 256; ++d) counts[d + 1] += counts[d];
      for (uint32_t t = 0; t < count; ++t) to[counts[(from[t] >> shift) & 0xff]++] = from[t];
      std::swap(from, to);
    }
    if (from != keys) std::memcpy(keys, from, count * sizeof(uint64_t));
  }
  static constexpr uint32_t kSortedByComparison = 1024;

  uint32_t count_ = 0;
  LargeBlock<Candidate*> places_;
  LargeBlock<PlaceData> data_;
  LargeBlock<uint64_t> byLine2_;  // side-2 line << 32 | place, ascending
  LargeBlock<uint32_t> rankOf_;   // place -> its entry in byLine2_
  LargeBlock<uint32_t> nextUnscored_;
  PeerTree byPlace_;
  PeerTree bySide2_;
};

// The long peer lists of one scoring pass, laid out when first walked. A slot's list counts as
// long when it holds more than shortList candidates.
class PeerLists {
 public:
  PeerLists(Candidate** kv, const uint32_t* peers, uint32_t k, uint32_t shortList,
            CallGuard* guard)
      : kv_(kv), peers_(peers), k_(k), shortList_(shortList), guard_(guard) {}

  // False when memory runs out.
  bool Reserve() {
    if (!state_.TryResize(static_cast<std::size_t>(k_) + 1)) return false;
    for (uint32_t s = 0; s <= k_; ++s) state_[s] = kUnknown;
    return true;
  }
  ~PeerLists() {
    if (!long_) return;
    for (uint32_t s = 0; s <= k_; ++s) {
      if (long_[s] != nullptr) {
        long_[s]->~LongPeerList();
        Tcl_Free(reinterpret_cast<char*>(long_[s]));
      }
    }
  }
  PeerLists(const PeerLists&) = delete;
  PeerLists& operator=(const PeerLists&) = delete;

  // The laid-out list of slot s in *list, or null when it is short (walked as it is). The
  // list of slot 0 holds the start candidate alone. False when the guard stopped the call or
  // memory ran out.
  bool Long(uint32_t s, LongPeerList** list) {
    *list = state_[s] == kLong ? long_[s] : nullptr;
    if (state_[s] != kUnknown) return true;
    // Every candidate of chain length s is in the list of slot s, and only those.
    const uint32_t count = peers_[s];
    if (s == 0 || count <= shortList_) {
      state_[s] = kShort;
      return true;
    }
    if (ShouldStop(guard_, count)) return false;
    if (!long_) {
      if (!long_.TryResize(static_cast<std::size_t>(k_) + 1)) return OutOfMemory();
      for (uint32_t t = 0; t <= k_; ++t) long_[t] = nullptr;
    }
    void* room = Tcl_AttemptAlloc(static_cast<unsigned int>(sizeof(LongPeerList)));
    if (room == nullptr) return OutOfMemory();
    long_[s] = new (room) LongPeerList();
    const LongPeerList::Layout layout = long_[s]->Build(kv_[s], count);
    if (layout != LongPeerList::Layout::kDone) {
      long_[s]->~LongPeerList();
      Tcl_Free(reinterpret_cast<char*>(long_[s]));
      long_[s] = nullptr;
      if (layout == LongPeerList::Layout::kNoMemory) return OutOfMemory();
      // Not in the order the search leaves (it always is): walked as it is.
      state_[s] = kShort;
      return true;
    }
    state_[s] = kLong;
    *list = long_[s];
    return true;
  }

  bool OutOfMemory() {
    NoteOutOfMemory(guard_);
    return false;
  }

  // Candidate c has just been scored: its list's trees learn its worth.
  void Scored(const Candidate* c) {
    const uint32_t s = c->chainLength;
    if (state_[s] == kLong) long_[s]->Scored(c);
  }

 private:
  enum : uint8_t { kUnknown, kShort, kLong };
  Candidate** const kv_;
  const uint32_t* const peers_;
  const uint32_t k_;
  const uint32_t shortList_;
  CallGuard* const guard_;
  LargeBlock<uint8_t> state_;
  LargeBlock<LongPeerList*> long_;
};

// Pushes the unscored predecessors that the walk for x meets and counts them in *pushed;
// false when memory for the stack runs out.
bool PushUnscored(Candidate* x, LongPeerList* list, LargeStack<Candidate*>* stack, std::size_t* pushed) {
  *pushed = 0;
  if (list == nullptr) {
    for (Candidate* y = x->previous; y != nullptr && y->line2 < x->line2; y = y->nextPeer) {
      if (y->score == 0) {
        if (!stack->Push(y)) return false;
        ++*pushed;
      }
    }
    return true;
  }
  const uint32_t end = list->ByPlace().FirstLine2AtLeast(x->previous->continuesRun, x->line2);
  for (uint32_t place = list->NextUnscored(x->previous->continuesRun); place < end;
       place = list->NextUnscored(place + 1)) {
    if (!stack->Push(list->At(place))) return false;
    ++*pushed;
  }
  return true;
}

// The best predecessor of x by walking its list: the lowest score plus gap penalty, the first
// met on ties unless a later one ends on the same side-2 line as the best so far.
Candidate* WalkForBest(const Candidate* x, uint32_t* bestScore) {
  Candidate* best = x->previous;
  *bestScore = kNoScore;
  for (Candidate* y = x->previous; y != nullptr && y->line2 < x->line2; y = y->nextPeer) {
    int32_t v = y->score;
    if (x->chainLength > 1 && y->exactHash != 0) {
      const uint32_t g2 = x->line2 - y->line2;
      const uint32_t g1 = x->line1 - y->line1;
      if (g2 > 1) v += kGapPenalty;
      if (g1 > 1) v += kGapPenalty;
      if (g1 > 1 && g2 > 1) v -= kBothGapsRebate;
    }
    const auto score = static_cast<uint32_t>(v);
    if (score < *bestScore || (score == *bestScore && y->line2 == best->line2)) {
      best = y;
      *bestScore = score;
    }
  }
  return best;
}

// The same predecessor as WalkForBest, from the trees of x's long list (chain length of x
// above 1, every peer of the walk scored). The walk covers places [from, end); the peers of
// side-1 line x.line1 - 1 come first, [from, split), and skip no side-1 line; all others skip
// side-1 lines. Besides, the peers that end on side-2 line x.line2 - 1 skip no side-2 line.
Candidate* QueryForBest(const Candidate* x, const LongPeerList& list, uint32_t* bestScore) {
  const PeerTree& byPlace = list.ByPlace();
  const PeerTree& bySide2 = list.BySide2();
  const uint32_t from = x->previous->continuesRun;
  const uint32_t end = byPlace.FirstLine2AtLeast(from, x->line2);
  const uint32_t line1 = x->line1 - 1;
  // Side-1 lines do not rise along the list, so the peers of line1 from from on end where the
  // first lower line begins.
  uint32_t split = from;
  if (list.Line1At(from) == line1) {
    uint32_t hi = end;
    while (split + 1 < hi) {
      const uint32_t mid = split + (hi - split) / 2;
      if (list.Line1At(mid) == line1) {
        split = mid;
      } else {
        hi = mid;
      }
    }
    split = split + 1;
  }
  // The peer of line1 ending just before x on side 2 (at most one), and the ranks of the
  // later peers ending there.
  const uint32_t adjacentLine2 = x->line2 - 1;
  uint32_t nearLo = 0;
  uint32_t nearHi = 0;
  list.RanksOf(adjacentLine2, from, split, &nearLo, &nearHi);
  const Candidate* diagonal = nearLo < nearHi ? bySide2.At(nearLo) : nullptr;
  uint32_t sideLo = 0;
  uint32_t sideHi = 0;
  list.RanksOf(adjacentLine2, split, end, &sideLo, &sideHi);

  int32_t least = byPlace.Least(kOneGap, from, split);
  if (diagonal != nullptr && diagonal->score < least) least = diagonal->score;
  const int32_t bothGaps = byPlace.Least(kBothGaps, split, end);
  if (bothGaps < least) least = bothGaps;
  const int32_t side2Adjacent = bySide2.Least(kOneGap, sideLo, sideHi);
  if (side2Adjacent < least) least = side2Adjacent;

  // The first place whose worth is the least.
  uint32_t first = byPlace.FirstAtMost(kOneGap, from, split, least);
  if (diagonal != nullptr && diagonal->score == least && diagonal->continuesRun < first) {
    first = diagonal->continuesRun;
  }
  if (first == kNowhere) {
    first = byPlace.FirstAtMost(kBothGaps, split, end, least);
    const uint32_t rank = bySide2.FirstAtMost(kOneGap, sideLo, sideHi, least);
    if (rank != kNowhere && bySide2.At(rank)->continuesRun < first) {
      first = bySide2.At(rank)->continuesRun;
    }
  }

  // The last place of the same side-2 line and the same worth: among the later peers first,
  // then the one peer of line1 on that side-2 line.
  const uint32_t line2 = list.At(first)->line2;
  Candidate* best = nullptr;
  uint32_t lo = 0;
  uint32_t hi = 0;
  list.RanksOf(line2, split, end, &lo, &hi);
  const uint32_t rank =
      bySide2.LastAtMost(line2 == adjacentLine2 ? kOneGap : kBothGaps, lo, hi, least);
  if (rank != kNowhere) {
    best = bySide2.At(rank);
  } else {
    list.RanksOf(line2, from, split, &lo, &hi);
    best = bySide2.At(lo);
  }
  *bestScore = static_cast<uint32_t>(least);
  return best;
}

}  // namespace

// Gives every candidate reachable from the peers of kv[k] a score (lower is better: gaps and
// inexact matches cost) and re-links it to its best predecessor, depth first with an explicit
// stack. Sets the start candidate's score to 1. A pass that ends at the stack limit leaves the
// rest unscored, as the rules say, and reports it only in its outcome.
ScoringOutcome ScoreCandidates(uint32_t k, Candidate** kv, const uint32_t* peers,
                               const LineEntry* p, CallGuard* guard, uint32_t shortList) {
  kv[0]->score = 1;
  if (k == 0) return ScoringOutcome::kComplete;
  const std::size_t limit = kStackLimitFactor * k;
  // Grows when a push finds it full, so every limit test sees the count the rules give.
  LargeStack<Candidate*> stack;
  if (!stack.Reserve(kStackRoomFactor * k)) return ScoringOutcome::kStopped;
  for (Candidate* c = kv[k]; c != nullptr; c = c->nextPeer) {
    if (!stack.Push(c)) return ScoringOutcome::kStopped;
  }
  PeerLists lists(kv, peers, k, shortList, guard);
  if (!lists.Reserve()) return ScoringOutcome::kStopped;

  std::size_t steps = 0;  // candidates pushed since the last poll
  while (stack.Count() > 0) {
    if (ShouldStop(guard, static_cast<uint32_t>(steps < UINT32_MAX ? steps + 1 : UINT32_MAX))) {
      return ScoringOutcome::kStopped;
    }
    steps = 0;
    Candidate* x = stack.Top();
    if (x->score != 0) {
      stack.Pop();
      continue;
    }
    LongPeerList* list = nullptr;
    if (!lists.Long(x->chainLength - 1, &list)) return ScoringOutcome::kStopped;
    std::size_t pushed = 0;
    if (!PushUnscored(x, list, &stack, &pushed)) return ScoringOutcome::kStopped;
    steps = pushed;
    if (pushed > 0) {
      if (stack.Count() > limit) return ScoringOutcome::kStackLimit;
      continue;
    }

    uint32_t bestScore = 0;
    Candidate* best =
        list == nullptr ? WalkForBest(x, &bestScore) : QueryForBest(x, *list, &bestScore);
    x->score = static_cast<int32_t>(bestScore) + (IsExactMatch(x, p) ? 0 : kInexactPenalty);
    x->previous = best;
    lists.Scored(x);
    stack.Pop();
    if (stack.Count() > limit) return ScoringOutcome::kStackLimit;
  }
  return ScoringOutcome::kComplete;
}

// The peer of kv[k] with the lowest score, ties broken by the smaller distance from the
// diagonal through the start or the one through the end of both sides (inexact peers count
// 100 farther), further ties by nearness to the head. kv[k] itself when it has no peer.
Candidate* ChooseFinalCandidate(Candidate** kv, uint32_t k, uint32_t n, uint32_t m,
                                const LineEntry* p) {
  Candidate* best = kv[k];
  if (best->nextPeer == nullptr) return best;
  uint32_t bestScore = kNoScore;
  uint32_t bestDist = kNoScore;
  for (Candidate* x = kv[k]; x != nullptr; x = x->nextPeer) {
    const int64_t fromStart = static_cast<int32_t>(x->line1 - x->line2);
    const int64_t fromEnd = static_cast<int32_t>((n - x->line1) - (m - x->line2));
    const int64_t a = fromStart < 0 ? -fromStart : fromStart;
    const int64_t b = fromEnd < 0 ? -fromEnd : fromEnd;
    auto dist = static_cast<uint32_t>(a < b ? a : b);
    if (!IsExactMatch(x, p)) dist += kInexactDistance;
    const auto score = static_cast<uint32_t>(x->score);
    if (score < bestScore || (score == bestScore && dist < bestDist)) {
      best = x;
      bestScore = score;
      bestDist = dist;
    }
  }
  return best;
}

}  // namespace morvane
