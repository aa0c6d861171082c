// Moved code: which deleted lines of one or more line comparisons reappear among their inserted
// lines, as blocks, each with its other end.
//
// The input is the stream of changed lines as a unified diff shows them: comparison after
// comparison, chunk after chunk, the deleted (side-1) lines of a chunk and then its inserted
// (side-2) lines. Two passes work on it:
//   - FindGitBlocks marks moved lines the way git's colouring of moved lines does (diff.c,
//     mark_color_as_moved): every changed line of every comparison goes into one pool; a block
//     is a run of lines of one side that equals a run of the other side, found greedily in
//     stream order, and a block with fewer than 20 letters and digits is no block. Each block
//     also keeps the run it equals (its other end), which git finds but does not tell.
//   - FindMoves pairs the blocks into moves, then grows them over lines that changed a little
//     (moved and edited), and finds edited moves that have no exact block at all.
// The code sees only texts and numbers, never a Tcl object; src/moves/command.cpp is the
// binding. Work is bounded: past WorkBudget steps a pass stops and keeps what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/call_guard.h"

namespace morvane::moves {

// Whitespace rules for comparing lines, git's --color-moved-ws modes; bits of
// MoveOptions::whitespace. kAllowIndentationChange excludes the others.
enum WhitespaceRule : uint32_t {
  kIgnoreSpaceAtEol = 1,
  kIgnoreSpaceChange = 2,
  kIgnoreAllSpace = 4,
  kAllowIndentationChange = 8,
};

// How FindGitBlocks forms blocks: git's plain (every line that has an equal line on the other
// side, no blocks, no minimum), blocks, and zebra (blocks, and each block that directly
// follows another is flagged alternate).
enum class GitMode { kPlain, kBlocks, kZebra };

struct MoveOptions {
  uint32_t whitespace = 0;
  uint32_t tabWidth = 8;     // for kAllowIndentationChange, as git's default tab width
  uint32_t minAlnum = 20;    // letters and digits a block needs (git's COLOR_MOVED_MIN_ALNUM_COUNT)
  bool findEdited = true;    // FindMoves looks for moved-and-edited blocks
  double minSimilarity = 0;  // of an edited block; 0 takes kMinBlockSimilarity
  CallGuard* guard = nullptr;  // polled by every loop; null never stops
};

// One changed line. side 1 lines were deleted, side 2 lines inserted. chunk numbers the chunk
// of the line over the whole stream, run the chunk's side (2 * chunk + side - 1): the lines of
// a run are consecutive in the stream.
struct ChangedLine {
  const char* text = nullptr;  // not owned; UTF-8 or any ASCII-compatible bytes
  std::size_t length = 0;
  uint32_t chunk = 0;
  uint32_t run = 0;
  uint32_t comparison = 0;  // the line comparison (file pair) the line belongs to
  uint8_t side = 1;
};

// A block of FindGitBlocks: count stream lines from first, equal to count lines of the other
// side from otherFirst. alternate is zebra's second colour.
struct GitBlock {
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t otherFirst = 0;
  bool alternate = false;
};

// A move of FindMoves, in stream positions: count1 side-1 lines from first1 reappear as count2
// side-2 lines from first2. pairs holds the aligned lines (side-1 position, side-2 position,
// ...); similarity is 1 for an exact move.
struct Move {
  bool edited = false;
  uint32_t first1 = 0;
  uint32_t count1 = 0;
  uint32_t first2 = 0;
  uint32_t count2 = 0;
  double similarity = 1;
  std::vector<uint32_t> pairs;
};

// Steps (a candidate advanced, 64 character pairs compared) a pass may take on a stream of
// lines: kWorkBudgetBase plus kWorkBudgetPerLine a line, some 30 ms plus 0.2 us a line on this
// machine. Past it a pass stops and keeps what it has found. Real commits stay far below it
// (see bench/README.md); a few lines repeated many times reach it, as git's own pass would
// take time cubic in their number.
constexpr uint64_t kWorkBudgetBase = 20'000'000;
constexpr uint64_t kWorkBudgetPerLine = 100;
inline uint64_t WorkBudget(std::size_t lines) {
  return kWorkBudgetBase + kWorkBudgetPerLine * static_cast<uint64_t>(lines);
}

// The work of one pass over lines: Spend counts steps, and is true when the pass must stop,
// because it went past the budget (then over is set) or because the guard says so.
struct PassWork {
  PassWork(std::size_t lines, CallGuard* callGuard)
      : budget(WorkBudget(lines)), guard(callGuard) {}
  bool Spend(uint64_t steps) {
    spent += steps;
    if (spent > budget) {
      over = true;
      return true;
    }
    return ShouldStop(guard, static_cast<uint32_t>(steps < 4096 ? steps : 4096));
  }
  uint64_t spent = 0;
  uint64_t budget;
  CallGuard* guard;
  bool over = false;
};

// The smallest similarity of an edited move (see find_moves.cpp): on 1,000 commits of two
// projects, with the rules of find_moves.cpp, 0.73 found 30.4% more moved lines than git's
// exact blocks, 0.75 29.8% (bench/README.md gives the other thresholds and the check by hand).
constexpr double kMinBlockSimilarity = 0.73;

// The lines of the stream as compared: the key of each line (equal keys, equal lines under
// the whitespace rules) and, for kAllowIndentationChange, its indentation width.
struct LineKeys {
  std::vector<uint32_t> id;      // equal lines share an id
  std::vector<int32_t> indent;   // kBlankIndent for a blank line
};
constexpr int32_t kBlankIndent = INT32_MIN;

// Each returns false when the guard stopped the call (limits, cancel, or memory: a
// std::bad_alloc is caught and noted on the guard); what was written to the outputs is then
// incomplete and must be dropped.
bool ComputeLineKeys(const std::vector<ChangedLine>& lines, const MoveOptions& options,
                     LineKeys* keys);
bool FindGitBlocks(const std::vector<ChangedLine>& lines, const LineKeys& keys, GitMode mode,
                   const MoveOptions& options, std::vector<GitBlock>* blocks);
bool FindMoves(const std::vector<ChangedLine>& lines, const MoveOptions& options,
               std::vector<Move>* moves);

// Exposed for the unit tests.
std::string CanonicalText(const char* text, std::size_t length, uint32_t whitespace);
uint32_t CountAlnum(const char* text, std::size_t length);
// The letters and digits before the first NUL character, which git's minimum counts (it reads
// each line as a C string).
uint32_t CountAlnumBeforeNul(const char* text, std::size_t length);
// Characters in common (a longest common subsequence) of two texts, whitespace left out, each
// text cut at kSimilarityChars characters.
uint32_t CommonCharacters(const char* a, std::size_t lengthA, const char* b,
                          std::size_t lengthB);
constexpr std::size_t kSimilarityChars = 256;

}  // namespace morvane::moves
