// The lines of an input and their comparison keys, folded as GNU diff compares lines.
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/engine.h"
#include "linediff/line_tables.h"
#include "lines/lines.h"
#include "output/output.h"
#include "package/worker_thread.h"

namespace morvane {

namespace {

// The first block of a buffer, and the factor it grows by: a doubling keeps the copies of a
// growing text at about its own size.
constexpr std::size_t kFirstBufferBytes = 4096;

// Inputs from this size on are read on a thread of their own, as diffFiles reads files: below
// it the thread costs about what it saves. Measured (g++ 12, -O3, 1M lines of 47 bytes, 1%
// edited): formatDiff -b took 0.37 s on one thread.
constexpr std::size_t kThreadedSideBytes = 1024 * 1024;

// One side read on a worker thread.
struct SideJob {
  const char* bytes = nullptr;
  std::size_t size = 0;
  const KeyFolding* folding = nullptr;
  bool withKeys = false;
  TextSide* side = nullptr;
  bool read = false;
  bool tooLong = false;
  bool noMemory = false;
};

// The white space of the folding options: SP, TAB, VT, FF, CR.
struct WhiteSpaceTable {
  bool white[256] = {};
  constexpr WhiteSpaceTable() {
    for (unsigned char c : {' ', '\t', '\v', '\f', '\r'}) white[c] = true;
  }
};
constexpr WhiteSpaceTable kWhiteSpace;

inline bool IsWhiteSpace(unsigned char c) { return kWhiteSpace.white[c]; }

// True when text holds only ASCII bytes other than NUL, whose Tcl form is the text itself.
bool IsPlainAscii(const char* text, std::size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text + i, 8);
    if ((word & kHighs) != 0 || ((word - kOnes) & ~word & kHighs) != 0) return false;
  }
  for (; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

// True when a line with its LF is its own key: ASCII without NUL, which no folding option
// changes. Under -b and -w nearly every line of code changes, so they are not tried.
bool KeepsLine(const char* text, std::size_t length, const KeyFolding& folding) {
  if (folding.ignoreCase || folding.spaceChange || folding.allSpace) return false;
  if (!IsPlainAscii(text, length)) return false;
  if (length == 0) return true;
  const auto last = static_cast<unsigned char>(text[length - 1]);
  if (folding.crlf && last == '\r') return false;
  if (folding.trailingSpace && IsWhiteSpace(last)) return false;
  return !folding.tabExpansion || std::memchr(text, '\t', length) == nullptr;
}

// Writes byte c at to in Tcl's UTF-8 form of a string of bytes: NUL as C0 80, a byte from
// 0x80 as the two bytes of its character; with ignoreCase, ASCII capitals folded. Returns
// where the next byte goes.
inline char* PutTclForm(unsigned char c, bool ignoreCase, char* to) {
  if (c == 0) {
    *to++ = static_cast<char>(0xC0);
    *to++ = static_cast<char>(0x80);
  } else if (c >= 0x80) {
    *to++ = static_cast<char>(0xC0 | (c >> 6));
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (ignoreCase && c >= 'A' && c <= 'Z') {
    *to++ = static_cast<char>(c + ('a' - 'A'));
  } else {
    *to++ = static_cast<char>(c);
  }
  return to;
}

// Appends the key of one line (text[0, length), without its LF) to key in Tcl's form,
// folded as the options say: at most two bytes of key per byte of line. expanded is room for
// a line whose TABs are expanded.
void AppendKey(const char* text, std::size_t length, const KeyFolding& folding,
               bool hasLineEnd, ByteBuffer* expanded, ByteBuffer* key) {
  if (folding.crlf && hasLineEnd && length > 0 && text[length - 1] == '\r') --length;
  if (folding.tabExpansion && std::memchr(text, '\t', length) != nullptr) {
    expanded->Clear();
    std::size_t column = 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] == '\t') {
        std::size_t spaces = folding.tabSize - column % folding.tabSize;
        expanded->AppendRepeated(' ', spaces);
        column += spaces;
      } else {
        expanded->AppendByte(text[i]);
        ++column;
      }
    }
    if (!expanded->ok()) return;
    text = expanded->data();
    length = expanded->size();
  }
  if (folding.trailingSpace && !folding.allSpace && !folding.spaceChange) {
    while (length > 0 && IsWhiteSpace(static_cast<unsigned char>(text[length - 1]))) --length;
  }
  char* const begin = key->Extend(2 * length);
  if (begin == nullptr) return;
  char* to = begin;
  const bool ignoreCase = folding.ignoreCase;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if ((folding.allSpace || folding.spaceChange) && !ignoreCase && IsPlainAscii(text, length)) {
    // The usual line: its runs of other bytes are copied whole, the white space between
    // them left out (-w) or written as one space (-b).
    const bool oneSpace = folding.spaceChange && !folding.allSpace;
    bool space = false;
    for (std::size_t i = 0; i < length;) {
      if (IsWhiteSpace(bytes[i])) {
        space = oneSpace;
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < length && !IsWhiteSpace(bytes[end])) ++end;
      if (space) *to++ = ' ';
      space = false;
      std::memcpy(to, text + i, end - i);
      to += end - i;
      i = end;
    }
  } else if (folding.allSpace) {
    for (std::size_t i = 0; i < length; ++i) {
      if (!IsWhiteSpace(bytes[i])) to = PutTclForm(bytes[i], ignoreCase, to);
    }
  } else if (folding.spaceChange) {
    bool inSpace = false;
    for (std::size_t i = 0; i < length; ++i) {
      if (IsWhiteSpace(bytes[i])) {
        inSpace = true;
        continue;
      }
      if (inSpace) *to++ = ' ';
      inSpace = false;
      to = PutTclForm(bytes[i], ignoreCase, to);
    }
  } else {
    for (std::size_t i = 0; i < length; ++i) to = PutTclForm(bytes[i], ignoreCase, to);
  }
  key->Truncate(key->size() - 2 * length + static_cast<std::size_t>(to - begin));
}

// The room CopyHashedLine may write a line to while it finds its end: a line that does not
// fit (rare in text) is found by memchr and hashed on its own instead.
constexpr std::size_t kScratchBytes = 4096;

// The LF bytes in bytes[0, size): sixteen bytes a step with SSE2, where a memchr a line costs
// a call on every line of some 30 bytes. Each step adds its hits (compare results of -1) to
// sixteen byte counters, which are summed before any can pass 255.
std::size_t CountLineEnds(const char* bytes, std::size_t size) {
  std::size_t count = 0;
  std::size_t i = 0;
#ifdef __SSE2__
  constexpr std::size_t kMostSteps = 255;
  const __m128i lineEnds = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    __m128i counters = zero;
    for (std::size_t step = 0; step < kMostSteps && i + 16 <= size; ++step, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(block, lineEnds));
    }
    const __m128i sums = _mm_sad_epu8(counters, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < size; ++i) count += bytes[i] == '\n' ? 1 : 0;
  return count;
}

void ReadSideJob(void* data, const std::atomic<bool>& stop) {
  auto* job = static_cast<SideJob*>(data);
  CallGuard guard(nullptr);
  guard.FollowStopRequest(&stop);
  job->read = ReadTextSide(job->bytes, job->size, *job->folding, job->withKeys, &guard,
                           job->side, &job->tooLong);
  job->noMemory = guard.reason() == StopReason::kMemory;
}

}  // namespace

bool ByteBuffer::Flush() {
  if (!ok_ || sink_ == nullptr || size_ == 0) return ok_;
  if (!sink_->Write(data(), size_)) {
    ok_ = false;
    sinkFailed_ = true;
    return false;
  }
  size_ = 0;
  flushed_ = true;
  return true;
}

bool ByteBuffer::Reserve(std::size_t more) {
  if (!ok_) return false;
  if (sink_ != nullptr && size_ > 0 && size_ + more > blockBytes_ && !Flush()) return false;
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

char* ByteBuffer::Extend(std::size_t length) {
  if (!Reserve(length)) return nullptr;
  char* at = static_cast<char*>(block_.get()) + size_;
  size_ += length;
  return at;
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
  side->incomplete = size > 0 && bytes[size - 1] != '\n';
  const std::size_t lines = CountLineEnds(bytes, size) + (side->incomplete ? 1 : 0);
  if (lines > MaxSideLines(1)) {
    *tooLong = true;
    return false;
  }
  side->count = static_cast<uint32_t>(lines);
  if (!side->start.TryResize(lines + 1) ||
      (withKeys && (!side->keyEnd.TryResize(lines + 1) || !side->keyHash.TryResize(lines + 1)))) {
    guard->NoteOutOfMemory();
    return false;
  }
  ByteBuffer expanded;
  // Where CopyHashedLine puts the copy of a line it finds and hashes; only its hash is kept.
  char scratch[kScratchBytes];
  std::size_t at = 0;
  for (uint32_t k = 0; k < side->count; ++k) {
    if (guard->Poll()) return false;
    std::size_t end = size;
    bool hasLineEnd = false;
    // The hash of the bytes before the LF, when the scan that found the LF made it.
    bool hashed = false;
    uint32_t lineHash = 0;
    if (withKeys) {
      std::size_t length = 0;
      hashed = CopyHashedLine(bytes + at, size - at, '\n', scratch, sizeof scratch, &length,
                              &lineHash);
      if (hashed) {
        end = at + length;
        hasLineEnd = true;
      }
    }
    if (!hashed) {
      const void* found = std::memchr(bytes + at, '\n', size - at);
      if (found != nullptr) {
        end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        hasLineEnd = true;
      }
    }
    std::size_t lineLength = end - at;
    side->start[k] = at;
    if (folding.stripCr && hasLineEnd && lineLength > 0 && bytes[end - 1] == '\r') {
      side->start[k] |= TextSide::kFlag;
      --lineLength;
      hashed = false;
    }
    if (withKeys) {
      const char* line = bytes + at;
      if (hasLineEnd && KeepsLine(line, lineLength, folding)) {
        side->keyEnd[k] = side->keyText.size() | TextSide::kFlag;
        side->keyHash[k] = hashed ? lineHash : ExactHash(line, lineLength);
        at = end + 1;
        continue;
      }
      const std::size_t keyFrom = side->keyText.size();
      AppendKey(line, lineLength, folding, hasLineEnd, &expanded, &side->keyText);
      // An incomplete last line differs from the same line with its LF, except under the
      // white-space options, which count a missing LF as trailing white space.
      if (!hasLineEnd && !folding.whiteSpace()) side->keyText.AppendByte('\n');
      side->keyEnd[k] = side->keyText.size();
      if (!expanded.ok() || !side->keyText.ok()) {
        guard->NoteOutOfMemory();
        return false;
      }
      side->keyHash[k] = ExactHash(side->keyText.data() + keyFrom, side->keyText.size() - keyFrom);
    }
    at = end + 1;
  }
  side->start[side->count] = at;
  return true;
}

bool ReadTextSides(const char* const bytes[], const std::size_t sizes[], int count,
                   const KeyFolding& folding, bool withKeys, CallGuard* guard, TextSide sides[],
                   bool* tooLong) {
  *tooLong = false;
  constexpr int kMostSides = 3;
  if (count > kMostSides) count = kMostSides;
  SideJob jobs[kMostSides];
  WorkerThread threads[kMostSides];
  bool started[kMostSides] = {};
  for (int k = 1; k < count; ++k) {
    if (sizes[k] < kThreadedSideBytes || sizes[0] < kThreadedSideBytes) continue;
    jobs[k].bytes = bytes[k];
    jobs[k].size = sizes[k];
    jobs[k].folding = &folding;
    jobs[k].withKeys = withKeys;
    jobs[k].side = &sides[k];
    started[k] = threads[k].Start(ReadSideJob, &jobs[k]);
  }
  bool read = ReadTextSide(bytes[0], sizes[0], folding, withKeys, guard, &sides[0], tooLong);
  for (int k = 1; k < count; ++k) {
    if (started[k]) {
      if (!read) {
        threads[k].Join();
        continue;
      }
      if (!threads[k].Wait(guard)) return false;
      if (jobs[k].noMemory) guard->NoteOutOfMemory();
      *tooLong = jobs[k].tooLong;
      read = jobs[k].read;
    } else if (read) {
      read = ReadTextSide(bytes[k], sizes[k], folding, withKeys, guard, &sides[k], tooLong);
    }
  }
  return read;
}

}  // namespace morvane
