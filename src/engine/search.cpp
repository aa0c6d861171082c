// The candidate search over the classes of side 2, one side-1 line at a time, and
// BuildJVector, which runs the search, the scoring and the refill (see engine.h).
#include <algorithm>
#include <cstring>

#include "engine/budget.h"
#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/slot_search.h"
#include "package/holders.h"
#include "package/large_block.h"

namespace morvane {

namespace {

// How many lines ahead BuildJVector asks for the class entry of a side-1 line, so that its
// cache miss overlaps the search of the lines before it. Measured on a 1,000,000-line pair of
// distinct lines: 16 beat 4 and 64 by about 15%, and no prefetch by 25%.
constexpr uint32_t kPrefetchLines = 16;

// Searches of at most this many side-1 lines count the candidates they can make before they
// start, so that their first candidate block is no larger than it must be (a 64 KB block
// costs the allocator far more than the search of a small gap).
constexpr uint32_t kSmallSearchLines = 64;

// A line whose class is this large polls the guard inside its own search as well: one line
// against 16 million equal ones would otherwise run for about a second between two polls.
// 65,536 members take some 2-6 ms.
constexpr uint32_t kMembersPerPoll = 65536;

// True when x is an exact match that extends its predecessor's exact match diagonally:
// y = x.previous exists, is not an empty line (exactHash 0), and lies at most one line before
// x on each side. The differences are unsigned, so a predecessor beyond x never passes.
inline bool ContinuesExactRun(const Candidate* x, const LineEntry* p) {
  const Candidate* y = x->previous;
  return y != nullptr && y->exactHash != 0 && x->exactHash == p[x->line1].exactHash &&
         x->line1 - y->line1 <= 1 && x->line2 - y->line2 <= 1;
}

// ContinuesExactRun for a candidate (i, j) of the given exactHash whose predecessor is the head
// of slot t, from what the K vector keeps of that head.
inline bool ContinuesHeadRun(const KVector& kv, uint32_t t, uint32_t i, uint32_t j,
                             uint32_t exactHash, const LineEntry* p) {
  return (kv.headFlags[t] & KVector::kNotEmpty) != 0 && exactHash == p[i].exactHash &&
         i - kv.line1[t] <= 1 && j - kv.line2[t] <= 1;
}

// Makes candidate (i, j) with the given links in slot (its chain length, one more than
// previous's); it counts in the peers of its slot and in the scoring steps. Null when memory
// runs out.
inline Candidate* NewCandidate(CandidateBlock** newest, const KVector& kv, uint32_t slot,
                               uint32_t i, uint32_t j, uint32_t exactHash, Candidate* previous,
                               Candidate* nextPeer) {
  if (*kv.candidatesLeft == 0) return nullptr;
  Candidate* c = MakeCandidate(newest);
  if (c == nullptr) return nullptr;
  --*kv.candidatesLeft;
  const uint32_t peers = ++kv.peers[slot];
  const uint32_t below = slot == 1 ? 1 : kv.peers[slot - 1];
  // This candidate walks the list below; the candidates above now walk one step more, or,
  // when this list has just become long, use the trees instead.
  const uint64_t above = kv.peers[slot + 1];
  *kv.scoringSteps += (below <= kShortPeerList ? below : kLongListSteps) +
                      (peers <= kShortPeerList        ? above
                       : peers == kShortPeerList + 1 ? above * (kLongListSteps - kShortPeerList)
                                                     : 0);
  c->line1 = i;
  c->line2 = j;
  c->score = 0;
  c->exactHash = exactHash;
  c->chainLength = slot;
  c->continuesRun = 0;
  c->previous = previous;
  c->nextPeer = nextPeer;
  return c;
}

// Makes a start or fence candidate: no chain, no links. Null when memory runs out.
Candidate* NewEndCandidate(CandidateBlock** newest, uint32_t line1, uint32_t line2) {
  Candidate* c = MakeCandidate(newest);
  if (c == nullptr) return nullptr;
  *c = Candidate{line1, line2, 0, 0, 0, 0, nullptr, nullptr};
  return c;
}

}  // namespace

// Obtains a new empty block whose older block is older, or null when memory runs out: the
// number of blocks grows with the input.
CandidateBlock* NewCandidateBlock(CandidateBlock* older, uint64_t mostCandidates) {
  if (older == nullptr && mostCandidates < kCandidatesPerBlock) {
    auto* block = reinterpret_cast<CandidateBlock*>(Tcl_AttemptAlloc(static_cast<unsigned int>(
        sizeof(CandidateBlock) + mostCandidates * sizeof(Candidate))));
    if (block == nullptr) return nullptr;
    block->used = 0;
    block->capacity = static_cast<uint32_t>(mostCandidates) & 0x7FFFFFFFu;  // below 1,638
    block->mapped = 0;
    block->older = nullptr;
    return block;
  }
  uint32_t smallBlocks = 0;
  for (const CandidateBlock* b = older; b != nullptr && smallBlocks < kSmallCandidateBlocks;
       b = b->older) {
    if (b->capacity > kCandidatesPerBlock) {
      smallBlocks = kSmallCandidateBlocks;
      break;
    }
    ++smallBlocks;
  }
  CandidateBlock* block = nullptr;
  if (smallBlocks < kSmallCandidateBlocks) {
    block = reinterpret_cast<CandidateBlock*>(
        Tcl_AttemptAlloc(static_cast<unsigned int>(kCandidateBlockBytes)));
    if (block == nullptr) return nullptr;
    block->capacity = kCandidatesPerBlock;
    block->mapped = 0;
  } else {
    bool mapped = false;
    block = static_cast<CandidateBlock*>(AttemptLargeAlloc(kLargeCandidateBlockBytes, &mapped));
    if (block == nullptr) return nullptr;
    block->capacity = static_cast<uint32_t>((kLargeCandidateBlockBytes - sizeof(CandidateBlock)) /
                                            sizeof(Candidate));
    block->mapped = mapped ? 1 : 0;
  }
  block->used = 0;
  block->older = older;
  return block;
}

// Frees the blocks from newest along older.
void FreeCandidateBlocks(CandidateBlock* newest) {
  while (newest != nullptr) {
    CandidateBlock* older = newest->older;
    if (newest->capacity <= kCandidatesPerBlock) {
      Tcl_Free(reinterpret_cast<char*>(newest));
    } else {
      FreeLargeBlock(newest, kLargeCandidateBlockBytes, newest->mapped != 0);
    }
    newest = older;
  }
}

// One search step for side-1 line i over the members p0, p0 + 1, ... of its class. A new head
// is held back as the pending candidate q (for slot r) and stored only when the next head is
// made or the class ends, so the searches of one line see the slots as they were before it.
// The peers of q made by this line follow q directly in its list (every other candidate there
// comes from an earlier line), so the last of them is tracked rather than searched for.
// Returns false, leaving the lists unusable, when memory for a candidate runs out or the
// guard stops the call.
bool MergeLine(CandidateBlock** newest, const KVector& kv, uint32_t* k, uint32_t i,
               const LineEntry* p, const ClassEntry* e, uint32_t p0, const CompareOptions* options,
               uint32_t n) {
  uint32_t floor = 0;
  Candidate* q = kv.heads[0];
  uint32_t r = 0;
  Candidate* lastOfLine = q;  // last candidate of the run of line i that starts at q
  // Slot of the last member found. Members come in ascending j, and stores within the call
  // only lower a slot's line2, so no later member's slot lies below it.
  uint32_t lastSlot = 0;
  // The members the align pairs allow: a member they reject does nothing, so only the stretch
  // of allowed side-2 lines is visited (members come in ascending side-2 line).
  const ClassEntry* begin = e + p0;
  const ClassEntry* end = begin + e[p0].size;
  if (options->alignCount > 0) {
    uint32_t low = 0;
    uint32_t high = 0;
    AllowedSide2Lines(i, options, &low, &high);
    auto lineBefore = [](const ClassEntry& entry, uint32_t line) { return entry.serial < line; };
    auto lineAfter = [](uint32_t line, const ClassEntry& entry) { return line < entry.serial; };
    begin = std::lower_bound(begin, end, low, lineBefore);
    end = std::upper_bound(begin, end, high, lineAfter);
  }
  uint32_t untilPoll = kMembersPerPoll;
  for (const ClassEntry* member = begin; member < end; ++member) {
    if (--untilPoll == 0) {
      untilPoll = kMembersPerPoll;
      if (options->guard != nullptr && options->guard->CheckNow()) return false;
    }
    const ClassEntry& entry = *member;
    const uint32_t j = entry.serial;
    uint32_t s = 0;
    const SlotOutcome outcome =
        FindSlot(kv.line2, floor, lastSlot, kv.slotOfLine2[j], *k, j, &s);
    if (outcome != SlotOutcome::kNone) lastSlot = s;

    if (outcome == SlotOutcome::kBetween && r == s + 1) {
      // A peer of the pending candidate, after the peers this line already made.
      Candidate* c = NewCandidate(newest, kv, r, i, j, entry.exactHash, q->previous,
                                  lastOfLine->nextPeer);
      if (c == nullptr) return false;
      lastOfLine->nextPeer = c;
      lastOfLine = c;
    } else if (outcome == SlotOutcome::kBetween) {
      // A new head for slot s + 1, growing K when s is the longest slot.
      // What the run test asks of y, read before the stores below may change slot s.
      Candidate* y = kv.heads[s];
      const uint32_t yLine1 = kv.line1[s];
      const bool continuesRun = ContinuesHeadRun(kv, s, i, j, entry.exactHash, p);
      Candidate* c = NewCandidate(newest, kv, s + 1, i, j, entry.exactHash, y, nullptr);
      if (c == nullptr) return false;
      if (s == *k) {
        kv.Set(*k + 2, kv.heads[*k + 1]);
        ++*k;
      } else {
        c->nextPeer = kv.heads[s + 1];
      }
      kv.Set(r, q);
      q = c;
      lastOfLine = c;
      r = s + 1;
      c->continuesRun = continuesRun ? 1 : 0;
      const bool runGoesOn = s > 0 && continuesRun &&
                             (y->nextPeer == nullptr || y->nextPeer->line1 < yLine1);
      floor = runGoesOn ? s + 1 : s;
    } else if (outcome == SlotOutcome::kEqual && r == s) {
      // A peer of the pending candidate, linked right after it.
      Candidate* c = NewCandidate(newest, kv, r, i, j, entry.exactHash, q->previous, q->nextPeer);
      if (c == nullptr) return false;
      q->nextPeer = c;
      if (lastOfLine == q) lastOfLine = q->nextPeer;
    } else if (outcome == SlotOutcome::kEqual) {
      // A new head for slot s, unless it would break an exact run or cannot reach length k.
      bool dropped = s + (n - i) < *k;
      if (!dropped && s > 1 && (kv.headFlags[s] & KVector::kContinuesRun) != 0) {
        dropped = !(i - kv.line1[s - 1] <= 1 && j - kv.line2[s - 1] <= 1);
      }
      if (!dropped) {
        // The first peer of slot s - 1 before (i, j) on both sides: most often its head.
        Candidate* y = kv.heads[s - 1];
        const bool fromHead = kv.line1[s - 1] < i && kv.line2[s - 1] < j;
        if (!fromHead) {
          do {
            y = y->nextPeer;
          } while (y != nullptr && !(y->line1 < i && y->line2 < j));
        }
        if (y != nullptr) {
          Candidate* c = NewCandidate(newest, kv, s, i, j, entry.exactHash, y, kv.heads[s]);
          if (c == nullptr) return false;
          c->continuesRun =
              (fromHead ? ContinuesHeadRun(kv, s - 1, i, j, entry.exactHash, p)
                        : ContinuesExactRun(c, p))
                  ? 1
                  : 0;
          kv.Set(r, q);
          q = c;
          lastOfLine = c;
          r = s;
          floor = s;
        }
      }
    }
  }
  kv.Set(r, q);
  return true;
}

namespace {

// A search that would pass its limits: sets *pastLimits and the scoring work counted so far
// (its caller charges that work, spent in vain, to what is left); returns null.
int32_t* PastLimits(uint64_t scoringSteps, EngineStats* stats, bool* pastLimits) {
  *pastLimits = true;
  if (stats != nullptr) stats->scoringWork = scoringSteps / kWalkStepsPerVisit;
  return nullptr;
}

// Runs search, scoring, final choice and (under skipEmpty) the empty-line refill; fills stats
// when it is not null. When limited, the search ends (with *pastLimits set) as soon as its
// visits plus the scoring work its peer lists call for pass allowance, or its candidates pass
// kCandidateLimit. Returns the J vector from Tcl_Alloc, or null when a limit would be passed,
// the guard stopped the call or memory ran out.
int32_t* SearchAndScore(bool limited, uint64_t allowance, uint32_t n, uint32_t m,
                        const LineEntry* p, const ClassEntry* e, const CompareOptions* options,
                        EngineStats* stats, bool* pastLimits) {
  *pastLimits = false;
  CallGuard* guard = options->guard;
  const std::size_t slots = static_cast<std::size_t>(n < m ? n : m) + 2;
  // The slot tables in one block: the searches of the guarded path are mostly of small gaps,
  // and each then asks the allocator once for them instead of five times.
  constexpr std::size_t kSlotBytes = sizeof(Candidate*) + 3 * sizeof(uint32_t) + sizeof(uint8_t);
  LargeBytes slotTables;
  if (slots > SIZE_MAX / kSlotBytes || !slotTables.TryResize(slots * kSlotBytes)) {
    NoteOutOfMemory(guard);
    return nullptr;
  }
  auto* const heads = static_cast<Candidate**>(slotTables.get());
  auto* const headLine2 = reinterpret_cast<uint32_t*>(heads + slots);
  uint32_t* const headLine1 = headLine2 + slots;
  uint32_t* const peers = headLine1 + slots;
  auto* const headFlags = reinterpret_cast<uint8_t*>(peers + slots);
  std::memset(peers, 0, slots * sizeof(uint32_t));
  uint64_t scoringSteps = 0;
  uint64_t candidatesLeft = limited ? kCandidateLimit : UINT64_MAX;
  // Zeroed: an entry that no head has written names slot 0, whose line (0) no member has.
  LargeBlock<uint32_t> slotOfLine2;
  if (!slotOfLine2.TryResize(static_cast<std::size_t>(m) + 2)) {
    NoteOutOfMemory(guard);
    return nullptr;
  }
  std::memset(slotOfLine2.get(), 0, (static_cast<std::size_t>(m) + 2) * sizeof(uint32_t));
  const KVector kv{heads,  headLine2,     headLine1,      headFlags,
                   peers,  slotOfLine2.get(), &scoringSteps, &candidatesLeft};
  const bool skipEmpty = options->skipEmpty != 0;
  // A search makes at most one candidate per class member it visits, besides the start and
  // the fence: a small search counts them and takes a first block of just that size.
  uint64_t mostCandidates = UINT64_MAX;
  if (n <= kSmallSearchLines) {
    mostCandidates = 2;
    for (uint32_t i = 1; i <= n; ++i) {
      const uint32_t p0 = p[i].serial;
      if (p0 != 0 && !(skipEmpty && p[i].hash == 0)) mostCandidates += e[p0].size;
    }
  }
  CandidateBlock* newest = NewCandidateBlock(nullptr, mostCandidates);
  // Every way out below frees the candidate blocks.
  struct BlockChain {
    CandidateBlock** newest;
    ~BlockChain() { FreeCandidateBlocks(*newest); }
  } chain{&newest};
  Candidate* start = newest == nullptr ? nullptr : NewEndCandidate(&newest, 0, 0);
  Candidate* fence = start == nullptr ? nullptr : NewEndCandidate(&newest, n + 1, m + 1);
  if (fence == nullptr) {
    NoteOutOfMemory(guard);
    return nullptr;
  }
  kv.Set(0, start);
  kv.Set(1, fence);
  uint32_t k = 0;

  uint64_t equalPairs = 0;
  for (uint32_t i = 1; i <= n; ++i) {
    // The classes of consecutive lines lie anywhere in E: ask for one a few lines ahead so
    // that its cache miss overlaps the work on this one.
    if (i + kPrefetchLines <= n) __builtin_prefetch(&e[p[i + kPrefetchLines].serial]);
    const uint32_t p0 = p[i].serial;
    if (p0 == 0 || (skipEmpty && p[i].hash == 0)) continue;
    equalPairs += e[p0].size;
    if (ShouldStop(guard, e[p0].size)) return nullptr;
    if (!MergeLine(&newest, kv, &k, i, p, e, p0, options, n)) {
      if (candidatesLeft == 0) return PastLimits(scoringSteps, stats, pastLimits);
      NoteOutOfMemory(guard);  // no effect when the guard stopped the call itself
      return nullptr;
    }
    if (limited && equalPairs + scoringSteps / kWalkStepsPerVisit > allowance) {
      return PastLimits(scoringSteps, stats, pastLimits);
    }
  }

  const ScoringOutcome scoring = ScoreCandidates(k, kv.heads, kv.peers, p, guard);
  if (scoring == ScoringOutcome::kStopped) {
    NoteOutOfMemory(guard);  // no effect when the guard stopped the call itself
    return nullptr;
  }

  // Obtained after the candidate blocks, so that freeing them leaves the J vector above them
  // in the heap: the allocator then keeps their room for the next call instead of giving it
  // back to the system (measured: repeated calls on 4,000 equal lines took 0.66 s instead of
  // 0.21 s when the J vector came first).
  TclBlock<int32_t> jv;
  if (!jv.TryResize(static_cast<std::size_t>(n) + 1)) {
    NoteOutOfMemory(guard);
    return nullptr;
  }
  std::memset(jv.get(), 0, (static_cast<std::size_t>(n) + 1) * sizeof(int32_t));
  for (const Candidate* c = ChooseFinalCandidate(kv.heads, k, n, m, p); c != nullptr;
       c = c->previous) {
    if (c->line1 > n) Tcl_Panic("Bad line number when constructing J vector");
    jv[c->line1] = static_cast<int32_t>(c->line2);
  }

  if (stats != nullptr) {
    stats->equalPairs = equalPairs;
    stats->candidates = 0;
    stats->blocks = 0;
    for (const CandidateBlock* block = newest; block != nullptr; block = block->older) {
      stats->candidates += block->used;
      ++stats->blocks;
    }
    stats->longest = k;
    stats->scoringStackLimit = scoring == ScoringOutcome::kStackLimit ? 1 : 0;
    stats->scoringWork = scoringSteps / kWalkStepsPerVisit;
  }
  FreeCandidateBlocks(newest);
  newest = nullptr;
  slotTables.reset();
  slotOfLine2.reset();

  if (skipEmpty && !MatchEmptyLines(n, m, p, e, jv.get(), options, guard)) return nullptr;
  return jv.release();
}

}  // namespace

int32_t* BuildJVectorCounted(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                             const CompareOptions* options, EngineStats* stats) {
  bool pastLimits = false;
  return SearchAndScore(false, 0, n, m, p, e, options, stats, &pastLimits);
}

int32_t* BuildJVectorLimited(uint64_t allowance, uint32_t n, uint32_t m, const LineEntry* p,
                             const ClassEntry* e, const CompareOptions* options,
                             EngineStats* stats, bool* pastLimits) {
  return SearchAndScore(true, allowance, n, m, p, e, options, stats, pastLimits);
}

// The engine's entry: the J vector of the two sides, by the exact search when its work fits
// the budget and by the guarded search beyond it (budget.cpp).
int32_t* BuildJVector(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                      const CompareOptions* options) {
  return BuildJVectorWithin(kSearchBudget, n, m, p, e, options);
}

}  // namespace morvane
