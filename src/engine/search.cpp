// The candidate search and BuildJVector, the engine's entry.
//
// The method is the Hunt–McIlroy longest-common-subsequence search over equivalence classes
// of line hashes, with peer lists: every slot s of the K vector keeps a list of candidates
// that end a common subsequence of length s (the classic head, earlier heads, and equally long
// alternatives), so that a scoring pass can afterwards choose, among the longest chains, the
// one whose matches are exact and adjacent. The search visits every equal pair (side-1 line,
// side-2 line of its class) once, at O(log k) for the binary search over the heads plus the
// peer-list walks of the pending candidate and of the predecessor lookup: for P equal pairs
// and C candidates kept, time is O(P log k + walks) and memory O(C), C <= P.
#include <cstring>

#include "engine/candidates.h"
#include "engine/engine.h"
#include "package/holders.h"

namespace morvane {

namespace {

// What the binary search over the heads found for a side-2 line j.
enum class SlotOutcome { kBetween, kEqual, kNone };

// True when x is an exact match that extends its predecessor's exact match diagonally:
// y = x.previous exists, is not an empty line (exactHash 0), and lies at most one line before
// x on each side. The differences are unsigned, so a predecessor beyond x never passes.
inline bool ContinuesExactRun(const Candidate* x, const LineEntry* p) {
  const Candidate* y = x->previous;
  return y != nullptr && y->exactHash != 0 && x->exactHash == p[x->line1].exactHash &&
         x->line1 - y->line1 <= 1 && x->line2 - y->line2 <= 1;
}

// True when the -align pairs allow a match of side-1 line i with side-2 line j: before a pair
// on both sides, on the pair itself, or beyond every pair. Crossing or touching a pair with
// only one side rejects it.
inline bool PassesAlignPairs(uint32_t i, uint32_t j, const CompareOptions* options) {
  const int32_t* pairs = options->alignPairs;
  for (int32_t t = 0; t + 1 < options->alignCount; t += 2) {
    auto a1 = static_cast<uint32_t>(pairs[t]);
    auto a2 = static_cast<uint32_t>(pairs[t + 1]);
    if ((i < a1 && j < a2) || (i == a1 && j == a2)) return true;
    if (!(i > a1 && j > a2)) return false;
  }
  return true;
}

// Finds the slot of side-2 line j among floor..k by binary search over the heads' line2:
// kBetween (kv[*s].line2 < j < kv[*s + 1].line2), kEqual (kv[*s].line2 = j) or kNone.
inline SlotOutcome FindSlot(Candidate* const* kv, uint32_t floor, uint32_t k, uint32_t j,
                            uint32_t* s) {
  int64_t lo = floor;
  int64_t hi = k;
  while (lo <= hi) {
    auto mid = static_cast<uint32_t>((lo + hi) / 2);
    uint32_t d = kv[mid]->line2;
    uint32_t e = kv[mid + 1]->line2;
    if (d == j) {
      *s = mid;
      return SlotOutcome::kEqual;
    }
    if (d < j && j < e) {
      *s = mid;
      return SlotOutcome::kBetween;
    }
    if (e == j) {
      *s = mid + 1;
      return SlotOutcome::kEqual;
    }
    if (e < j) {
      lo = static_cast<int64_t>(mid) + 1;
    } else {
      hi = static_cast<int64_t>(mid) - 1;
    }
  }
  return SlotOutcome::kNone;
}

// Makes candidate (i, j) with the given links; its chain is one longer than previous's.
inline Candidate* NewCandidate(CandidateBlock** newest, uint32_t i, uint32_t j,
                               uint32_t exactHash, Candidate* previous, Candidate* nextPeer) {
  Candidate* c = MakeCandidate(newest);
  c->line1 = i;
  c->line2 = j;
  c->score = 0;
  c->exactHash = exactHash;
  c->chainLength = previous->chainLength + 1;
  c->previous = previous;
  c->nextPeer = nextPeer;
  return c;
}

// Makes a start or fence candidate: no chain, no links.
Candidate* NewEndCandidate(CandidateBlock** newest, uint32_t line1, uint32_t line2) {
  Candidate* c = MakeCandidate(newest);
  *c = Candidate{line1, line2, 0, 0, 0, nullptr, nullptr};
  return c;
}

}  // namespace

// Obtains a new empty block whose older block is older.
CandidateBlock* NewCandidateBlock(CandidateBlock* older) {
  auto* block = reinterpret_cast<CandidateBlock*>(
      Tcl_Alloc(static_cast<unsigned int>(kCandidateBlockBytes)));
  block->used = 0;
  block->older = older;
  return block;
}

// Frees the blocks from newest along older.
void FreeCandidateBlocks(CandidateBlock* newest) {
  while (newest != nullptr) {
    CandidateBlock* older = newest->older;
    Tcl_Free(reinterpret_cast<char*>(newest));
    newest = older;
  }
}

// One search step for side-1 line i over the members p0, p0 + 1, ... of its class. A new head
// is held back as the pending candidate q (for slot r) and stored only when the next head is
// made or the class ends, so the searches of one line see the slots as they were before it.
void MergeLine(CandidateBlock** newest, Candidate** kv, uint32_t* k, uint32_t i,
               const LineEntry* p, const ClassEntry* e, uint32_t p0,
               const CompareOptions* options, uint32_t n) {
  uint32_t floor = 0;
  Candidate* q = kv[0];
  uint32_t r = 0;
  // The last of the peers that this line made for q: they follow q directly (a peer made on
  // an equal slot goes right after q, one made between slots after the others), so keeping
  // the end of that run spares a walk over all of them for every new peer.
  Candidate* runEnd = q;
  const bool aligned = options->alignCount > 0;
  for (uint32_t member = p0;; ++member) {
    const ClassEntry& entry = e[member];
    const uint32_t j = entry.serial;
    uint32_t s = 0;
    SlotOutcome outcome = SlotOutcome::kNone;
    if (!aligned || PassesAlignPairs(i, j, options)) outcome = FindSlot(kv, floor, *k, j, &s);

    if (outcome == SlotOutcome::kBetween && r == s + 1) {
      // A peer of the pending candidate, after the peers this line already made.
      runEnd->nextPeer =
          NewCandidate(newest, i, j, entry.exactHash, q->previous, runEnd->nextPeer);
      runEnd = runEnd->nextPeer;
    } else if (outcome == SlotOutcome::kBetween) {
      // A new head for slot s + 1, growing K when s is the longest slot.
      Candidate* nextPeer = nullptr;
      if (s == *k) {
        kv[*k + 2] = kv[*k + 1];
        ++*k;
      } else {
        nextPeer = kv[s + 1];
      }
      Candidate* y = kv[s];
      Candidate* c = NewCandidate(newest, i, j, entry.exactHash, y, nextPeer);
      kv[r] = q;
      q = runEnd = c;
      r = s + 1;
      const bool runGoesOn =
          c->chainLength > 1 && ContinuesExactRun(c, p) &&
          (y->nextPeer == nullptr || y->nextPeer->line1 < y->line1);
      floor = runGoesOn ? s + 1 : s;
    } else if (outcome == SlotOutcome::kEqual && r == s) {
      // A peer of the pending candidate, linked right after it.
      q->nextPeer = NewCandidate(newest, i, j, entry.exactHash, q->previous, q->nextPeer);
      if (runEnd == q) runEnd = q->nextPeer;
    } else if (outcome == SlotOutcome::kEqual) {
      // A new head for slot s, unless it would break an exact run or cannot reach length k.
      bool dropped = false;
      if (s > 1 && ContinuesExactRun(kv[s], p)) {
        const Candidate* g = kv[s - 1];
        dropped = !(i - g->line1 <= 1 && j - g->line2 <= 1);
      }
      if (!dropped && s + (n - i) < *k) dropped = true;
      if (!dropped) {
        Candidate* y = kv[s - 1];
        while (y != nullptr && !(y->line1 < i && y->line2 < j)) y = y->nextPeer;
        if (y != nullptr) {
          Candidate* c = NewCandidate(newest, i, j, entry.exactHash, y, kv[s]);
          kv[r] = q;
          q = runEnd = c;
          r = s;
          floor = s;
        }
      }
    }

    if (entry.last == 1) {
      kv[r] = q;
      return;
    }
  }
}

// Runs search, scoring, final choice and (under skipEmpty) the empty-line refill; fills stats
// when it is not null. Returns the J vector from Tcl_Alloc.
int32_t* BuildJVectorCounted(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                             const CompareOptions* options, EngineStats* stats) {
  const std::size_t slots = static_cast<std::size_t>(n < m ? n : m) + 2;
  TclBlock<Candidate*> kv(slots);
  CandidateBlock* newest = NewCandidateBlock(nullptr);
  kv[0] = NewEndCandidate(&newest, 0, 0);
  kv[1] = NewEndCandidate(&newest, n + 1, m + 1);
  uint32_t k = 0;

  uint64_t equalPairs = 0;
  const bool skipEmpty = options->skipEmpty != 0;
  for (uint32_t i = 1; i <= n; ++i) {
    const uint32_t p0 = p[i].serial;
    if (p0 == 0 || (skipEmpty && p[i].hash == 0)) continue;
    equalPairs += e[p0].size;
    MergeLine(&newest, kv.get(), &k, i, p, e, p0, options, n);
  }

  ScoreCandidates(k, kv.get(), p);

  TclBlock<int32_t> jv(static_cast<std::size_t>(n) + 1);
  std::memset(jv.get(), 0, (static_cast<std::size_t>(n) + 1) * sizeof(int32_t));
  for (const Candidate* c = ChooseFinalCandidate(kv.get(), k, n, m, p); c != nullptr;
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
  }
  FreeCandidateBlocks(newest);
  kv.reset();

  if (skipEmpty) MatchEmptyLines(n, m, p, e, jv.get());
  return jv.release();
}

// The engine's entry: the J vector of the two sides, without figures.
int32_t* BuildJVector(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                      const CompareOptions* options) {
  return BuildJVectorCounted(n, m, p, e, options, nullptr);
}

}  // namespace morvane
