// Inside the line-matching engine: candidate matches, the blocks they are carved from, and the
// stages that BuildJVector runs (search, scoring, final choice, empty-line refill).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/tables.h"
#include "package/options.h"

namespace morvane {

// One possible match of side-1 line line1 with side-2 line line2, ending a chain of matches.
struct Candidate {
  uint32_t line1;
  uint32_t line2;
  int32_t score;       // 0 until scored; lower is better
  uint32_t exactHash;  // exactHash of side-2 line line2
  uint32_t chainLength;
  // Search: set on heads, 1 when the candidate continues an exact run from the predecessor
  // it was made with. Scoring: the candidate's place in a long peer list. Fills what would be
  // padding before the pointers.
  uint32_t continuesRun;
  Candidate* previous;  // preceding match of the chain, or null
  Candidate* nextPeer;  // next candidate of the same peer list, or null
};

// Candidates are never allocated one by one: they are carved from blocks of this many bytes
// and all freed together at the end of BuildJVector. One request to the allocator per 1,638
// candidates makes allocation cost vanish next to the search, and a small comparison wastes
// at most one partly used block.
constexpr std::size_t kCandidateBlockBytes = 65536;
// Candidates in one block: what fits after the 16-byte block header with the 40 bytes a
// candidate takes on a 64-bit machine (16 + 1,638 * 40 = 65,536).
constexpr uint32_t kCandidatesPerBlock = 1638;
// A search that has filled this many blocks takes its next ones of kLargeCandidateBlockBytes
// as large blocks (package/large_block.h), mapped with huge pages where the system has them.
// A large search touches some 40 bytes per visit, and in 4 KB pages that was a page fault
// every 100 candidates: 14,800 of the 23,600 faults of a call on a 1,000,000-line pair. Only
// the pages in use are ever touched, so the unused end of the last large block costs nothing
// but address space.
constexpr uint32_t kSmallCandidateBlocks = 32;
constexpr std::size_t kLargeCandidateBlockBytes = std::size_t{16} << 20;

struct CandidateBlock {
  uint32_t used;           // candidates in use
  uint32_t capacity : 31;  // candidates the block holds
  uint32_t mapped : 1;     // a large block that is mapped (see AttemptLargeAlloc)
  CandidateBlock* older;   // block filled before this one, or null
  // The candidates, right after this header.
  Candidate* Room() { return reinterpret_cast<Candidate*>(this + 1); }
  const Candidate* Room() const { return reinterpret_cast<const Candidate*>(this + 1); }
};
static_assert(sizeof(void*) != 8 || sizeof(Candidate) == 40, "a candidate takes 40 bytes");
static_assert(sizeof(CandidateBlock) + kCandidatesPerBlock * sizeof(Candidate) <=
                  kCandidateBlockBytes,
              "a candidate block must fit its 65,536 bytes");
static_assert(sizeof(CandidateBlock) % alignof(Candidate) == 0,
              "the candidates after the header are aligned");

// Figures of one engine run for benchmarks: how much work the search did and how much it kept.
struct EngineStats {
  uint64_t equalPairs = 0;  // class members visited: sum over searched side-1 lines of class size
  uint64_t candidates = 0;  // candidates made, the start and fence candidates included
  uint32_t blocks = 0;      // candidate blocks obtained
  uint32_t longest = 0;     // k, the length of the longest chain found
  // 1 when the scoring pass ended early at its stack limit (partial scores were used).
  uint32_t scoringStackLimit = 0;
  uint64_t scoringWork = 0;  // the scoring work counted for the run, in visits
};

// BuildJVector that also fills *stats (when not null) with the figures of the run. Returns
// null when options->guard stopped the call or memory ran out (the guard, when there is one,
// says which); everything it took is then released.
int32_t* BuildJVectorCounted(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                             const CompareOptions* options, EngineStats* stats);

// The candidate search, scoring and final choice within allowance units of work (class
// members visited, as CountSearchWork counts them, plus the scoring work that the peer lists
// made by the search call for) and at most kCandidateLimit candidates. Returns the J vector;
// null with *pastLimits set when either limit would be passed (stats, when not null, then
// holds only the scoring work counted until then), or null with *pastLimits clear when the
// guard stopped the call or memory ran out. Nothing is left behind on null.
int32_t* BuildJVectorLimited(uint64_t allowance, uint32_t n, uint32_t m, const LineEntry* p,
                             const ClassEntry* e, const CompareOptions* options,
                             EngineStats* stats, bool* pastLimits);

// The most candidates one search may make: 5 million take 200 MB, which with the scoring
// trees, the K vector and the tables of the guarded search keeps the engine within about
// 300 MB at the default budget. A search that would make more leaves the input to the guarded
// search (measured: 10 lines against 1.6 million equal ones made 16 million candidates and
// took 716 MB before this limit).
constexpr uint64_t kCandidateLimit = 5000000;

// Scoring work, in units of class members visited by the search, per step of a walk along a
// peer list: a visit costs some 36 ns, a walk step some 13 ns (measured on 1,520 equal
// characters against 888 in runs of 23).
constexpr uint64_t kWalkStepsPerVisit = 3;

// The walk steps a candidate counts for when its predecessors lie in a long peer list, answered
// from the trees: 384 steps, 128 visits. A candidate costs the trees some 0.7 us (20 visits'
// worth) and up to ten times that under sanitizers, where the search costs some five times
// more; at 128 visits each, the trees score at most 125,000 candidates within the budget, about
// 0.1 s, and the rest of such inputs (long runs of one line or character against runs of it)
// goes to the guarded search, which is minimal on them.
constexpr uint64_t kLongListSteps = 384;

// Makes a new block after older (null for the first block of a search), or returns null when
// memory runs out; the caller frees the chain with FreeCandidateBlocks. A first block for a
// search known to make at most mostCandidates candidates, fewer than a block holds, holds just
// that many.
CandidateBlock* NewCandidateBlock(CandidateBlock* older, uint64_t mostCandidates = UINT64_MAX);
// Gives back every block from newest along older.
void FreeCandidateBlocks(CandidateBlock* newest);

// Takes the next free place of the newest block, starting a new block when it is full; null
// when memory for a new block runs out.
inline Candidate* MakeCandidate(CandidateBlock** newest) {
  CandidateBlock* block = *newest;
  if (block->used == block->capacity) {
    block = NewCandidateBlock(block);
    if (block == nullptr) return nullptr;
    *newest = block;
  }
  return &block->Room()[block->used++];
}

// Peer lists of at most this many candidates are walked as they are when a candidate is
// scored; longer ones are laid out once in arrays with range-minimum trees (scoring.cpp).
constexpr uint32_t kShortPeerList = 64;

// The K vector: heads[s] is the head of the peer list of length s (heads[0] the start
// candidate, heads[k + 1] the fence). What the search asks of every head is kept in dense
// arrays beside it, so that the search made for every class member reads a few bytes a slot,
// in cache, rather than candidates anywhere in the blocks; a member that lands far below the
// top reads the lines and flags of the heads around its slot there too, and touches no head
// unless it must walk past one.
struct KVector {
  // The bits of headFlags.
  static constexpr uint8_t kContinuesRun = 1;  // heads[s]->continuesRun
  static constexpr uint8_t kNotEmpty = 2;      // heads[s]->exactHash != 0

  Candidate** heads;
  uint32_t* line2;     // heads[s]->line2
  uint32_t* line1;     // heads[s]->line1
  uint8_t* headFlags;  // kContinuesRun and kNotEmpty of heads[s]
  uint32_t* peers;        // candidates in the peer list of slot s (start and fence left out)
  // For side-2 lines 0..m + 1: the slot whose head last took that line. It is current when
  // line2 of that slot still holds the line (the heads' lines are distinct at any time), and
  // then answers the search for a member that some head already holds without a search.
  uint32_t* slotOfLine2;
  // The walk steps that scoring the lists as they stand calls for: the sum over slots s of
  // peers[s] times peers[s - 1] (1 for slot 0), or kLongListSteps when that list is longer
  // than kShortPeerList. Kept up to date as candidates are made.
  uint64_t* scoringSteps;
  // Candidates the search may still make; making one more fails (as if memory ran out) and
  // leaves it at 0.
  uint64_t* candidatesLeft;

  void Set(uint32_t s, Candidate* c) const {
    heads[s] = c;
    line2[s] = c->line2;
    slotOfLine2[c->line2] = s;
    line1[s] = c->line1;
    headFlags[s] = static_cast<uint8_t>((c->continuesRun != 0 ? kContinuesRun : 0) |
                                        (c->exactHash != 0 ? kNotEmpty : 0));
  }
};

// The search step for side-1 line i, whose class starts at index p0 of E: adds the line's
// candidates to the peer lists of kv and may raise *k. Adds blocks to *newest as needed;
// returns false when memory for one runs out or options->guard stops the call (the search
// must then end).
bool MergeLine(CandidateBlock** newest, const KVector& kv, uint32_t* k, uint32_t i,
               const LineEntry* p, const ClassEntry* e, uint32_t p0, const CompareOptions* options,
               uint32_t n);

// How a scoring pass ended.
enum class ScoringOutcome {
  kComplete,    // every candidate reachable from the peers of kv[k] is scored
  kStackLimit,  // ended early: more than 2k candidates waited on the work stack
  kStopped,     // the guard stopped the call, or memory for the stack ran out
};

// Scores every candidate reachable from the peers of kv[k] and re-links each to its best
// predecessor. Ends early when its work stack passes 2k entries: the engine goes on with the
// partial scores (nothing is printed; the outcome and EngineStats tell it). Polls guard (which
// may be null); after kStopped the engine must end. shortList: the longest peer list walked as
// it is (tests lower it to try the trees). peers: the candidates in the peer list of each slot,
// as the search counts them (KVector::peers), so that no list is walked to learn its length.
ScoringOutcome ScoreCandidates(uint32_t k, Candidate** kv, const uint32_t* peers,
                               const LineEntry* p, CallGuard* guard,
                               uint32_t shortList = kShortPeerList);

// Returns the peer of kv[k] from which the J vector is read: best score, then nearest to a
// diagonal through the start or the end of both sides.
Candidate* ChooseFinalCandidate(Candidate** kv, uint32_t k, uint32_t n, uint32_t m,
                                const LineEntry* p);

// True when the -align pairs allow a match of side-1 line i with side-2 line j: before a pair
// on both sides, on the pair itself, or beyond every pair. Crossing or touching a pair with
// only one side rejects it.
//
// The rule walks the pairs in order, passing over those that lie wholly before (i, j), and the
// first other pair decides. The normalised pairs never decrease on either side, so the pairs
// wholly before (i, j) are a leading run of the array, and a bisection finds the deciding pair
// in O(log pairs) instead of a walk over all of them for every class member.
inline bool PassesAlignPairs(uint32_t i, uint32_t j, const CompareOptions* options) {
  const int32_t* pairs = options->alignPairs;
  auto first1 = [pairs](uint32_t t) { return static_cast<uint32_t>(pairs[2 * t]); };
  auto first2 = [pairs](uint32_t t) { return static_cast<uint32_t>(pairs[2 * t + 1]); };
  uint32_t lo = 0;
  uint32_t hi = static_cast<uint32_t>(options->alignCount) / 2;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (i > first1(mid) && j > first2(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == static_cast<uint32_t>(options->alignCount) / 2) return true;
  const uint32_t a1 = first1(lo);
  const uint32_t a2 = first2(lo);
  return (i < a1 && j < a2) || (i == a1 && j == a2);
}

// The side-2 lines that the align pairs allow to match side-1 line i, as PassesAlignPairs
// decides: the lines low..high. They are those after every pair that lies before line i on
// side 1 and, when a pair follows, those before it, or its own side-2 line alone when the pair
// holds line i. Needs the normalised pairs, as PassesAlignPairs does.
inline void AllowedSide2Lines(uint32_t i, const CompareOptions* options, uint32_t* low,
                              uint32_t* high) {
  const int32_t* pairs = options->alignPairs;
  const auto count = static_cast<uint32_t>(options->alignCount) / 2;
  // The first pair whose side-1 line is not before i.
  uint32_t lo = 0;
  uint32_t hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (static_cast<uint32_t>(pairs[2 * mid]) < i) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *low = lo == 0 ? 1 : static_cast<uint32_t>(pairs[2 * lo - 1]) + 1;
  *high = UINT32_MAX;
  if (lo == count) return;
  const auto a1 = static_cast<uint32_t>(pairs[2 * lo]);
  const auto a2 = static_cast<uint32_t>(pairs[2 * lo + 1]);
  if (a1 == i) {
    *low = a2;
    *high = a2;
  } else {
    *high = a2 - 1;
  }
}

// Under -noempty: pairs up empty lines inside the gaps of j where one side of the gap holds
// nothing but empty lines. Updates j in place. A pair that the -align pairs of options forbid
// is left out, so that the refill never crosses an align pair (options may be null). Polls
// guard (may be null); returns false when it stopped the call or memory ran out.
[[nodiscard]] bool MatchEmptyLines(uint32_t n, uint32_t m, const LineEntry* p,
                                   const ClassEntry* e, int32_t* j, const CompareOptions* options,
                                   CallGuard* guard);

}  // namespace morvane
