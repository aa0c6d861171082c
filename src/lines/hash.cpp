// The two hashes of a line: exactHash over the bytes of its text, and hash over its
// characters as the ignore options normalise them.
#include <cstring>

#include "lines/ascii_classes.h"
#include "lines/lines.h"

namespace morvane {
namespace {

constexpr uint32_t kHashMultiplier = 129;

// Where the walk of the normalising hash stands: after whitespace (or at the start), inside a
// run of digits under -nodigit, or after any other character.
enum class HashState { kAfterSpace, kInDigits, kAfterOther };

// Decodes the character at text[pos] with Tcl_UtfToUniChar into *ch (which also carries the
// decoder's state from the previous character) and returns its length in bytes. Within the
// last three bytes the sequence is copied into a NUL-padded buffer first, so the decoder never
// reads past len and sees exactly what it sees at the end of a NUL-terminated string.
int DecodeCharacter(const char* text, std::size_t pos, std::size_t len, Tcl_UniChar* ch) {
  if (len - pos >= 4) return Tcl_UtfToUniChar(text + pos, ch);
  char tail[8] = {};
  std::memcpy(tail, text + pos, len - pos);
  return Tcl_UtfToUniChar(tail, ch);
}

// Returns the hash of the characters of text[0, len) up to its first newline, normalised
// under ignoreFlags (nonzero). ASCII bytes are their own characters and are classified by
// table; other characters go through Tcl's decoder and Unicode classes.
uint32_t HashNormalisedCharacters(const char* text, std::size_t len, uint32_t ignoreFlags) {
  const bool dropSpace = (ignoreFlags & kIgnoreAllSpace) != 0;
  const bool squeezeSpace = (ignoreFlags & kIgnoreSpaceChange) != 0;
  const bool foldCase = (ignoreFlags & kIgnoreCase) != 0;
  const bool squeezeDigits = (ignoreFlags & kIgnoreDigits) != 0;
  uint32_t h = 0;
  HashState state = HashState::kAfterSpace;
  Tcl_UniChar ch = 0;  // kept across calls: the decoder pairs surrogates through it
  std::size_t pos = 0;
  while (pos < len) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    bool isSpace;
    bool isDigit;
    if (byte < 0x80) {
      ch = byte;
      ++pos;
      isSpace = IsAsciiSpace(byte);
      isDigit = IsAsciiDigit(byte);
    } else {
      pos += static_cast<std::size_t>(DecodeCharacter(text, pos, len, &ch));
      isSpace = Tcl_UniCharIsSpace(ch) != 0;
      isDigit = Tcl_UniCharIsDigit(ch) != 0;
    }
    if (ch == '\n') break;
    if (isSpace) {
      if (dropSpace) continue;
      if (squeezeSpace) {
        if (state != HashState::kAfterSpace) h = h * kHashMultiplier + ' ';
      } else {
        h = h * kHashMultiplier + ch;
      }
      state = HashState::kAfterSpace;
    } else if (squeezeDigits && isDigit) {
      if (state != HashState::kInDigits) h = h * kHashMultiplier + '0';
      state = HashState::kInDigits;
    } else {
      state = HashState::kAfterOther;
      uint32_t value = ch;
      if (foldCase) value = ch < 0x80 ? ToAsciiLower(static_cast<unsigned char>(ch))
                                      : Tcl_UniCharToLower(ch);
      h = h * kHashMultiplier + value;
    }
  }
  return h;
}

}  // namespace

void HashText(const char* text, std::size_t len, uint32_t ignoreFlags, uint32_t* hash,
              uint32_t* exactHash) {
  uint32_t h = 0;
  for (std::size_t i = 0; i < len; ++i) {
    h = h * kHashMultiplier + static_cast<unsigned char>(text[i]);
  }
  *exactHash = h;
  *hash = ignoreFlags == 0 ? h : HashNormalisedCharacters(text, len, ignoreFlags);
}

void HashLine(Tcl_Obj* line, const CompareOptions* options, int leftSide, uint32_t* hash,
              uint32_t* exactHash) {
  Tcl_Obj* rules = leftSide ? options->substLeft.get() : options->substRight.get();
  ObjRef working = ObjRef::Adopt(SubstituteLine(line, rules, options));
  int len = 0;
  const char* text = Tcl_GetStringFromObj(working.get(), &len);
  HashText(text, static_cast<std::size_t>(len), options->ignoreFlags, hash, exactHash);
}

}  // namespace morvane
