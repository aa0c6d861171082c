// The writers of a comparison's hunks: unified, context, normal and side by side, each line
// written with the bytes it was read with.
#include "output/diff_writer.h"

#include <algorithm>

namespace morvane {

namespace {

// Written after the line's own LF, which the writers add even where the input had none; the note
// is what tells the reader that it was missing.
constexpr char kNoNewline[] = "\\ No newline at end of file\n";

// The range of a unified hunk header from the first and last line (from 0) of a side: "N"
// for one line, "N,COUNT" otherwise, and for no lines the line after which they belong.
void AppendUnifiedRange(int64_t first, int64_t last, ByteBuffer* out) {
  // With lines counted from 0, 5 to 7 gives "6,3", 5 to 5 gives "6", and the empty range 5 to 4
  // gives "5,0": first, left as it is, is already the number from 1 of the line before.
  const int64_t count = last - first + 1;
  if (count == 0) {
    out->AppendNumber(first);
    out->Append(",0");
  } else if (count == 1) {
    out->AppendNumber(first + 1);
  } else {
    out->AppendNumber(first + 1);
    out->AppendByte(',');
    out->AppendNumber(count);
  }
}

// A line range of the normal and context formats: "N" for one line, "N,M" for more, and the
// line before for none.
void AppendNormalRange(int64_t first, int64_t last, ByteBuffer* out) {
  if (first < last) {
    out->AppendNumber(first + 1);
    out->AppendByte(',');
  }
  out->AppendNumber(last + 1);
}

// The count is widened before the subtraction, so an empty side gives -1 and not a wrapped
// unsigned number.
bool IsLastIncomplete(const TextSide& side, int64_t k) {
  return side.incomplete && k == int64_t{side.count} - 1;
}

// The marker before a line's text. In the normal and context formats (spaced) the flag is
// followed by a space, or a TAB under -T, and is written again after a CR inside the line
// under -t; in the unified format a TAB follows the flag under -T, and a common line's
// space becomes that TAB.
struct Marker {
  // Room for the flag, one separator and the closing zero. The text is appended as a C string, so
  // a zero in the second place makes a marker of one character.
  char text[3] = {};
  bool spaced = false;
};

Marker MakeMarker(const DiffLayout& layout, char flag, bool spaced) {
  Marker marker;
  marker.spaced = spaced;
  if (spaced) {
    marker.text[0] = flag;
    marker.text[1] = layout.initialTab ? '\t' : ' ';
  } else if (flag == ' ') {
    marker.text[0] = layout.initialTab ? '\t' : ' ';
  } else {
    marker.text[0] = flag;
    marker.text[1] = layout.initialTab ? '\t' : '\0';
  }
  return marker;
}

// colour, marker, text, reset and LF.
void AppendColoured(const DiffLayout& layout, Tcl_Obj* colour, const Marker& marker,
                    const char* text, std::size_t length, Tcl_Obj* reset, ByteBuffer* out) {
  // A null colour or reset writes nothing, which is how common lines of the unified format stay
  // plain. Only a spaced marker is handed on to be repeated after a CR.
  AppendObjBytes(colour, out);
  out->Append(marker.text);
  AppendLineText(layout, text, length, marker.spaced ? marker.text : nullptr, out);
  AppendObjBytes(reset, out);
  out->AppendByte('\n');
}

// One line of a side after its marker, in colour, its LF, and the note for the incomplete
// last line.
void AppendMarkedLine(const DiffLayout& layout, const TextSide& side, int64_t k,
                      const Marker& marker, Tcl_Obj* colour, Tcl_Obj* reset, ByteBuffer* out) {
  // k must be a line of the side, from 0 to count - 1; nothing here checks it before the
  // narrowing.
  const auto line = static_cast<uint32_t>(k);
  AppendColoured(layout, colour, marker, side.Line(line), side.LineLength(line), reset, out);
  if (IsLastIncomplete(side, k)) out->Append(kNoNewline);
}

// Lines first..last of a side (kept within the side), each after a spaced marker, as the
// normal and context formats write them.
void AppendPrefixedLines(const DiffLayout& layout, const TextSide& side, char flag,
                         int64_t first, int64_t last, Tcl_Obj* colour, Tcl_Obj* reset,
                         ByteBuffer* out) {
  // A range whose last line is before its first writes nothing, so callers pass empty gaps between
  // chunks without a test.
  const Marker marker = MakeMarker(layout, flag, true);
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, int64_t{side.count} - 1);
  for (int64_t k = first; k <= last; ++k) {
    AppendMarkedLine(layout, side, k, marker, colour, reset, out);
  }
}

// Side by side ------------------------------------------------------------------------------

// How TABs are written side by side: stops every size columns, or spaces alone (-t).
struct TabStops {
  // Must be above zero, as columns are taken modulo it.
  int64_t size = 8;
  bool expand = false;
};

// The TABs and spaces that lead from column from to column to.
void AppendTabTo(const TabStops& stops, int64_t from, int64_t to, ByteBuffer* out) {
  // From column 3 to 20 with stops every 8, next is 8 and two TABs reach 16, then four spaces
  // follow; with expand set, 17 spaces are written. When to is not beyond from, both counts are 0
  // and nothing is written.
  const int64_t size = stops.size;
  const int64_t next = from + size - from % size;
  const int64_t tabs = !stops.expand && to >= next ? (to - next) / size + 1 : 0;
  if (tabs > 0) from = next + size * (tabs - 1);
  out->AppendRepeated('\t', static_cast<std::size_t>(tabs));
  out->AppendRepeated(' ', static_cast<std::size_t>(std::max<int64_t>(0, to - from)));
}

// The length of the UTF-8 character at text[0, available), or 0 when none starts there.
std::size_t Utf8Sequence(const unsigned char* text, std::size_t available) {
  // text[0] is read before available is looked at, so the caller must have at least one byte left.
  // The bytes 0x80 to 0xC1 and those above 0xF4 cannot start a character, and one cut off by the
  // end of the line gives 0 as well.
  std::size_t length = 0;
  if (text[0] >= 0xC2 && text[0] <= 0xDF) {
    length = 2;
  } else if (text[0] >= 0xE0 && text[0] <= 0xEF) {
    length = 3;
  } else if (text[0] >= 0xF0 && text[0] <= 0xF4) {
    length = 4;
  }
  if (length == 0 || length > available) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

// Writes a line cut to bound columns and returns the column reached, as GNU diff does: TABs
// are kept when they fit, CR restarts the line (at column indent), a backspace steps back,
// a UTF-8 character takes one column, other control characters none.
int64_t AppendHalfLine(const TabStops& stops, const char* line, std::size_t length,
                       int64_t bound, int64_t indent, ByteBuffer* out) {
  // A line of printable ASCII alone has one column per byte, so it is cut by length without the
  // walk below. bound must not be negative, as it is cast to an unsigned size.
  std::size_t printable = 0;
  while (printable < length && line[printable] >= ' ' && line[printable] <= '~') ++printable;
  if (printable == length) {
    std::size_t shown = std::min<std::size_t>(length, static_cast<std::size_t>(bound));
    out->Append(line, shown);
    return static_cast<int64_t>(shown);
  }
  // in is the column the whole line would have reached, while position is the column reached by
  // what was written. They part once something no longer fits, and in goes on counting so that
  // later backspaces can lead back into the visible part.
  int64_t in = 0;
  int64_t position = 0;
  const auto* text = reinterpret_cast<const unsigned char*>(line);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = text[i];
    if (c == '\t') {
      const int64_t spaces = stops.size - in % stops.size;
      // Written only while nothing has been cut off. As spaces, a TAB is filled up to bound; as a
      // TAB character it is kept only if its stop lies before bound, and otherwise only in moves
      // on, to bound or past it, so that the text after it is cut.
      if (in == position) {
        const int64_t stop = position + spaces;
        if (stops.expand) {
          const int64_t end = std::min(stop, bound);
          if (end > position) {
            out->AppendRepeated(' ', static_cast<std::size_t>(end - position));
            position = end;
          }
        } else if (stop < bound) {
          position = stop;
          out->AppendByte('\t');
        }
      }
      in += spaces;
    } else if (c == '\r') {
      // The terminal goes back to column 0 of the row, so the right half has to be led to its
      // indent again; in and position count from the start of the half.
      out->AppendByte('\r');
      AppendTabTo(stops, 0, indent, out);
      in = 0;
      position = 0;
    } else if (c == '\b') {
      // At column 0 a backspace is dropped, and while in stays at or past bound it only counts.
      // With bound 8 and stops every 8, "abc", a TAB and a backspace leave in at 7 and position at
      // 3, so four spaces are written to catch up rather than a backspace.
      if (in != 0 && --in < bound) {
        if (position <= in) {
          out->AppendRepeated(' ', static_cast<std::size_t>(in - position));
          position = in;
        } else {
          position = in;
          out->AppendByte('\b');
        }
      }
    } else if (c >= 32 && c < 127) {
      if (in < bound) {
        ++in;
        position = in;
        out->AppendByte(static_cast<char>(c));
      } else {
        ++in;
      }
    } else if (std::size_t sequence = Utf8Sequence(text + i, length - i); sequence != 0) {
      // in is raised before the test, so the character is written whole if its column is within
      // bound and left out whole otherwise. The loop's own ++i steps over its last byte.
      ++in;
      if (in <= bound) {
        position = in;
        out->Append(line + i, sequence);
      }
      i += sequence - 1;
    } else if (c == 0 || c == 11 || c == 12 || c >= 128) {
      // These bytes take no column, so neither counter moves; bytes from 128 up come here when
      // they form no UTF-8 character.
      if (in < bound) out->AppendByte(static_cast<char>(c));
    } else if (in <= bound) {
      out->AppendByte(static_cast<char>(c));
    }
  }
  // The caller starts its TABs and spaces from this column, so it must be the one reached on
  // output, not the length of the uncut line.
  return position;
}

// halfWidth bounds the text of each half, column2 is where the right half starts, and middle is
// the column of the separator in the gutter between them.
struct Columns {
  TabStops stops;
  int64_t halfWidth;
  int64_t column2;
  int64_t middle;
};

// Lines are counted from 0, so no line index can be negative.
constexpr int64_t kNoLine = -1;

// One side-by-side row: left and right are line indices or kNoLine, separator one of ' ',
// '|', '<', '>', '(' and ')'.
void AppendSideRow(const TextSide& side1, int64_t left, char separator, const TextSide& side2,
                   int64_t right, const Columns& columns, ByteBuffer* out) {
  int64_t column = 0;
  bool newline = false;
  bool rightNewline = false;
  if (left != kNoLine) {
    newline = !IsLastIncomplete(side1, left);
    const auto k = static_cast<uint32_t>(left);
    column = AppendHalfLine(columns.stops, side1.Line(k), side1.LineLength(k),
                            columns.halfWidth, 0, out);
  }
  if (right != kNoLine) rightNewline = !IsLastIncomplete(side2, right);
  if (separator != ' ') {
    AppendTabTo(columns.stops, column, columns.middle, out);
    column = columns.middle + 1;
    // Two changed lines of which just one ends in a newline get a slash in place of the bar: '/'
    // when the left one has it, '\' when the right one has.
    if (separator == '|' && newline != rightNewline) separator = newline ? '/' : '\\';
    out->AppendByte(separator);
  }
  if (right != kNoLine) {
    newline = newline || rightNewline;
    const auto k = static_cast<uint32_t>(right);
    // For an empty right line nothing is written after the separator, so the row gets no trailing
    // blanks.
    if (side2.LineLength(k) != 0) {
      AppendTabTo(columns.stops, column, columns.column2, out);
      AppendHalfLine(columns.stops, side2.Line(k), side2.LineLength(k), columns.halfWidth,
                     columns.column2, out);
    }
  }
  // The row ends in LF if either of its lines did. Only a row whose lines all lack the newline is
  // left open, as its input was.
  if (newline) out->AppendByte('\n');
}

}  // namespace

void AppendUnifiedRangeText(int64_t first, int64_t last, ByteBuffer* out) {
  AppendUnifiedRange(first, last, out);
}

void AppendUnifiedHunkHead(const HunkWriter& writer, const HunkRange& range, ByteBuffer* out) {
  AppendObjBytes(writer.colours->hunk.get(), out);
  out->Append("@@ -");
  AppendUnifiedRange(range.first1, range.last1, out);
  out->Append(" +");
  AppendUnifiedRange(range.first2, range.last2, out);
  out->Append(" @@");
  AppendObjBytes(writer.colours->reset.get(), out);
  // The function text comes after the reset, so it is outside the hunk colour; it is asked for by
  // the hunk's first line of side 1, context included.
  if (writer.function != nullptr) writer.function->Append(range.first1, out);
  out->AppendByte('\n');
}

void AppendObjBytes(Tcl_Obj* bytes, ByteBuffer* out) {
  if (bytes == nullptr) return;
  Tcl_Size length = 0;
  // The bytes belong to the Tcl object, so they are copied to the buffer at once and the pointer
  // is not kept.
  const unsigned char* data = Tcl_GetByteArrayFromObj(bytes, &length);
  out->Append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

void AppendLineText(const DiffLayout& layout, const char* text, std::size_t length,
                    const char* marker, ByteBuffer* out) {
  if (!layout.expandTabs) {
    out->Append(text, length);
    return;
  }
  // Columns are counted from the start of the text, without the marker, so TABs expand the same
  // after any marker. With stops every 8, a TAB after "ab" becomes 6 spaces.
  int64_t column = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      const int64_t spaces = layout.tabSize - column % layout.tabSize;
      column += spaces;
      out->AppendRepeated(' ', static_cast<std::size_t>(spaces));
    } else if (c == '\r') {
      out->AppendByte('\r');
      // The text after a CR would overwrite the marker on a terminal, so the marker is written
      // again. A CR that ends the line has no text after it and gets none.
      if (marker != nullptr && i + 1 < length) out->Append(marker);
      column = 0;
    } else if (c == '\b') {
      // Dropped at column 0, where it would step back into the marker.
      if (column == 0) continue;
      --column;
      out->AppendByte('\b');
    } else {
      // Only printable ASCII moves the column; control characters and the bytes of UTF-8
      // characters are copied without counting.
      if (c >= ' ' && c <= '~') ++column;
      out->AppendByte(static_cast<char>(c));
    }
  }
}

bool ChunkIsIgnorable(const DiffLayout& layout, const Chunk& chunk, const TextSide& side1,
                      const TextSide& side2, const IgnoreTest& test) {
  // A single line that is neither blank nor matched makes the whole chunk count. Both sides are
  // looked at, so a deletion that could be ignored is still shown if the lines that replace it
  // cannot.
  for (int side = 0; side < 2; ++side) {
    const TextSide& text = side == 0 ? side1 : side2;
    const uint32_t first = side == 0 ? chunk.line1 : chunk.line2;
    const uint32_t count = side == 0 ? chunk.count1 : chunk.count2;
    for (uint32_t k = first; k < first + count; ++k) {
      const char* line = text.Line(k);
      const std::size_t length = text.LineLength(k);
      if (layout.ignoreBlank) {
        // An empty line stays blank without entering the loop. Any other line is blank only under
        // spaceBlank and if it holds nothing but whitespace; one that is not blank still goes on
        // to the test below.
        bool blank = true;
        for (std::size_t i = 0; i < length && blank; ++i) {
          const char c = line[i];
          blank = layout.spaceBlank &&
                  (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r');
        }
        if (blank) continue;
      }
      if (!test.Matches(line, length)) return false;
    }
  }
  return true;
}

bool GroupHunks(const ChunkList& chunks, int64_t context, const uint8_t* ignorable,
                HunkList* hunks) {
  std::size_t first = 0;
  while (first < chunks.count) {
    std::size_t last = first;
    while (last + 1 < chunks.count) {
      const Chunk& chunk = chunks.items[last];
      const int64_t gap =
          int64_t{chunks.items[last + 1].line1} - chunk.line1 - chunk.count1;
      // gap is the number of common lines before the next chunk. With context 3, chunks 6 lines
      // apart share a hunk, as their contexts touch, and 7 lines part them. An ignorable chunk
      // joins only when closer than the context, so at most 2 lines away.
      const int64_t threshold =
          ignorable != nullptr && ignorable[last + 1] ? context : 2 * context + 1;
      if (gap >= threshold) break;
      ++last;
    }
    // A hunk of ignorable chunks alone is dropped, but one chunk that counts keeps the whole hunk,
    // ignorable chunks included.
    bool trivial = ignorable != nullptr;
    for (std::size_t i = first; i <= last && trivial; ++i) trivial = ignorable[i] != 0;
    if (!trivial && !hunks->Push({first, last})) return false;
    first = last + 1;
  }
  return true;
}

bool WriteUnifiedHunks(HunkWriter* writer, ByteBuffer* out) {
  const TextSide& side1 = *writer->side1;
  const TextSide& side2 = *writer->side2;
  const ChunkList& chunks = *writer->chunks;
  const DiffColours& colours = *writer->colours;
  const DiffLayout& layout = *writer->layout;
  const Marker common = MakeMarker(layout, ' ', false);
  const Marker removed = MakeMarker(layout, '-', false);
  const Marker added = MakeMarker(layout, '+', false);
  ByteBuffer shown;
  for (std::size_t h = 0; h < writer->hunks->count; ++h) {
    const Hunk& hunk = writer->hunks->items[h];
    const HunkRange range = RangeOfHunk(chunks, hunk, layout.context, layout.from1, layout.to1);
    AppendUnifiedHunkHead(*writer, range, out);
    // Common lines are written from side 1 alone, so where the two sides differ in ignored ways,
    // side 1's bytes show. at1 is the next line of side 1 to write.
    int64_t at1 = range.first1;
    for (std::size_t c = hunk.first; c <= hunk.last; ++c) {
      if (writer->guard->Poll()) return false;
      const Chunk& chunk = chunks.items[c];
      for (; at1 < chunk.line1; ++at1) {
        AppendMarkedLine(layout, side1, at1, common, nullptr, nullptr, out);
      }
      // Highlighting sets line i of the removed against line i of the added. With 2 removed and 5
      // added lines, the first 2 of each side are highlighted and the other 3 are written plain in
      // the added colour.
      const uint32_t pairs =
          writer->highlight != nullptr ? std::min(chunk.count1, chunk.count2) : 0;
      for (int side = 1; side <= 2; ++side) {
        const TextSide& text = side == 1 ? side1 : side2;
        const uint32_t first = side == 1 ? chunk.line1 : chunk.line2;
        const uint32_t count = side == 1 ? chunk.count1 : chunk.count2;
        const Marker& marker = side == 1 ? removed : added;
        Tcl_Obj* colour = side == 1 ? colours.removed.get() : colours.added.get();
        for (uint32_t i = 0; i < count; ++i) {
          if (i >= pairs) {
            AppendMarkedLine(layout, text, first + i, marker, colour, colours.reset.get(), out);
            continue;
          }
          const uint32_t k1 = chunk.line1 + i;
          const uint32_t k2 = chunk.line2 + i;
          // One buffer serves all highlighted lines and must be emptied before each.
          shown.Clear();
          if (!writer->highlight->Append(side1.Line(k1), side1.LineLength(k1), side2.Line(k2),
                                         side2.LineLength(k2), side, &shown)) {
            // Tells a failed highlight from the other reasons for returning false, the guard and
            // the buffers.
            writer->failed = true;
            return false;
          }
          AppendColoured(layout, colour, marker, shown.data(), shown.size(),
                         colours.reset.get(), out);
          // The highlighted path does not go through AppendMarkedLine, so it has to add the note
          // for the incomplete last line itself.
          if (IsLastIncomplete(text, first + i)) out->Append(kNoNewline);
        }
      }
      at1 = int64_t{chunk.line1} + chunk.count1;
    }
    for (; at1 <= range.last1; ++at1) {
      AppendMarkedLine(layout, side1, at1, common, nullptr, nullptr, out);
    }
    // The appends above are not checked one by one; the state of both buffers is tested once per
    // hunk.
    if (!out->ok() || !shown.ok()) return false;
  }
  return true;
}

bool WriteContextHunks(HunkWriter* writer, ByteBuffer* out) {
  const ChunkList& chunks = *writer->chunks;
  const DiffColours& colours = *writer->colours;
  const DiffLayout& layout = *writer->layout;
  for (std::size_t h = 0; h < writer->hunks->count; ++h) {
    if (writer->guard->Poll()) return false;
    const Hunk& hunk = writer->hunks->items[h];
    const HunkRange range = RangeOfHunk(chunks, hunk, layout.context, layout.from1, layout.to1);
    out->Append("***************");
    if (writer->function != nullptr) writer->function->Append(range.first1, out);
    out->AppendByte('\n');
    // Totals over the whole hunk, needed before either side is written, because they decide
    // whether a side's lines appear at all.
    int64_t removes = 0;
    int64_t adds = 0;
    for (std::size_t c = hunk.first; c <= hunk.last; ++c) {
      removes += chunks.items[c].count1;
      adds += chunks.items[c].count2;
    }
    for (int side = 0; side < 2; ++side) {
      const TextSide& text = side == 0 ? *writer->side1 : *writer->side2;
      const int64_t first = side == 0 ? range.first1 : range.first2;
      const int64_t last = side == 0 ? range.last1 : range.last2;
      Tcl_Obj* colour = side == 0 ? colours.removed.get() : colours.added.get();
      Tcl_Obj* reset = colours.reset.get();
      AppendObjBytes(colours.hunk.get(), out);
      out->Append(side == 0 ? "*** " : "--- ");
      AppendNormalRange(first, last, out);
      out->Append(side == 0 ? " ****" : " ----");
      AppendObjBytes(reset, out);
      out->AppendByte('\n');
      // A side without changes shows its range line only: its lines would all be common, and the
      // other side's part already has them. A hunk of insertions thus has nothing between its
      // "***" and "---" range lines.
      if ((side == 0 ? removes : adds) == 0) continue;
      int64_t at = first;
      for (std::size_t c = hunk.first; c <= hunk.last; ++c) {
        const Chunk& chunk = chunks.items[c];
        const int64_t line = side == 0 ? chunk.line1 : chunk.line2;
        const int64_t count = side == 0 ? chunk.count1 : chunk.count2;
        const int64_t other = side == 0 ? chunk.count2 : chunk.count1;
        AppendPrefixedLines(layout, text, ' ', at, line - 1, colour, reset, out);
        // '!' marks a chunk with lines on both sides, and each side tests the other's count, so
        // both parts agree on it. When this side's own count is 0 the range is empty and nothing
        // is written.
        AppendPrefixedLines(layout, text, other != 0 ? '!' : (side == 0 ? '-' : '+'), line,
                            line + count - 1, colour, reset, out);
        at = line + count;
      }
      AppendPrefixedLines(layout, text, ' ', at, last, colour, reset, out);
    }
    if (!out->ok()) return false;
  }
  return true;
}

bool WriteNormalHunks(HunkWriter* writer, ByteBuffer* out) {
  const DiffColours& colours = *writer->colours;
  Tcl_Obj* reset = colours.reset.get();
  for (std::size_t h = 0; h < writer->hunks->count; ++h) {
    if (writer->guard->Poll()) return false;
    const HunkRange range = RangeOfHunk(*writer->chunks, writer->hunks->items[h], 0);
    const char letter = range.first1 > range.last1 ? 'a' : range.first2 > range.last2 ? 'd' : 'c';
    AppendObjBytes(colours.hunk.get(), out);
    AppendNormalRange(range.first1, range.last1, out);
    out->AppendByte(letter);
    AppendNormalRange(range.first2, range.last2, out);
    AppendObjBytes(reset, out);
    out->AppendByte('\n');
    AppendPrefixedLines(*writer->layout, *writer->side1, '<', range.first1, range.last1,
                        colours.removed.get(), reset, out);
    if (letter == 'c') out->Append("---\n");
    AppendPrefixedLines(*writer->layout, *writer->side2, '>', range.first2, range.last2,
                        colours.added.get(), reset, out);
    if (!out->ok()) return false;
  }
  return true;
}

bool WriteSideBySide(const DiffLayout& layout, const TextSide& side1, const TextSide& side2,
                     const ChunkList& chunks, const HunkList& hunks, CallGuard* guard,
                     ByteBuffer* out) {
  // The half width is as large as it can be with a gutter of at least 3 columns; with TABs
  // kept, a half line and its gutter span whole TAB stops, so that the right column's TABs
  // line up.
  constexpr int64_t kGutter = 3;
  const int64_t width = layout.width;
  Columns columns;
  columns.stops.size = layout.tabSize;
  columns.stops.expand = layout.expandTabs;
  const int64_t stop = layout.expandTabs ? 1 : layout.tabSize;
  const int64_t stopAndGutter = stop + kGutter;
  // Half of width plus stopAndGutter, rounded down; the last term gives back the one lost when
  // both are odd. For width 130 with TABs kept every 8, unaligned is 70 and offset 64, so
  // halfWidth is 61, column2 64 and middle 62. With -t they are 63, 67 and 64.
  const int64_t unaligned = (width >> 1) + (stopAndGutter >> 1) + (width & stopAndGutter & 1);
  const int64_t offset = unaligned - unaligned % stop;
  columns.halfWidth = std::max<int64_t>(0, std::min(offset - kGutter, width - offset));
  columns.column2 = columns.halfWidth != 0 ? offset : width;
  columns.middle = (columns.halfWidth + columns.column2 - 1) / 2;
  int64_t at1 = 0;
  int64_t at2 = 0;
  // Makes one pass more than there are hunks, for the common lines after the last one; there the
  // range only serves to give the ends of both sides.
  for (std::size_t h = 0; h <= hunks.count; ++h) {
    const bool end = h == hunks.count;
    HunkRange range{side1.count, 0, side2.count, 0};
    if (!end) range = RangeOfHunk(chunks, hunks.items[h], 0);
    if (!layout.suppressCommon) {
      // Common lines face each other (' '); lines left over on one side after an ignored
      // change stand alone (')' right, '(' left); with leftColumn only the left ones show.
      int64_t i = at1;
      int64_t j = at2;
      if (!layout.leftColumn) {
        // Hunks dropped by GroupHunks leave their lines in this stretch, so the two sides can be
        // of unequal length here. The pairs run until one side ends, and at most one of the next
        // two loops has lines left.
        for (; i < range.first1 && j < range.first2; ++i, ++j) {
          if (guard->Poll()) return false;
          AppendSideRow(side1, i, ' ', side2, j, columns, out);
        }
        for (; j < range.first2; ++j) AppendSideRow(side1, kNoLine, ')', side2, j, columns, out);
      }
      for (; i < range.first1; ++i) {
        if (guard->Poll()) return false;
        AppendSideRow(side1, i, '(', side2, kNoLine, columns, out);
      }
    }
    if (end) break;
    int64_t i = range.first1;
    int64_t j = range.first2;
    // Changed lines are paired in order, and the longer side's rest stands alone: 3 lines against
    // 5 give three '|' rows and two '>' rows.
    for (; i <= range.last1 && j <= range.last2; ++i, ++j) {
      AppendSideRow(side1, i, '|', side2, j, columns, out);
    }
    for (; j <= range.last2; ++j) AppendSideRow(side1, kNoLine, '>', side2, j, columns, out);
    for (; i <= range.last1; ++i) AppendSideRow(side1, i, '<', side2, kNoLine, columns, out);
    // For a side without lines, last + 1 is its first again, so no line is skipped or repeated.
    at1 = range.last1 + 1;
    at2 = range.last2 + 1;
    if (!out->ok()) return false;
  }
  // The last pass leaves the loop before the check inside it, so the buffer is tested once more
  // for the closing common lines.
  return out->ok();
}

}  // namespace morvane
