// git's word diff: the removed and added lines of a chunk, each followed by LF, are split
// into words; the words are compared as lines are (a side of one word a line, through the
// same engine), and the output walks the added text, writing the unchanged stretches between
// changed words as they are and each change as its removed then its added words.
#include "output/word_diff.h"

namespace morvane {

namespace {

// git's white space between words.
bool IsWordSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How a style writes the pieces of one kind.
struct PieceMarks {
  const char* before;
  const char* after;
  Tcl_Obj* colour;  // or null
};

// The words of a run of lines: the text, each word's start and end in it, and the words one
// a line, as the comparison reads them.
struct WordRun {
  ByteBuffer text;
  LargeBlock<std::size_t> bounds;  // start, end of word k at 2k, 2k + 1
  std::size_t count = 0;
  ByteBuffer lines;
  TextSide side;

  // Splits text into words; false when memory ran out.
  bool Split() {
    count = 0;
    lines.Clear();
    const char* bytes = text.data();
    const std::size_t size = text.size();
    std::size_t words = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (!IsWordSpace(bytes[i]) && (i == 0 || IsWordSpace(bytes[i - 1]))) ++words;
    }
    if (words != 0 && !bounds.TryResize(2 * words)) return false;
    for (std::size_t i = 0; i < size;) {
      while (i < size && IsWordSpace(bytes[i])) ++i;
      if (i == size) break;
      const std::size_t start = i;
      while (i < size && !IsWordSpace(bytes[i])) ++i;
      bounds[2 * count] = start;
      bounds[2 * count + 1] = i;
      ++count;
      lines.Append(bytes + start, i - start);
      lines.AppendByte('\n');
    }
    return lines.ok();
  }
  // The bytes from the first of count words from first to the end of the last, or an empty
  // stretch after the word before first for none.
  void Span(uint32_t first, uint32_t words, std::size_t* begin, std::size_t* end) const {
    if (words != 0) {
      *begin = bounds[2 * first];
      *end = bounds[2 * (first + words - 1) + 1];
    } else {
      *begin = *end = first == 0 ? 0 : bounds[2 * (first - 1) + 1];
    }
  }
};

// Appends text as a style writes pieces of one kind: each stretch between LFs in the marks,
// each LF as newline.
void AppendPieces(const PieceMarks& marks, const char* newline, Tcl_Obj* reset,
                  const char* text, std::size_t length, ByteBuffer* out) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != '\n') continue;
    if (i > start) {
      AppendObjBytes(marks.colour, out);
      out->Append(marks.before);
      out->Append(text + start, i - start);
      out->Append(marks.after);
      if (marks.colour != nullptr) AppendObjBytes(reset, out);
    }
    if (i < length) out->Append(newline);
    start = i + 1;
  }
}

class WordDiffWriter {
 public:
  WordDiffWriter(HunkWriter* writer, WordStyle style) : writer_(writer), style_(style) {
    const DiffColours& colours = *writer->colours;
    const bool colour = style == WordStyle::kColour;
    if (style == WordStyle::kPorcelain) {
      removed_ = {"-", "\n", nullptr};
      added_ = {"+", "\n", nullptr};
      same_ = {" ", "\n", nullptr};
      newline_ = "~\n";
    } else {
      removed_ = {colour ? "" : "[-", colour ? "" : "-]",
                  colour ? colours.removed.get() : nullptr};
      added_ = {colour ? "" : "{+", colour ? "" : "+}", colour ? colours.added.get() : nullptr};
      same_ = {"", "", nullptr};
      newline_ = "\n";
    }
    options_.guard = writer->guard;
  }

  bool Write(ByteBuffer* out) {
    const TextSide& side1 = *writer_->side1;
    const ChunkList& chunks = *writer_->chunks;
    const DiffLayout& layout = *writer_->layout;
    for (std::size_t h = 0; h < writer_->hunks->count; ++h) {
      const Hunk& hunk = writer_->hunks->items[h];
      const HunkRange range = RangeOfHunk(chunks, hunk, layout.context, layout.from1, layout.to1);
      AppendUnifiedHunkHead(*writer_, range, out);
      int64_t at1 = range.first1;
      for (std::size_t c = hunk.first; c <= hunk.last; ++c) {
        if (writer_->guard->Poll()) return false;
        const Chunk& chunk = chunks.items[c];
        for (; at1 < chunk.line1; ++at1) AppendUnchanged(side1, at1, out);
        if (!AppendChunk(chunk, out)) return false;
        at1 = int64_t{chunk.line1} + chunk.count1;
      }
      for (; at1 <= range.last1; ++at1) AppendUnchanged(side1, at1, out);
      if (!out->ok()) return false;
    }
    return true;
  }

 private:
  // An unchanged line: porcelain after a space and followed by "~"; in colour the reset
  // after the text, before a CR that ends it, as git writes it.
  void AppendUnchanged(const TextSide& side, int64_t k, ByteBuffer* out) const {
    const auto line = static_cast<uint32_t>(k);
    const char* text = side.Line(line);
    std::size_t length = side.LineLength(line);
    if (style_ == WordStyle::kPorcelain) {
      out->AppendByte(' ');
      out->Append(text, length);
      out->Append("\n~\n");
      return;
    }
    const bool cr = style_ == WordStyle::kColour && length > 0 && text[length - 1] == '\r';
    if (cr) --length;
    out->Append(text, length);
    if (style_ == WordStyle::kColour && length > 0) AppendObjBytes(writer_->colours->reset.get(), out);
    if (cr) out->AppendByte('\r');
    out->AppendByte('\n');
  }

  // The lines of a side, each with an LF (a last line without one too, as git reads them).
  static bool Gather(const TextSide& side, uint32_t first, uint32_t count, ByteBuffer* text) {
    text->Clear();
    for (uint32_t k = first; k < first + count; ++k) {
      text->Append(side.Line(k), side.LineLength(k));
      text->AppendByte('\n');
    }
    return text->ok();
  }

  bool AppendChunk(const Chunk& chunk, ByteBuffer* out) {
    Tcl_Obj* reset = writer_->colours->reset.get();
    if (!Gather(*writer_->side1, chunk.line1, chunk.count1, &removedWords_.text) ||
        !Gather(*writer_->side2, chunk.line2, chunk.count2, &addedWords_.text)) {
      writer_->guard->NoteOutOfMemory();
      return false;
    }
    const ByteBuffer& removed = removedWords_.text;
    const ByteBuffer& added = addedWords_.text;
    if (added.size() == 0) {
      AppendPieces(removed_, newline_, reset, removed.data(), removed.size(), out);
      return true;
    }
    if (!removedWords_.Split() || !addedWords_.Split()) {
      writer_->guard->NoteOutOfMemory();
      return false;
    }
    bool tooLong = false;
    TextSide& words1 = removedWords_.side;
    TextSide& words2 = addedWords_.side;
    words1 = TextSide();
    words2 = TextSide();
    if (!ReadTextSide(removedWords_.lines.data(), removedWords_.lines.size(), KeyFolding(),
                      true, writer_->guard, &words1, &tooLong) ||
        !ReadTextSide(addedWords_.lines.data(), addedWords_.lines.size(), KeyFolding(), true,
                      writer_->guard, &words2, &tooLong)) {
      // More words than the engine counts: no memory would hold their comparison either.
      if (tooLong) writer_->guard->NoteOutOfMemory();
      return false;
    }
    CompareSpan span;
    span.to1 = words1.count;
    span.to2 = words2.count;
    ChunkList changes;
    if (!CompareSides(words1, words2, span, &options_, &changes)) return false;
    std::size_t done = 0;  // the added text is written up to here
    for (std::size_t c = 0; c < changes.count; ++c) {
      const Chunk& change = changes.items[c];
      std::size_t begin1 = 0;
      std::size_t end1 = 0;
      std::size_t begin2 = 0;
      std::size_t end2 = 0;
      removedWords_.Span(change.line1, change.count1, &begin1, &end1);
      addedWords_.Span(change.line2, change.count2, &begin2, &end2);
      if (begin2 > done) AppendPieces(same_, newline_, reset, added.data() + done, begin2 - done, out);
      if (end1 > begin1) {
        AppendPieces(removed_, newline_, reset, removed.data() + begin1, end1 - begin1, out);
      }
      if (end2 > begin2) {
        AppendPieces(added_, newline_, reset, added.data() + begin2, end2 - begin2, out);
      }
      done = end2;
    }
    if (done < added.size()) {
      AppendPieces(same_, newline_, reset, added.data() + done, added.size() - done, out);
    }
    return true;
  }

  HunkWriter* writer_;
  WordStyle style_;
  PieceMarks removed_{};
  PieceMarks added_{};
  PieceMarks same_{};
  const char* newline_ = "\n";
  CompareOptions options_;
  WordRun removedWords_;
  WordRun addedWords_;
};

}  // namespace

bool WriteWordDiffHunks(HunkWriter* writer, WordStyle style, ByteBuffer* out) {
  WordDiffWriter words(writer, style);
  return words.Write(out);
}

}  // namespace morvane
