// The edit-script writers: ed commands (diff -e) and RCS's form of them (diff -n), each
// side-2 line written with the bytes it was read with.
#include <algorithm>

#include "output/diff_writer.h"

namespace morvane {

namespace {

// A line range of side 1 as ed names it: "N" for one line, "N,M" for more, and for none the
// line after which the new lines go.
void AppendEdRange(int64_t first, int64_t last, ByteBuffer* out) {
  if (first < last) {
    out->AppendNumber(first + 1);
    out->AppendByte(',');
  }
  out->AppendNumber(last + 1);
}

// Line k of side 2 as text after an a or c command: its bytes (TABs expanded under -t).
void AppendInsertedLine(const DiffLayout& layout, const TextSide& side, int64_t k,
                        ByteBuffer* out) {
  const auto line = static_cast<uint32_t>(k);
  AppendLineText(layout, side.Line(line), side.LineLength(line), nullptr, out);
}

}  // namespace

bool WriteEdHunks(HunkWriter* writer, ByteBuffer* out) {
  const TextSide& side2 = *writer->side2;
  const DiffLayout& layout = *writer->layout;
  // Last hunk first: each command's line numbers then still name lines of side 1.
  for (std::size_t h = writer->hunks->count; h-- > 0;) {
    if (writer->guard->Poll()) return false;
    const HunkRange range = RangeOfHunk(*writer->chunks, writer->hunks->items[h], 0);
    const bool removes = range.first1 <= range.last1;
    const bool adds = range.first2 <= range.last2;
    AppendEdRange(range.first1, range.last1, out);
    out->AppendByte(!removes ? 'a' : !adds ? 'd' : 'c');
    out->AppendByte('\n');
    if (!adds) continue;
    bool inserting = true;
    for (int64_t k = range.first2; k <= range.last2; ++k) {
      if (!inserting) {
        out->Append("a\n");
        inserting = true;
      }
      const auto line = static_cast<uint32_t>(k);
      if (side2.LineLength(line) == 1 && side2.Line(line)[0] == '.') {
        // A lone "." would end the insertion: it goes in doubled and loses a dot after.
        out->Append("..\n.\ns/.//\n");
        inserting = false;
        continue;
      }
      AppendInsertedLine(layout, side2, k, out);
      // An ed script always ends its lines; the tool completes a missing last LF first.
      out->AppendByte('\n');
    }
    if (inserting) out->Append(".\n");
    if (!out->ok()) return false;
  }
  return true;
}

bool WriteRcsHunks(HunkWriter* writer, ByteBuffer* out) {
  const TextSide& side2 = *writer->side2;
  const DiffLayout& layout = *writer->layout;
  for (std::size_t h = 0; h < writer->hunks->count; ++h) {
    if (writer->guard->Poll()) return false;
    const HunkRange range = RangeOfHunk(*writer->chunks, writer->hunks->items[h], 0);
    const int64_t removes = range.last1 - range.first1 + 1;
    const int64_t adds = range.last2 - range.first2 + 1;
    if (removes > 0) {
      out->AppendByte('d');
      out->AppendNumber(range.first1 + 1);
      out->AppendByte(' ');
      out->AppendNumber(removes);
      out->AppendByte('\n');
    }
    if (adds > 0) {
      // The line of side 1 after which the lines go, and how many there are.
      out->AppendByte('a');
      out->AppendNumber(range.last1 + 1);
      out->AppendByte(' ');
      out->AppendNumber(adds);
      out->AppendByte('\n');
      for (int64_t k = range.first2; k <= range.last2; ++k) {
        AppendInsertedLine(layout, side2, k, out);
        // The count tells where the lines end: a missing last LF stays missing.
        if (!(side2.incomplete && k == int64_t{side2.count} - 1)) out->AppendByte('\n');
      }
    }
    if (!out->ok()) return false;
  }
  return true;
}

}  // namespace morvane
