// The writers of a comparison's hunks, and the grouping of chunks into hunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/output.h"
#include "package/holders.h"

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
  bool expandTabs = false;    // TABs in the lines shown become spaces (GNU diff -t)
  bool initialTab = false;    // a TAB, not a space, between a line's marker and its text (-T)
  int64_t tabSize = 8;        // the columns between TAB stops
};

// ANSI sequences around the parts of the output; all empty without colour.
struct DiffColours {
  ObjRef header;   // the header lines
  ObjRef hunk;     // a hunk's range line
  ObjRef removed;  // lines of side 1
  ObjRef added;    // lines of side 2
  ObjRef reset;
};

// The text shown for a removed line and the added line paired with it in a unified hunk,
// for one side (1 or 2): the line with what changed in it marked. False, with the message
// in the interpreter, when that fails.
class LineHighlighter {
 public:
  virtual ~LineHighlighter() = default;
  virtual bool Append(const char* text1, std::size_t length1, const char* text2,
                      std::size_t length2, int side, ByteBuffer* out) = 0;
};

// The hunks in order.
using HunkList = GrowingList<Hunk>;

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

// The range of a unified hunk header for lines first..last (from 0) of a side.
void AppendUnifiedRangeText(int64_t first, int64_t last, ByteBuffer* out);

// Appends the bytes of a byte-array object (nothing for null).
void AppendObjBytes(Tcl_Obj* bytes, ByteBuffer* out);

// Appends the text of a line as it is shown: under layout.expandTabs its TABs become the
// spaces to the next stop (counted from the text's start), a backspace steps back a column,
// and after a CR inside the line the marker is written again (with its space or TAB) so that
// the stops still line up; marker may be null.
void AppendLineText(const DiffLayout& layout, const char* text, std::size_t length,
                    const char* marker, ByteBuffer* out);

// True when all lines of the chunk are blank (under layout.ignoreBlank) or match test.
bool ChunkIsIgnorable(const DiffLayout& layout, const Chunk& chunk, const TextSide& side1,
                      const TextSide& side2, const IgnoreTest& test);

// Groups the chunks into hunks for context lines of context. With ignorable (one flag per
// chunk, or null), a chunk that may be ignored joins the hunk before it only within context
// lines, and a hunk made only of such chunks is left out. False when memory ran out.
bool GroupHunks(const ChunkList& chunks, int64_t context, const uint8_t* ignorable,
                HunkList* hunks);

// Each appends the hunks (no header lines) to out; false when memory ran out or the call was
// stopped. function and highlight may be null. *failed is set when highlight failed.
struct HunkWriter {
  const DiffLayout* layout;
  const TextSide* side1;
  const TextSide* side2;
  const ChunkList* chunks;
  const HunkList* hunks;
  const DiffColours* colours;
  FunctionLineFinder* function;
  LineHighlighter* highlight;
  CallGuard* guard;
  bool failed = false;
};
// The header line of a unified hunk over range, in the writer's colours, with the function
// text after it: "@@ -N,COUNT +N,COUNT @@ TEXT".
void AppendUnifiedHunkHead(const HunkWriter& writer, const HunkRange& range, ByteBuffer* out);
bool WriteUnifiedHunks(HunkWriter* writer, ByteBuffer* out);
bool WriteContextHunks(HunkWriter* writer, ByteBuffer* out);
bool WriteNormalHunks(HunkWriter* writer, ByteBuffer* out);
// ed commands that turn side 1 into side 2, the last hunk first (diff -e); the side-2 line
// that is a lone "." is written as ".." and mended by an s command.
bool WriteEdHunks(HunkWriter* writer, ByteBuffer* out);
// RCS's form of the edit: "dLINE COUNT" and "aLINE COUNT" followed by the lines (diff -n).
bool WriteRcsHunks(HunkWriter* writer, ByteBuffer* out);

// The formats of the merged output (diff -D and the line and group formats): GNU diff's
// %-directives, each a byte-array object. Line formats: old, new, unchanged; group formats:
// old (lines only removed), new (only added), changed, unchanged.
struct MergedFormats {
  enum Line { kOldLine, kNewLine, kUnchangedLine, kLineFormats };
  enum Group { kOldGroup, kNewGroup, kChangedGroup, kUnchangedGroup, kGroupFormats };
  ObjRef line[kLineFormats];
  ObjRef group[kGroupFormats];
};
// False when a group format nests its conditionals deeper than the writer follows them
// (1000).
bool MergedFormatsNestWithinBound(const DiffLayout& layout, const MergedFormats& formats);
// The whole of both sides: each run of common lines through the unchanged group format,
// each hunk through the group format of its kind (a hunk left out, under -blanklines or
// -ignore, counts as common lines of side 1).
bool WriteMergedFormats(const DiffLayout& layout, const TextSide& side1, const TextSide& side2,
                        const ChunkList& chunks, const HunkList& hunks,
                        const MergedFormats& formats, CallGuard* guard, ByteBuffer* out);
// The whole files in two columns, the hunks' lines marked.
bool WriteSideBySide(const DiffLayout& layout, const TextSide& side1, const TextSide& side2,
                     const ChunkList& chunks, const HunkList& hunks, CallGuard* guard,
                     ByteBuffer* out);

}  // namespace morvane
