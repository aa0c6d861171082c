// Unified hunks written as git writes them in colour, with its colouring of moved lines:
// the same sequences in the same places, so that a reader (or a test) sees git's bytes when
// the two diffs have the same chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/diff_writer.h"

namespace morvane {

// git's colour slots (its color.diff.* names), in the order of gitColourNames.
enum GitColour {
  kGitMeta,
  kGitFrag,
  kGitOld,
  kGitNew,
  kGitReset,
  kGitContext,
  kGitFunc,
  kGitWhitespace,
  kGitOldMoved,
  kGitOldMovedAlternative,
  kGitOldMovedDimmed,
  kGitOldMovedAlternativeDimmed,
  kGitNewMoved,
  kGitNewMovedAlternative,
  kGitNewMovedDimmed,
  kGitNewMovedAlternativeDimmed,
  kGitColourCount,
};
extern const char* const gitColourNames[];  // null-terminated

// Marks of a changed line.
enum MovedMark : uint8_t { kMarkMoved = 1, kMarkAlternate = 2, kMarkEdited = 8 };

struct GitStyle {
  std::string colours[kGitColourCount];  // git's defaults unless -colors names the slot
  std::vector<uint8_t> marks1;  // per line of side 1 (empty: nothing moved)
  std::vector<uint8_t> marks2;
  bool dimmed = false;          // dimmed-zebra: the inside of a run of moved lines is faint
  bool keepCr = true;           // a CR before LF that the comparison set aside is shown
  // Lines of moved-and-edited blocks: the text of the line each faces at the block's other
  // end (an index into partners), or -1.
  std::vector<int32_t> partner1;
  std::vector<int32_t> partner2;
  std::vector<std::string> partners;
  GitStyle();
};

// Reads -moved blocks {side start count otherStart alternate} (lines from 1) into the marks.
int ParseMovedBlocks(Tcl_Interp* interp, Tcl_Obj* value, const TextSide& side1,
                     const TextSide& side2, GitStyle* style);

// Reads -edited lines {side line ?otherText?} (lines from 1): lines of moved-and-edited
// blocks, each with the text of the line it faces at the other end when it has one. They are
// shown as moved, with the changed words marked by the writer's highlight.
int ParseEditedLines(Tcl_Interp* interp, Tcl_Obj* value, const TextSide& side1,
                     const TextSide& side2, GitStyle* style);

// Writes the unified hunks in git's layout; false when memory ran out or the call stopped.
bool WriteGitUnifiedHunks(HunkWriter* writer, const GitStyle& style, ByteBuffer* out);

}  // namespace morvane
