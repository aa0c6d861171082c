// Scoring of the candidates of the longest chains and the choice of the final one.
#include "engine/candidates.h"
#include "package/holders.h"

namespace morvane {

namespace {

// The starting best score and best distance: above any score or distance a real chain has.
constexpr uint32_t kNoScore = 1000000000;
// Cost of a step that skips lines on one side; skipping on both sides costs 2 + 2 - 1.
constexpr int32_t kGapPenalty = 2;
constexpr int32_t kBothGapsRebate = 1;
// Cost of a candidate whose lines are equal only under the ignore options.
constexpr int32_t kInexactPenalty = 5;
// Distance added in the final choice for a peer that is not an exact match.
constexpr uint32_t kInexactDistance = 100;
// The pass ends when more than this many times k candidates wait on the stack: a bound on the
// work of pathological inputs (many equal lines); the stack starts with room for one k more.
constexpr std::size_t kStackLimitFactor = 2;
constexpr std::size_t kStackRoomFactor = 3;

// The work stack of ScoreCandidates: candidate pointers in a Tcl_Alloc block that doubles
// when a push finds it full, so every limit test sees the count the rules give.
class CandidateStack {
 public:
  // False when memory for the room runs out.
  bool Reserve(std::size_t room) {
    room_ = room;
    return block_.TryResize(room_);
  }
  // False when the stack is full and memory to grow it runs out.
  bool Push(Candidate* c) {
    if (count_ == room_) {
      if (!block_.TryResize(room_ * 2)) return false;
      room_ *= 2;
    }
    block_[count_++] = c;
    return true;
  }
  Candidate* Top() const { return block_[count_ - 1]; }
  void Pop() { --count_; }
  std::size_t Count() const { return count_; }

 private:
  TclBlock<Candidate*> block_;
  std::size_t room_ = 0;
  std::size_t count_ = 0;
};

// True when candidate x's lines are equal in their exact text.
inline bool IsExactMatch(const Candidate* x, const LineEntry* p) {
  return x->exactHash == p[x->line1].exactHash;
}

}  // namespace

// Gives every candidate reachable from the peers of kv[k] a score (lower is better: gaps and
// inexact matches cost) and re-links it to its best predecessor, depth first with an explicit
// stack. Sets the start candidate's score to 1. A pass that ends at the stack limit leaves the
// rest unscored, as the rules say, and reports it only in its outcome.
ScoringOutcome ScoreCandidates(uint32_t k, Candidate** kv, const LineEntry* p, CallGuard* guard) {
  kv[0]->score = 1;
  if (k == 0) return ScoringOutcome::kComplete;
  const std::size_t limit = kStackLimitFactor * k;
  CandidateStack stack;
  if (!stack.Reserve(kStackRoomFactor * k)) return ScoringOutcome::kStopped;
  for (Candidate* c = kv[k]; c != nullptr; c = c->nextPeer) {
    if (!stack.Push(c)) return ScoringOutcome::kStopped;
  }

  uint32_t steps = 0;  // candidates looked at since the last poll
  while (stack.Count() > 0) {
    if (ShouldStop(guard, steps + 1)) return ScoringOutcome::kStopped;
    steps = 0;
    Candidate* x = stack.Top();
    if (x->score != 0) {
      stack.Pop();
      continue;
    }
    bool pushed = false;
    for (Candidate* y = x->previous; y != nullptr && y->line2 < x->line2; y = y->nextPeer) {
      ++steps;
      if (y->score == 0) {
        if (!stack.Push(y)) return ScoringOutcome::kStopped;
        pushed = true;
      }
    }
    if (pushed) {
      if (stack.Count() > limit) return ScoringOutcome::kStackLimit;
      continue;
    }

    Candidate* best = x->previous;
    uint32_t bestScore = kNoScore;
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
      if (score < bestScore || (score == bestScore && y->line2 == best->line2)) {
        best = y;
        bestScore = score;
      }
    }
    x->score = static_cast<int32_t>(bestScore) + (IsExactMatch(x, p) ? 0 : kInexactPenalty);
    x->previous = best;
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
