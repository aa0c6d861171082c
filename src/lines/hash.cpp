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
enum HashState : uint8_t { kAfterSpace, kInDigits, kAfterOther, kHashStates };

// What a character does to the normalising hash, by the first rule that applies to it.
enum CharacterRole : uint8_t {
  kSkipped,        // whitespace under -w
  kSqueezedSpace,  // whitespace under -b: one space per run, none at the start
  kSqueezedDigit,  // a digit under -nodigit: one '0' per run
  kPlainSpace,     // whitespace under neither: hashed as itself
  kOther,          // anything else: hashed as itself, lower-cased under -nocase
  kEnd,            // the newline, which ends the walk
  kRoles
};

// For each role and state: bit 0 says whether the character's value enters the hash, the
// other bits give the next state. Looked up rather than branched on, because whitespace,
// digits and letters alternate unpredictably in ordinary text.
struct RoleSteps {
  uint8_t step[kRoles][kHashStates];
};

// One entry of the step table: whether the value is hashed, and the next state.
constexpr uint8_t Step(bool hashed, unsigned next) {
  return static_cast<uint8_t>((next << 1) | (hashed ? 1u : 0u));
}

// The step table, from the rules of each role (built at compile time).
constexpr RoleSteps MakeRoleSteps() {
  RoleSteps t{};
  for (unsigned state = 0; state < kHashStates; ++state) {
    t.step[kSkipped][state] = Step(false, state);
    t.step[kSqueezedSpace][state] = Step(state != kAfterSpace, kAfterSpace);
    t.step[kSqueezedDigit][state] = Step(state != kInDigits, kInDigits);
    t.step[kPlainSpace][state] = Step(true, kAfterSpace);
    t.step[kOther][state] = Step(true, kAfterOther);
    t.step[kEnd][state] = Step(false, state);
  }
  return t;
}

constexpr RoleSteps kRoleSteps = MakeRoleSteps();

// The role of a character from its classes under ignoreFlags.
constexpr CharacterRole RoleOf(bool isSpace, bool isDigit, uint32_t ignoreFlags) {
  if (isSpace) {
    if (ignoreFlags & kIgnoreAllSpace) return kSkipped;
    return (ignoreFlags & kIgnoreSpaceChange) ? kSqueezedSpace : kPlainSpace;
  }
  if (isDigit && (ignoreFlags & kIgnoreDigits)) return kSqueezedDigit;
  return kOther;
}

// The value a character of a given role adds to the hash.
constexpr uint32_t HashedValue(CharacterRole role, uint32_t character, uint32_t lower) {
  return role == kSqueezedSpace ? ' ' : role == kSqueezedDigit ? '0' : role == kOther ? lower
                                                                                      : character;
}

// Role and hashed value of each ASCII character under each of the 16 flag combinations.
struct AsciiRoles {
  uint8_t role[16][0x80];
  uint8_t value[16][0x80];
};

// The ASCII role tables, from the ASCII classes (built at compile time).
constexpr AsciiRoles MakeAsciiRoles() {
  AsciiRoles t{};
  for (uint32_t flags = 0; flags < 16; ++flags) {
    for (unsigned c = 0; c < 0x80; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      const CharacterRole role =
          c == '\n' ? kEnd : RoleOf(IsAsciiSpace(byte), IsAsciiDigit(byte), flags);
      const unsigned char lower = (flags & kIgnoreCase) ? ToAsciiLower(byte) : byte;
      t.role[flags][c] = role;
      t.value[flags][c] = static_cast<uint8_t>(HashedValue(role, c, lower));
    }
  }
  return t;
}

constexpr AsciiRoles kAsciiRoles = MakeAsciiRoles();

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
// under ignoreFlags (nonzero). ASCII bytes are their own characters and take their role from
// a table; other characters go through Tcl's decoder and Unicode classes.
uint32_t HashNormalisedCharacters(const char* text, std::size_t len, uint32_t ignoreFlags) {
  const uint8_t* asciiRole = kAsciiRoles.role[ignoreFlags & 15];
  const uint8_t* asciiValue = kAsciiRoles.value[ignoreFlags & 15];
  uint32_t h = 0;
  unsigned state = kAfterSpace;
  Tcl_UniChar ch = 0;  // the decoder pairs surrogates through the previous character
  std::size_t pos = 0;
  while (pos < len) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    unsigned role;
    uint32_t value;
    if (byte < 0x80) {
      role = asciiRole[byte];
      if (role == kEnd) break;
      value = asciiValue[byte];
      ++pos;
    } else {
      if (pos > 0 && static_cast<unsigned char>(text[pos - 1]) < 0x80) {
        ch = static_cast<unsigned char>(text[pos - 1]);
      }
      pos += static_cast<std::size_t>(DecodeCharacter(text, pos, len, &ch));
      const CharacterRole charRole =
          RoleOf(Tcl_UniCharIsSpace(ch) != 0, Tcl_UniCharIsDigit(ch) != 0, ignoreFlags);
      role = charRole;
      value = HashedValue(charRole, ch,
                          (ignoreFlags & kIgnoreCase) ? Tcl_UniCharToLower(ch) : ch);
    }
    const uint8_t step = kRoleSteps.step[role][state];
    const uint32_t extended = h * kHashMultiplier + value;
    h = (step & 1) ? extended : h;
    state = step >> 1u;
  }
  return h;
}

}  // namespace

void HashText(const char* text, std::size_t len, uint32_t ignoreFlags, uint32_t* hash,
              uint32_t* exactHash) {
  // Four bytes a step with the powers of the multiplier (the same value modulo 2^32), which
  // shortens the chain of dependent multiplications fourfold.
  constexpr uint32_t kPower2 = kHashMultiplier * kHashMultiplier;
  constexpr uint32_t kPower3 = kPower2 * kHashMultiplier;
  constexpr uint32_t kPower4 = kPower3 * kHashMultiplier;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  uint32_t h = 0;
  std::size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    h = h * kPower4 + bytes[i] * kPower3 + bytes[i + 1] * kPower2 +
        bytes[i + 2] * kHashMultiplier + bytes[i + 3];
  }
  for (; i < len; ++i) h = h * kHashMultiplier + bytes[i];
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
