// Lines as the move passes compare them: git's whitespace rules as canonical texts, the
// indentation width of allow-indentation-change, letters and digits, and the characters two
// lines have in common.
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "moves/moves.h"

namespace morvane::moves {

namespace {

// git's whitespace: space, tab, line feed and carriage return (not \v or \f).
bool IsGitSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whitespace left out of the similarity of two lines: git's and \v, \f.
bool IsAnySpace(char c) { return IsGitSpace(c) || c == '\v' || c == '\f'; }

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the text of a line starts after its indentation, and the indentation's width (tabs to
// the next multiple of tabWidth), as git's allow-indentation-change measures them; a line of
// nothing but whitespace gives kBlankIndent. The line is read as if it ended in a line feed.
int32_t MeasureIndent(const char* text, std::size_t length, uint32_t tabWidth,
                      std::size_t* textStart) {
  std::size_t off = 0;
  while (off < length && (text[off] == '\f' || text[off] == '\v' || text[off] == '\r')) ++off;
  int64_t width = 0;
  const int64_t tab = tabWidth == 0 ? 1 : tabWidth;
  while (off < length) {
    if (text[off] == ' ') {
      ++width;
      ++off;
    } else if (text[off] == '\t') {
      width += tab - width % tab;
      ++off;
      while (off < length && text[off] == '\t') {
        width += tab;
        ++off;
      }
    } else {
      break;
    }
  }
  std::size_t i = off;
  while (i < length && IsGitSpace(text[i])) ++i;
  if (i == length) {
    *textStart = length;
    return kBlankIndent;
  }
  *textStart = off;
  return width > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int32_t>(width);
}

}  // namespace

// The text whose equality is git's equality of two lines under the rule: all whitespace
// removed (ignore-all-space), each run of whitespace one space and none at the end
// (ignore-space-change), or no whitespace at the end (ignore-space-at-eol); the strongest rule
// given wins, as in git.
std::string CanonicalText(const char* text, std::size_t length, uint32_t whitespace) {
  std::string out;
  if (whitespace & kIgnoreAllSpace) {
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
      if (!IsGitSpace(text[i])) out.push_back(text[i]);
    }
    return out;
  }
  std::size_t end = length;
  if (whitespace & (kIgnoreSpaceChange | kIgnoreSpaceAtEol)) {
    while (end > 0 && IsGitSpace(text[end - 1])) --end;
  }
  if (whitespace & kIgnoreSpaceChange) {
    out.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
      if (IsGitSpace(text[i])) {
        out.push_back(' ');
        while (i + 1 < end && IsGitSpace(text[i + 1])) ++i;
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  }
  out.assign(text, end);
  return out;
}

uint32_t CountAlnum(const char* text, std::size_t length) {
  uint32_t count = 0;
  for (std::size_t i = 0; i < length; ++i) count += IsAsciiAlnum(text[i]) ? 1 : 0;
  return count;
}

uint32_t CountAlnumBeforeNul(const char* text, std::size_t length) {
  uint32_t count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // A NUL character: a zero byte, or the two bytes Tcl keeps it as in its strings.
    if (text[i] == '\0' || (text[i] == '\xC0' && i + 1 < length && text[i + 1] == '\x80')) break;
    count += IsAsciiAlnum(text[i]) ? 1 : 0;
  }
  return count;
}

// Bit-parallel length of a longest common subsequence (Hyyrö 2004): one bit per character of
// the first text, one pass over the second.
uint32_t CommonCharacters(const char* a, std::size_t lengthA, const char* b,
                          std::size_t lengthB) {
  constexpr std::size_t kWords = kSimilarityChars / 64;
  unsigned char first[kSimilarityChars];
  std::size_t n = 0;
  for (std::size_t i = 0; i < lengthA && n < kSimilarityChars; ++i) {
    if (!IsAnySpace(a[i])) first[n++] = static_cast<unsigned char>(a[i]);
  }
  if (n == 0) return 0;
  const std::size_t words = (n + 63) / 64;
  uint64_t match[256][kWords];
  for (std::size_t i = 0; i < n; ++i) std::memset(match[first[i]], 0, sizeof match[0]);
  for (std::size_t i = 0; i < n; ++i) match[first[i]][i / 64] |= uint64_t{1} << (i % 64);
  bool present[256] = {};
  for (std::size_t i = 0; i < n; ++i) present[first[i]] = true;

  uint64_t v[kWords];
  for (std::size_t w = 0; w < kWords; ++w) v[w] = ~uint64_t{0};
  std::size_t taken = 0;
  for (std::size_t j = 0; j < lengthB && taken < kSimilarityChars; ++j) {
    if (IsAnySpace(b[j])) continue;
    ++taken;
    auto c = static_cast<unsigned char>(b[j]);
    if (!present[c]) continue;
    uint64_t carry = 0;
    uint64_t borrow = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const uint64_t x = v[w];
      const uint64_t u = x & match[c][w];
      const uint64_t sum = x + u;
      const uint64_t sumCarry = sum + carry;
      carry = static_cast<uint64_t>(sum < x) | static_cast<uint64_t>(sumCarry < sum);
      const uint64_t diff = x - u;
      const uint64_t diffBorrow = diff - borrow;
      borrow = static_cast<uint64_t>(x < u) | static_cast<uint64_t>(diff < borrow);
      v[w] = sumCarry | diffBorrow;
    }
  }
  uint32_t common = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if ((v[i / 64] >> (i % 64) & 1) == 0) ++common;
  }
  return common;
}

bool ComputeLineKeys(const std::vector<ChangedLine>& lines, const MoveOptions& options,
                     LineKeys* keys) {
  try {
    const bool byIndent = (options.whitespace & kAllowIndentationChange) != 0;
    keys->id.assign(lines.size(), 0);
    keys->indent.assign(byIndent ? lines.size() : 0, 0);
    std::unordered_map<std::string, uint32_t> ids;
    ids.reserve(lines.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
      if (ShouldStop(options.guard)) return false;
      const ChangedLine& line = lines[n];
      std::string key;
      if (byIndent) {
        std::size_t start = 0;
        keys->indent[n] = MeasureIndent(line.text, line.length, options.tabWidth, &start);
        key.assign(line.text + start, line.length - start);
      } else {
        key = CanonicalText(line.text, line.length, options.whitespace);
      }
      auto inserted = ids.emplace(std::move(key), static_cast<uint32_t>(ids.size()));
      keys->id[n] = inserted.first->second;
    }
    return true;
  } catch (const std::bad_alloc&) {
    NoteOutOfMemory(options.guard);
    return false;
  }
}

}  // namespace morvane::moves
