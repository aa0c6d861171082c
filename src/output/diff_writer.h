// The writers of a comparison's hunks, and the grouping of chunks into hunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/output.h"

namespace morvane {

// How the hunks are laid out.
struct DiffLayout {
  int64_t context = 3;
  int64_t from1 = 0;          // context comes only from lines from1..to1-1 of side 1
  int64_t to1 = INT64_MAX;
  int64_t width = 130;        // side by side: the columns of a row
  bool leftColumn = false;    // side by side: common lines only in the left column
  bool suppressCommon = false;
  bool ignoreBlank = false;   // a chunk of blank lines may be ignored
  bool spaceBlank = false;    // a line of white space alone is blank too
};

// The hunks in order.
struct HunkList {
  LargeBlock<Hunk> items;
  std::size_t count = 0;
  std::size_t room = 0;
  bool Add(const Hunk& hunk);
};

// Whether a line matches one of the expressions that let a change be ignored.
class IgnoreTest {
 public:
  virtual ~IgnoreTest() = default;
  virtual bool Matches(const char* line, std::size_t length) const = 0;
};

// The text shown after a hunk's header line: the last line before a side-1 line that
// matches one of the function expressions.
class FunctionLineFinder {
 public:
  virtual ~FunctionLineFinder() = default;
  // Appends the text for a hunk whose first side-1 line is first (hunks in order).
  virtual void Append(int64_t first, ByteBuffer* out) = 0;
};

// True when all lines of the chunk are blank (under layout.ignoreBlank) or match test.
bool ChunkIsIgnorable(const DiffLayout& layout, const Chunk& chunk, const TextSide& side1,
                      const TextSide& side2, const IgnoreTest& test);

// Groups the chunks into hunks for context lines of context. With ignorable (one flag per
// chunk, or null), a chunk that may be ignored joins the hunk before it only within context
// lines, and a hunk made only of such chunks is left out. False when memory ran out.
bool GroupHunks(const ChunkList& chunks, int64_t context, const uint8_t* ignorable,
                HunkList* hunks);

// Each appends the hunks (no header lines) to out; false when memory ran out or the call was
// stopped. function may be null.
bool WriteUnifiedHunks(const DiffLayout& layout, const TextSide& side1, const TextSide& side2,
                       const ChunkList& chunks, const HunkList& hunks,
                       FunctionLineFinder* function, CallGuard* guard, ByteBuffer* out);
bool WriteContextHunks(const DiffLayout& layout, const TextSide& side1, const TextSide& side2,
                       const ChunkList& chunks, const HunkList& hunks,
                       FunctionLineFinder* function, CallGuard* guard, ByteBuffer* out);
bool WriteNormalHunks(const TextSide& side1, const TextSide& side2, const ChunkList& chunks,
                      const HunkList& hunks, CallGuard* guard, ByteBuffer* out);
// The whole files in two columns, the hunks' lines marked.
bool WriteSideBySide(const DiffLayout& layout, const TextSide& side1, const TextSide& side2,
                     const ChunkList& chunks, const HunkList& hunks, CallGuard* guard,
                     ByteBuffer* out);

}  // namespace morvane
