// The lines of an input and their comparison keys, folded as GNU diff compares lines.
#include <cstring>

#include "engine/engine.h"
#include "linediff/line_tables.h"
#include "output/output.h"

namespace morvane {

namespace {

// The first block of a buffer, and the factor it grows by: a doubling keeps the copies of a
// growing text at about its own size.
constexpr std::size_t kFirstBufferBytes = 4096;

inline bool IsWhiteSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Appends the key of one line (text[0, length), without its LF) to key, in plain bytes.
// lastOfIncomplete: the line is the last one and has no LF.
void FoldKey(const char* text, std::size_t length, const KeyFolding& folding, bool hasLineEnd,
             ByteBuffer* scratch, ByteBuffer* expanded) {
  if (folding.crlf && hasLineEnd && length > 0 && text[length - 1] == '\r') --length;
  if (folding.tabExpansion && std::memchr(text, '\t', length) != nullptr) {
    expanded->Clear();
    std::size_t column = 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] == '\t') {
        std::size_t spaces = 8 - column % 8;
        expanded->AppendRepeated(' ', spaces);
        column += spaces;
      } else {
        expanded->AppendByte(text[i]);
        ++column;
      }
    }
    text = expanded->data();
    length = expanded->size();
  }
  scratch->Clear();
  if (folding.allSpace) {
    for (std::size_t i = 0; i < length; ++i) {
      if (!IsWhiteSpace(static_cast<unsigned char>(text[i]))) scratch->AppendByte(text[i]);
    }
  } else if (folding.spaceChange) {
    bool inSpace = false;
    for (std::size_t i = 0; i < length; ++i) {
      if (IsWhiteSpace(static_cast<unsigned char>(text[i]))) {
        inSpace = true;
        continue;
      }
      if (inSpace) scratch->AppendByte(' ');
      inSpace = false;
      scratch->AppendByte(text[i]);
    }
  } else if (folding.trailingSpace) {
    while (length > 0 && IsWhiteSpace(static_cast<unsigned char>(text[length - 1]))) --length;
    scratch->Append(text, length);
  } else {
    scratch->Append(text, length);
  }
}

// Appends bytes to out in Tcl's UTF-8 form of a string of those bytes: NUL as C0 80, a byte
// from 0x80 as the two bytes of its character; with ignoreCase, ASCII capitals folded.
void AppendTclForm(const char* bytes, std::size_t length, bool ignoreCase, ByteBuffer* out) {
  std::size_t plain = 0;
  while (plain < length) {
    auto c = static_cast<unsigned char>(bytes[plain]);
    if (c == 0 || c >= 0x80 || (ignoreCase && c >= 'A' && c <= 'Z')) break;
    ++plain;
  }
  out->Append(bytes, plain);
  for (std::size_t i = plain; i < length; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) {
      out->AppendByte(static_cast<char>(0xC0));
      out->AppendByte(static_cast<char>(0x80));
    } else if (c >= 0x80) {
      out->AppendByte(static_cast<char>(0xC0 | (c >> 6)));
      out->AppendByte(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (ignoreCase && c >= 'A' && c <= 'Z') {
      out->AppendByte(static_cast<char>(c + ('a' - 'A')));
    } else {
      out->AppendByte(static_cast<char>(c));
    }
  }
}

}  // namespace

bool ByteBuffer::Reserve(std::size_t more) {
  if (!ok_) return false;
  if (block_.size() - size_ >= more) return true;
  if (more > SIZE_MAX / 2 - size_) {
    ok_ = false;
    return false;
  }
  std::size_t room = block_.size() < kFirstBufferBytes ? kFirstBufferBytes : block_.size();
  while (room - size_ < more) room *= 2;
  if (!block_.TryResize(room)) {
    ok_ = false;
    return false;
  }
  return true;
}

bool ByteBuffer::Append(const char* bytes, std::size_t length) {
  if (length == 0) return ok_;
  if (!Reserve(length)) return false;
  std::memcpy(static_cast<char*>(block_.get()) + size_, bytes, length);
  size_ += length;
  return true;
}

bool ByteBuffer::Append(const char* text) { return Append(text, std::strlen(text)); }

bool ByteBuffer::AppendRepeated(char byte, std::size_t count) {
  if (count == 0) return ok_;
  if (!Reserve(count)) return false;
  std::memset(static_cast<char*>(block_.get()) + size_, byte, count);
  size_ += count;
  return true;
}

bool ByteBuffer::AppendNumber(int64_t value) {
  char digits[24];
  int length = 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[length++] = '-';
  char text[24];
  for (int i = 0; i < length; ++i) text[i] = digits[length - 1 - i];
  return Append(text, static_cast<std::size_t>(length));
}

bool ReadTextSide(const char* bytes, std::size_t size, const KeyFolding& folding,
                  bool withKeys, CallGuard* guard, TextSide* side, bool* tooLong) {
  *tooLong = false;
  side->bytes = bytes;
  side->size = size;
  std::size_t lines = 0;
  for (const char* at = bytes; at < bytes + size;) {
    const void* end = std::memchr(at, '\n', static_cast<std::size_t>(bytes + size - at));
    ++lines;
    if (end == nullptr) break;
    at = static_cast<const char*>(end) + 1;
  }
  if (lines > MaxSideLines(1)) {
    *tooLong = true;
    return false;
  }
  side->count = static_cast<uint32_t>(lines);
  side->incomplete = size > 0 && bytes[size - 1] != '\n';
  if (!side->start.TryResize(lines + 1) || !side->length.TryResize(lines + 1) ||
      (withKeys && !side->keyStart.TryResize(lines + 1))) {
    guard->NoteOutOfMemory();
    return false;
  }
  ByteBuffer scratch;
  ByteBuffer expanded;
  std::size_t at = 0;
  for (uint32_t k = 0; k < side->count; ++k) {
    if (guard->Poll()) return false;
    const void* found = std::memchr(bytes + at, '\n', size - at);
    std::size_t end = found == nullptr ? size : static_cast<std::size_t>(
                                                    static_cast<const char*>(found) - bytes);
    const bool hasLineEnd = found != nullptr;
    std::size_t length = end - at;
    side->start[k] = at;
    side->length[k] = length;
    if (folding.stripCr && hasLineEnd && length > 0 && bytes[end - 1] == '\r') {
      side->length[k] = length - 1;
    }
    if (withKeys) {
      side->keyStart[k] = side->keyText.size();
      const char* line = bytes + at;
      std::size_t lineLength = side->length[k];
      if (!folding.any()) {
        AppendTclForm(line, lineLength, false, &side->keyText);
      } else {
        FoldKey(line, lineLength, folding, hasLineEnd, &scratch, &expanded);
        AppendTclForm(scratch.data(), scratch.size(), folding.ignoreCase, &side->keyText);
      }
      // An incomplete last line differs from the same line with its LF, except under the
      // white-space options, which count a missing LF as trailing white space.
      if (!hasLineEnd && !folding.whiteSpace()) side->keyText.AppendByte('\n');
      if (!scratch.ok() || !expanded.ok() || !side->keyText.ok()) {
        guard->NoteOutOfMemory();
        return false;
      }
    }
    at = end + 1;
  }
  if (withKeys) side->keyStart[side->count] = side->keyText.size();
  return true;
}

}  // namespace morvane
