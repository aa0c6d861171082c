// git's layout of a coloured unified diff (diff.c, emit_line_0 and ws_check_emit): every line
// ends with a reset, the sign of an added line has its own colour span, and the white-space
// errors of added lines (blanks at the end, a space before a TAB in the indentation, blank
// lines added at the end of the file) are shown in the whitespace colour.
#include "output/git_style.h"

#include <algorithm>

namespace morvane {

const char* const gitColourNames[] = {
    "header",         "hunk",           "removed",         "added",
    "reset",          "context",        "func",            "whitespace",
    "oldMoved",       "oldMovedAlternative",               "oldMovedDimmed",
    "oldMovedAlternativeDimmed",        "newMoved",        "newMovedAlternative",
    "newMovedDimmed", "newMovedAlternativeDimmed",         nullptr,
};

GitStyle::GitStyle() {
  // git's defaults (color.h, diff.c's diff_colors).
  const char* const defaults[kGitColourCount] = {
      "\033[1m",    "\033[36m",   "\033[31m",   "\033[32m",   "\033[m",     "",
      "",           "\033[41m",   "\033[1;35m", "\033[1;34m", "\033[2m",    "\033[2;3m",
      "\033[1;36m", "\033[1;33m", "\033[2m",    "\033[2;3m",
  };
  for (int k = 0; k < kGitColourCount; ++k) colours[k] = defaults[k];
}

namespace {

constexpr char kNoNewline[] = "\\ No newline at end of file";
constexpr uint8_t kMarkDim = 4;

// git's isspace: SP, TAB, LF, CR.
bool GitSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool BlankLine(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (!GitSpace(text[i])) return false;
  }
  return true;
}

// A line's bytes without its LF, a CR before the LF included (git shows the CR).
struct RawLine {
  const char* text;
  std::size_t length;
};
RawLine Raw(const TextSide& side, uint32_t k, bool keepCr = true) {
  const bool crKept = keepCr && (side.start[k] & TextSide::kFlag) != 0;
  return {side.Line(k), side.LineLength(k) + (crKept ? 1 : 0)};
}

// The lines at the end of a side that are blank, as git counts them.
uint32_t TrailingBlank(const TextSide& side) {
  uint32_t count = 0;
  while (count < side.count) {
    const RawLine line = Raw(side, side.count - 1 - count);
    if (!BlankLine(line.text, line.length)) break;
    ++count;
  }
  return count;
}

void Put(const std::string& s, ByteBuffer* out) { out->Append(s.data(), s.size()); }

// emit_line_0 with a colour before the sign and none after it: colour, sign, text, reset;
// a CR at the end goes after the reset.
void EmitLine(const std::string& colour, const std::string& reset, char sign, RawLine line,
              ByteBuffer* out) {
  bool cr = line.length > 0 && line.text[line.length - 1] == '\r';
  const std::size_t length = line.length - (cr ? 1 : 0);
  Put(colour, out);
  out->AppendByte(sign);
  out->Append(line.text, length);
  Put(reset, out);
  if (cr) out->AppendByte('\r');
  out->AppendByte('\n');
}

// An added line, as git writes it when it checks white space (its default for added lines):
// the sign alone in colour, then the indentation, the text in colour and the errors in the
// whitespace colour (ws_check_emit with blank-at-eol and space-before-tab).
void EmitAddedLine(const GitStyle& style, const std::string& colour, RawLine line,
                   ByteBuffer* out) {
  const std::string& reset = style.colours[kGitReset];
  const std::string& ws = style.colours[kGitWhitespace];
  Put(colour, out);
  out->AppendByte('+');
  Put(reset, out);
  const char* text = line.text;
  const std::size_t length = line.length;
  std::size_t trailing = length;
  while (trailing > 0 && GitSpace(text[trailing - 1])) --trailing;
  std::size_t written = 0;
  std::size_t i = 0;
  for (; i < trailing; ++i) {
    if (text[i] == ' ') continue;
    if (text[i] != '\t') break;
    if (written < i) {
      Put(ws, out);
      out->Append(text + written, i - written);
      Put(reset, out);
      out->AppendByte('\t');
    } else {
      out->Append(text + written, i - written + 1);
    }
    written = i + 1;
  }
  if (trailing > written) {
    Put(colour, out);
    out->Append(text + written, trailing - written);
    Put(reset, out);
  }
  if (trailing != length) {
    Put(ws, out);
    out->Append(text + trailing, length - trailing);
    Put(reset, out);
  }
  out->AppendByte('\n');
}

// The colour of a changed line of a side from its marks.
const std::string& LineColour(const GitStyle& style, int side, uint8_t marks) {
  if ((marks & kMarkMoved) == 0) return style.colours[side == 1 ? kGitOld : kGitNew];
  // Moved and edited: the moved colour, its dimmed form when dimmed.
  int slot = side == 1 ? kGitOldMoved : kGitNewMoved;
  if (marks & kMarkAlternate) slot += 1;
  if (marks & kMarkDim) slot += 2;
  return style.colours[slot];
}

// dimmed-zebra (diff.c, dim_moved_lines): a moved line is faint unless it borders a moved
// line of the other colour. prev and next are the marks of the changed lines written just
// before and after it, or -1 where something else stands.
uint8_t Dim(uint8_t marks, int prev, int next) {
  if ((marks & kMarkMoved) == 0) return marks;
  const int zebra = kMarkMoved | kMarkAlternate;
  if (prev >= 0 && next >= 0 && (prev & zebra) == (marks & zebra) &&
      (next & zebra) == (marks & zebra)) {
    return marks | kMarkDim;
  }
  if (prev >= 0 && (prev & kMarkMoved) && (prev & kMarkAlternate) != (marks & kMarkAlternate)) {
    return marks;
  }
  if (next >= 0 && (next & kMarkMoved) && (next & kMarkAlternate) != (marks & kMarkAlternate)) {
    return marks;
  }
  return marks | kMarkDim;
}

// git's note after a last line without a line end, in the context colour.
void AppendNoNewline(const GitStyle& style, ByteBuffer* out) {
  Put(style.colours[kGitContext], out);
  out->Append(kNoNewline);
  Put(style.colours[kGitReset], out);
  out->AppendByte('\n');
}

// A line of a moved-and-edited block, in its moved colour, the words that differ from the
// line it faces marked by the writer's highlight. False when the highlight failed.
bool EmitEditedLine(HunkWriter* writer, const GitStyle& style, int side, uint32_t k,
                    uint8_t marks, ByteBuffer* marked, ByteBuffer* out) {
  const TextSide& text = side == 1 ? *writer->side1 : *writer->side2;
  const std::vector<int32_t>& partner = side == 1 ? style.partner1 : style.partner2;
  const RawLine line = Raw(text, k, style.keepCr);
  const std::string& colour = LineColour(style, side, marks);
  const std::string& reset = style.colours[kGitReset];
  const char sign = side == 1 ? '-' : '+';
  if (partner[k] < 0 || writer->highlight == nullptr) {
    EmitLine(colour, reset, sign, line, out);
    return true;
  }
  const std::string& other = style.partners[static_cast<std::size_t>(partner[k])];
  marked->Clear();
  const bool done = side == 1 ? writer->highlight->Append(line.text, line.length, other.data(),
                                                          other.size(), 1, marked)
                              : writer->highlight->Append(other.data(), other.size(), line.text,
                                                          line.length, 2, marked);
  if (!done) {
    writer->failed = true;
    return false;
  }
  Put(colour, out);
  out->AppendByte(sign);
  out->Append(marked->data(), marked->size());
  Put(reset, out);
  out->AppendByte('\n');
  return true;
}

}  // namespace

int ParseMovedBlocks(Tcl_Interp* interp, Tcl_Obj* value, const TextSide& side1,
                     const TextSide& side2, GitStyle* style) {
  Tcl_Size count = 0;
  Tcl_Obj** blocks = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &blocks) != TCL_OK) return TCL_ERROR;
  if (count == 0) return TCL_OK;
  style->marks1.assign(side1.count, 0);
  style->marks2.assign(side2.count, 0);
  for (Tcl_Size k = 0; k < count; ++k) {
    Tcl_Size fields = 0;
    Tcl_Obj** field = nullptr;
    Tcl_WideInt v[5] = {};
    bool good = Tcl_ListObjGetElements(nullptr, blocks[k], &fields, &field) == TCL_OK &&
                fields == 5;
    for (int f = 0; good && f < 5; ++f) {
      good = Tcl_GetWideIntFromObj(nullptr, field[f], &v[f]) == TCL_OK;
    }
    const TextSide& side = v[0] == 1 ? side1 : side2;
    good = good && (v[0] == 1 || v[0] == 2) && v[1] >= 1 && v[2] >= 0 &&
           v[1] - 1 + v[2] <= side.count && (v[4] == 0 || v[4] == 1);
    if (!good) {
      Tcl_SetObjResult(interp,
                       Tcl_ObjPrintf("bad moved block \"%s\": give {side start count otherStart "
                                     "alternate}, lines from 1, within the texts",
                                     Tcl_GetString(blocks[k])));
      return TCL_ERROR;
    }
    std::vector<uint8_t>& marks = v[0] == 1 ? style->marks1 : style->marks2;
    const uint8_t mark = kMarkMoved | (v[4] ? kMarkAlternate : 0);
    std::fill(marks.begin() + (v[1] - 1), marks.begin() + (v[1] - 1 + v[2]), mark);
  }
  return TCL_OK;
}

int ParseEditedLines(Tcl_Interp* interp, Tcl_Obj* value, const TextSide& side1,
                     const TextSide& side2, GitStyle* style) {
  Tcl_Size count = 0;
  Tcl_Obj** lines = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &lines) != TCL_OK) return TCL_ERROR;
  if (count == 0) return TCL_OK;
  if (style->marks1.empty()) style->marks1.assign(side1.count, 0);
  if (style->marks2.empty()) style->marks2.assign(side2.count, 0);
  style->partner1.assign(side1.count, -1);
  style->partner2.assign(side2.count, -1);
  for (Tcl_Size k = 0; k < count; ++k) {
    Tcl_Size fields = 0;
    Tcl_Obj** field = nullptr;
    Tcl_WideInt side = 0;
    Tcl_WideInt line = 0;
    bool good = Tcl_ListObjGetElements(nullptr, lines[k], &fields, &field) == TCL_OK &&
                (fields == 2 || fields == 3) &&
                Tcl_GetWideIntFromObj(nullptr, field[0], &side) == TCL_OK &&
                Tcl_GetWideIntFromObj(nullptr, field[1], &line) == TCL_OK &&
                (side == 1 || side == 2) && line >= 1 &&
                line <= (side == 1 ? side1.count : side2.count);
    if (!good) {
      Tcl_SetObjResult(interp,
                       Tcl_ObjPrintf("bad edited line \"%s\": give {side line ?otherText?}, "
                                     "lines from 1, within the texts",
                                     Tcl_GetString(lines[k])));
      return TCL_ERROR;
    }
    const auto index = static_cast<std::size_t>(line - 1);
    uint8_t& mark = (side == 1 ? style->marks1 : style->marks2)[index];
    // A line of an exact block keeps git's colour; the others of the block are moved too.
    if ((mark & kMarkMoved) == 0) mark = kMarkMoved | kMarkEdited;
    if (fields == 3) {
      Tcl_Size length = 0;
      const unsigned char* text = Tcl_GetByteArrayFromObj(field[2], &length);
      (side == 1 ? style->partner1 : style->partner2)[index] =
          static_cast<int32_t>(style->partners.size());
      style->partners.emplace_back(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(length));
    }
  }
  return TCL_OK;
}

bool WriteGitUnifiedHunks(HunkWriter* writer, const GitStyle& style, ByteBuffer* out) {
  const TextSide& side1 = *writer->side1;
  const TextSide& side2 = *writer->side2;
  const ChunkList& chunks = *writer->chunks;
  const DiffLayout& layout = *writer->layout;
  const std::string& reset = style.colours[kGitReset];
  const std::string& context = style.colours[kGitContext];
  // git shows blank lines added at the end as errors when the new side ends with more blank
  // lines than the old one, from where the blank ends begin on both sides.
  const uint32_t blank1 = TrailingBlank(side1);
  const uint32_t blank2 = TrailingBlank(side2);
  const bool blankAtEnd = blank2 > blank1;
  const int64_t blankFrom1 = int64_t{side1.count} - blank1 + 1;  // as a line number
  const uint32_t blankFrom2 = side2.count - blank2;
  auto markOf = [&](int side, uint32_t k) -> uint8_t {
    const std::vector<uint8_t>& marks = side == 1 ? style.marks1 : style.marks2;
    return marks.empty() ? 0 : marks[k];
  };
  ByteBuffer function;
  ByteBuffer marked;
  std::vector<uint8_t> shown;  // the marks of a chunk's lines as written, dimmed
  for (std::size_t h = 0; h < writer->hunks->count; ++h) {
    const Hunk& hunk = writer->hunks->items[h];
    const HunkRange range = RangeOfHunk(chunks, hunk, layout.context, layout.from1, layout.to1);
    Put(style.colours[kGitFrag], out);
    out->Append("@@ -");
    AppendUnifiedRangeText(range.first1, range.last1, out);
    out->Append(" +");
    AppendUnifiedRangeText(range.first2, range.last2, out);
    out->Append(" @@");
    Put(reset, out);
    if (writer->function != nullptr) {
      function.Clear();
      writer->function->Append(range.first1, &function);
      std::size_t blanks = 0;
      while (blanks < function.size() && (function.data()[blanks] == ' ' ||
                                          function.data()[blanks] == '\t')) {
        ++blanks;
      }
      if (blanks != 0) {
        Put(context, out);
        out->Append(function.data(), blanks);
        Put(reset, out);
      }
      if (blanks < function.size()) {
        Put(style.colours[kGitFunc], out);
        out->Append(function.data() + blanks, function.size() - blanks);
        Put(reset, out);
      }
    }
    out->AppendByte('\n');
    auto contextLine = [&](int64_t k) {
      EmitLine(context, reset, ' ', Raw(side1, static_cast<uint32_t>(k), style.keepCr), out);
      if (side1.incomplete && k == int64_t{side1.count} - 1) AppendNoNewline(style, out);
    };
    int64_t at1 = range.first1;
    for (std::size_t c = hunk.first; c <= hunk.last; ++c) {
      if (writer->guard->Poll()) return false;
      const Chunk& chunk = chunks.items[c];
      for (; at1 < chunk.line1; ++at1) contextLine(at1);
      // The marks in writing order; a missing-LF note between the sides parts them.
      const uint32_t total = chunk.count1 + chunk.count2;
      shown.assign(total, 0);
      for (uint32_t i = 0; i < chunk.count1; ++i) shown[i] = markOf(1, chunk.line1 + i);
      for (uint32_t i = 0; i < chunk.count2; ++i) {
        shown[chunk.count1 + i] = markOf(2, chunk.line2 + i);
      }
      const bool parted = chunk.count1 != 0 && side1.incomplete &&
                          chunk.line1 + chunk.count1 == side1.count;
      if (style.dimmed) {
        std::vector<uint8_t> plain(shown);
        for (uint32_t i = 0; i < total; ++i) {
          const bool cutBefore = i == 0 || (parted && i == chunk.count1);
          const bool cutAfter = i + 1 == total || (parted && i + 1 == chunk.count1);
          shown[i] = Dim(plain[i], cutBefore ? -1 : plain[i - 1], cutAfter ? -1 : plain[i + 1]);
        }
      }
      for (uint32_t i = 0; i < chunk.count1; ++i) {
        const uint32_t k = chunk.line1 + i;
        if ((shown[i] & kMarkEdited) != 0) {
          if (!EmitEditedLine(writer, style, 1, k, shown[i], &marked, out)) return false;
        } else {
          EmitLine(LineColour(style, 1, shown[i]), reset, '-', Raw(side1, k, style.keepCr), out);
        }
        if (side1.incomplete && k == side1.count - 1) AppendNoNewline(style, out);
      }
      // git's count of the side-1 lines before an added line of this chunk (diff.c,
      // new_blank_line_at_eof): one more than were read, unless the hunk has none of side 1.
      const int64_t preimage = int64_t{chunk.line1} + chunk.count1 +
                               (range.last1 >= range.first1 ? 1 : 0);
      for (uint32_t i = 0; i < chunk.count2; ++i) {
        const uint32_t k = chunk.line2 + i;
        const RawLine line = Raw(side2, k, style.keepCr);
        const uint8_t marks = shown[chunk.count1 + i];
        if ((marks & kMarkEdited) != 0) {
          if (!EmitEditedLine(writer, style, 2, k, marks, &marked, out)) return false;
        } else if (blankAtEnd && k >= blankFrom2 && preimage >= blankFrom1 &&
                   BlankLine(line.text, line.length)) {
          EmitLine(style.colours[kGitWhitespace], reset, '+', line, out);
        } else {
          EmitAddedLine(style, LineColour(style, 2, marks), line, out);
        }
        if (side2.incomplete && k == side2.count - 1) AppendNoNewline(style, out);
      }
      at1 = int64_t{chunk.line1} + chunk.count1;
    }
    for (; at1 <= range.last1; ++at1) contextLine(at1);
    if (!out->ok() || !function.ok() || !marked.ok()) return false;
  }
  return true;
}

}  // namespace morvane
