// The scoring pass against a literal rendering of its rules: every candidate gets the same
// score and predecessor, and the pass ends at the same point, whether a peer list is walked or
// answered from its trees.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_tables.h"

namespace morvane::testing {
namespace {

using Lines = std::vector<std::string>;

// The rules of the scoring pass as written, walk by walk, with a stack that grows when full.
// Returns false when the pass ended early at its stack limit.
bool ReferenceScoreCandidates(uint32_t k, Candidate** kv, const LineEntry* p) {
  kv[0]->score = 1;
  if (k == 0) return true;
  std::vector<Candidate*> stack;
  for (Candidate* c = kv[k]; c != nullptr; c = c->nextPeer) stack.push_back(c);
  while (!stack.empty()) {
    Candidate* x = stack.back();
    if (x->score != 0) {
      stack.pop_back();
      continue;
    }
    bool pushed = false;
    for (Candidate* y = x->previous; y != nullptr && y->line2 < x->line2; y = y->nextPeer) {
      if (y->score == 0) {
        stack.push_back(y);
        pushed = true;
      }
    }
    if (pushed) {
      if (stack.size() > 2 * static_cast<std::size_t>(k)) return false;
      continue;
    }
    Candidate* best = x->previous;
    uint32_t bestScore = 1000000000;
    for (Candidate* y = x->previous; y != nullptr && y->line2 < x->line2; y = y->nextPeer) {
      int32_t v = y->score;
      if (x->chainLength > 1 && y->exactHash != 0) {
        const uint32_t g2 = x->line2 - y->line2;
        const uint32_t g1 = x->line1 - y->line1;
        if (g2 > 1) v += 2;
        if (g1 > 1) v += 2;
        if (g1 > 1 && g2 > 1) v -= 1;
      }
      const auto score = static_cast<uint32_t>(v);
      if (score < bestScore || (score == bestScore && y->line2 == best->line2)) {
        best = y;
        bestScore = score;
      }
    }
    x->score = static_cast<int32_t>(bestScore) + (x->exactHash == p[x->line1].exactHash ? 0 : 5);
    x->previous = best;
    stack.pop_back();
    if (stack.size() > 2 * static_cast<std::size_t>(k)) return false;
  }
  return true;
}

// Score and predecessor of every candidate, in the order the search made them.
struct Scored {
  uint32_t line1;
  uint32_t line2;
  int32_t score;
  uint32_t previous1;
  uint32_t previous2;
  bool operator==(const Scored& o) const {
    return line1 == o.line1 && line2 == o.line2 && score == o.score &&
           previous1 == o.previous1 && previous2 == o.previous2;
  }
};

std::vector<Scored> ScoresOf(const SearchRun& run) {
  std::vector<const CandidateBlock*> blocks;
  for (const CandidateBlock* b = run.newest(); b != nullptr; b = b->older) blocks.push_back(b);
  std::vector<Scored> all;
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    for (uint32_t t = 0; t < (*b)->used; ++t) {
      const Candidate& c = (*b)->Room()[t];
      all.push_back(Scored{c.line1, c.line2, c.score, c.previous ? c.previous->line1 : 0,
                           c.previous ? c.previous->line2 : 0});
    }
  }
  return all;
}

// Runs the search twice on the sides, scores one run by the reference and the other by
// ScoreCandidates with the given short-list length, and compares every candidate and whether
// the pass ended early. Returns the number of candidates.
std::size_t CompareWithReference(const Lines& side1, const Lines& side2, bool foldCase,
                                 uint32_t shortList, const std::string& where) {
  CompareOptions options;
  SearchRun reference(side1, side2, options, foldCase);
  SearchRun run(side1, side2, options, foldCase);
  const bool completed =
      ReferenceScoreCandidates(reference.k(), reference.heads(), reference.tables().p.get());
  const ScoringOutcome outcome =
      ScoreCandidates(run.k(), run.heads(), run.peers(), run.tables().p.get(), nullptr, shortList);
  EXPECT_EQ(outcome == ScoringOutcome::kComplete, completed) << where;
  EXPECT_NE(outcome, ScoringOutcome::kStopped) << where;
  const std::vector<Scored> expected = ScoresOf(reference);
  const std::vector<Scored> got = ScoresOf(run);
  EXPECT_EQ(got.size(), expected.size()) << where;
  for (std::size_t t = 0; t < got.size() && t < expected.size(); ++t) {
    if (!(got[t] == expected[t])) {
      ADD_FAILURE() << where << ": candidate (" << expected[t].line1 << "," << expected[t].line2
                    << ") expected score " << expected[t].score << " after ("
                    << expected[t].previous1 << "," << expected[t].previous2 << "), got "
                    << got[t].score << " after (" << got[t].previous1 << "," << got[t].previous2
                    << ")";
      break;
    }
  }
  return got.size();
}

// A side of count lines from the first letters of the alphabet: drawn at random, in runs of
// one letter, or periodic.
Lines MakeSide(std::mt19937& random, uint32_t count, uint32_t letters, int shape) {
  static const Lines alphabet = {"a", "b", "", "A", "c", "}"};
  Lines side;
  const uint32_t period = 1 + Draw(random, 7);
  while (side.size() < count) {
    const std::string& line = alphabet[Draw(random, letters)];
    if (shape == 0) {
      side.push_back(line);
    } else if (shape == 1) {
      for (uint32_t run = 1 + Draw(random, 12); run > 0 && side.size() < count; --run) {
        side.push_back(line);
      }
    } else {
      side.push_back(alphabet[(side.size() % period) % letters]);
      if (Draw(random, 10) == 0) side.back() = line;
    }
  }
  return side;
}

TEST(ScoreCandidates, SameAsTheRulesOnRandomInputs) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 1500; ++round) {
    const uint32_t letters = 1 + Draw(random, 6);
    const int shape = round % 3;
    const Lines side1 = MakeSide(random, Draw(random, 70), letters, shape);
    const Lines side2 = MakeSide(random, Draw(random, 70), letters, (shape + round / 3) % 3);
    const bool foldCase = round % 4 == 1;
    const std::string where = "round " + std::to_string(round);
    // Every list answered from its trees, and with the default short-list length.
    CompareWithReference(side1, side2, foldCase, 0, where + " trees");
    CompareWithReference(side1, side2, foldCase, 3, where + " short lists of 3");
  }
}

TEST(ScoreCandidates, SameAsTheRulesOnLongRunsAgainstSplitRuns) {
  // One long run of a character against runs of it split by another: long peer lists that
  // the walks would visit again and again.
  for (uint32_t length : {60u, 150u, 400u}) {
    for (uint32_t run : {5u, 23u}) {
      Lines side1(length, "B");
      Lines side2;
      while (side2.size() < length * 3 / 5) {
        for (uint32_t t = 0; t < run; ++t) side2.push_back("B");
        side2.push_back("\t");
      }
      const std::string where = std::to_string(length) + " against runs of " +
                                std::to_string(run);
      CompareWithReference(side1, side2, false, 0, where);
      CompareWithReference(side1, side2, false, kShortPeerList, where + ", default");
      CompareWithReference(side2, side1, false, kShortPeerList, where + ", reversed");
    }
  }
}

}  // namespace
}  // namespace morvane::testing
