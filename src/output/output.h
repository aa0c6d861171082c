// The output writers of the two tools: a comparison's hunks in the unified, context, normal and
// side-by-side formats, and a merge's text with its conflict markers, made from the bytes of
// the inputs as read, so that every line shown keeps its bytes.
//
// Flow: the bytes of each input become a TextSide (its lines, and one comparison key per line
// folded as GNU diff's -i, -E, -Z, -b, -w and a CR before LF are); the keys are compared by the
// engine, as Morvane::diffLists compares the elements of two lists, into changed chunks; the
// chunks are grouped into hunks and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "package/large_block.h"
#include "package/options.h"
#include "package/tcl.h"

namespace morvane {

// Where a ByteBuffer hands its bytes on, block by block.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not be written.
  virtual bool Write(const char* bytes, std::size_t length) = 0;
};

// A growing block of bytes. Append answers false once memory ran out (or a sink failed), and
// every later call then does nothing: the writer checks ok() once, at the end. With a sink,
// the bytes go to it whenever a block fills, and Flush() hands on the rest.
class ByteBuffer {
 public:
  void SetSink(ByteSink* sink, std::size_t blockBytes) {
    sink_ = sink;
    blockBytes_ = blockBytes;
  }
  bool Flush();
  bool sinkFailed() const { return sinkFailed_; }
  // True once bytes went to the sink.
  bool flushed() const { return flushed_; }
  bool Append(const char* bytes, std::size_t length);
  bool Append(const char* text);
  bool AppendByte(char byte) { return Append(&byte, 1); }
  bool AppendRepeated(char byte, std::size_t count);
  bool AppendNumber(int64_t value);
  // Appends length bytes for the caller to write; null when memory ran out. Truncate(size)
  // then gives back what was not used.
  char* Extend(std::size_t length);
  void Truncate(std::size_t size) { size_ = size; }
  void Clear() { size_ = 0; }
  bool ok() const { return ok_; }
  const char* data() const { return static_cast<const char*>(block_.get()); }
  std::size_t size() const { return size_; }

 private:
  bool Reserve(std::size_t more);
  LargeBytes block_;
  std::size_t size_ = 0;
  bool ok_ = true;
  ByteSink* sink_ = nullptr;
  std::size_t blockBytes_ = 0;
  bool sinkFailed_ = false;
  bool flushed_ = false;
};

// How the comparison keys of a side's lines are folded. White space is SP, TAB, VT, FF, CR.
struct KeyFolding {
  bool ignoreCase = false;     // -i: ASCII letters folded
  bool tabExpansion = false;   // -E: TABs expanded to stops every tabSize columns
  bool trailingSpace = false;  // -Z: white space at line end dropped
  bool spaceChange = false;    // -b: runs of white space as one space, trailing dropped
  bool allSpace = false;       // -w: white space dropped
  bool crlf = false;           // a CR before LF is not compared (the line keeps it)
  bool stripCr = false;        // a CR before LF is no part of the line (not shown either)
  std::size_t tabSize = 8;     // the columns between TAB stops under -E
  // Under the white-space options a missing LF at the end counts as trailing white space.
  bool whiteSpace() const { return trailingSpace || spaceChange || allSpace; }
  bool any() const {
    return ignoreCase || tabExpansion || trailingSpace || spaceChange || allSpace || crlf;
  }
};

// One input as lines: line k (from 0) is its bytes from LineOffset(k), LineLength(k) of them,
// without its LF (and without the CR before it under stripCr). The bytes stay the caller's.
// Two words and a hash per line: memory, beside the text itself, is what large inputs run
// short of.
struct TextSide {
  // The top bit of a start marks a line whose CR before its LF is no part of it; the top bit
  // of a key end marks a line whose key is the line itself.
  static constexpr std::size_t kFlag = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

  const char* bytes = nullptr;
  std::size_t size = 0;
  uint32_t count = 0;
  bool incomplete = false;  // the last line has no LF
  // start[k]: the offset of line k; start[count] is one past the last line's LF, or past its
  // end when it has none.
  LargeBlock<std::size_t> start;
  // The comparison keys, in Tcl's UTF-8 form of the key's bytes (as a list element of those
  // bytes holds them): key k is the line itself (for a line of ASCII without NUL that no
  // option folds), or keyText from the end of key k - 1 to keyEnd[k].
  ByteBuffer keyText;
  LargeBlock<std::size_t> keyEnd;
  // keyHash[k]: the exactHash of key k (ExactHash's), made while the lines are split.
  LargeBlock<uint32_t> keyHash;

  std::size_t LineOffset(uint32_t k) const { return start[k] & ~kFlag; }
  const char* Line(uint32_t k) const { return bytes + LineOffset(k); }
  std::size_t LineLength(uint32_t k) const {
    return LineOffset(k + 1) - LineOffset(k) - 1 - ((start[k] & kFlag) != 0 ? 1 : 0);
  }
  bool KeyIsLine(uint32_t k) const { return (keyEnd[k] & kFlag) != 0; }
  std::size_t KeyOffset(uint32_t k) const { return k == 0 ? 0 : keyEnd[k - 1] & ~kFlag; }
  const char* Key(uint32_t k) const {
    if (KeyIsLine(k)) return Line(k);
    return keyText.size() == 0 ? "" : keyText.data() + KeyOffset(k);
  }
  std::size_t KeyLength(uint32_t k) const {
    return KeyIsLine(k) ? LineLength(k) : (keyEnd[k] & ~kFlag) - KeyOffset(k);
  }
};

// Splits bytes into lines. With withKeys, also folds the keys. False when memory ran out
// (noted in the guard) or the call was stopped; *tooLong when the side has more lines than
// the engine counts.
bool ReadTextSide(const char* bytes, std::size_t size, const KeyFolding& folding,
                  bool withKeys, CallGuard* guard, TextSide* side, bool* tooLong);

// Reads two or three inputs as ReadTextSide does, the larger ones on threads of their own
// while the calling thread reads the first. False as ReadTextSide; *tooLong when a side has
// too many lines.
bool ReadTextSides(const char* const bytes[], const std::size_t sizes[], int count,
                   const KeyFolding& folding, bool withKeys, CallGuard* guard, TextSide sides[],
                   bool* tooLong);

// A changed chunk, lines counted from 0.
struct Chunk {
  uint32_t line1;
  uint32_t count1;
  uint32_t line2;
  uint32_t count2;
};

// Records in order in a large block that starts at 64 and doubles when full; Push is false
// when memory to grow it runs out. (LargeStack's growth, with the fields the writers index.)
template <typename T>
struct GrowingList {
  LargeBlock<T> items;
  std::size_t count = 0;
  std::size_t room = 0;
  [[nodiscard]] bool Push(const T& item) {
    if (count == room) {
      const std::size_t more = room < 64 ? 64 : room * 2;
      if (!items.TryResize(more)) return false;
      room = more;
    }
    items[count++] = item;
    return true;
  }
};

// Chunks in order; Add merges a chunk into the last one when the two touch.
struct ChunkList : GrowingList<Chunk> {
  bool Add(const Chunk& chunk);
};

// What to compare: lines from1..to1-1 of side 1 with from2..to2-1 of side 2, with no match
// across the align pairs (from 0, sorted by side-1 then side-2 line). options carries
// -nodigit, -noempty and the guard.
struct CompareSpan {
  uint32_t from1 = 0;
  uint32_t to1 = 0;
  uint32_t from2 = 0;
  uint32_t to2 = 0;
  const uint32_t* alignPairs = nullptr;
  std::size_t alignCount = 0;  // integers in alignPairs, always even
};

// Compares the keys of the two sides into *chunks. False when the call was stopped or memory
// ran out (noted in the guard).
bool CompareSides(const TextSide& side1, const TextSide& side2, const CompareSpan& span,
                  const CompareOptions* options, ChunkList* chunks);

// A hunk: chunks first..last (indices into the chunk list).
struct Hunk {
  std::size_t first;
  std::size_t last;
};

// The lines a hunk covers with context lines around it (inclusive, from 0; a last below its
// first for none), kept within lines from1..to1-1 of side 1.
struct HunkRange {
  int64_t first1;
  int64_t last1;
  int64_t first2;
  int64_t last2;
};
HunkRange RangeOfHunk(const ChunkList& chunks, const Hunk& hunk, int64_t context,
                      int64_t from1 = 0, int64_t to1 = INT64_MAX);

}  // namespace morvane
