// The two hashes of a line: exactHash over the bytes of its text, and hash over its
// characters as the ignore options normalise them.
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  if (len - pos >= 4) return static_cast<int>(Tcl_UtfToUniChar(text + pos, ch));
  char tail[8] = {};
  std::memcpy(tail, text + pos, len - pos);
  return static_cast<int>(Tcl_UtfToUniChar(tail, ch));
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

#ifdef __SSE2__
// The constants of CopyHashedLine: the powers of the multiplier and their inverses modulo
// 2^32, the 16 lane factors 129^(15 - i) split in signed 16-bit halves (low + 65536 * high,
// modulo 2^32) for the bytes 0-7 and 8-15, and a mask that keeps the first bytes of a step.
struct HashLanes {
  uint32_t power[17];
  uint32_t inversePower[17];
  alignas(16) int16_t lowOfFirst[8];
  alignas(16) int16_t lowOfLast[8];
  alignas(16) int16_t highOfFirst[8];
  alignas(16) int16_t highOfLast[8];
  unsigned char keep[32];
};

constexpr HashLanes MakeHashLanes() {
  HashLanes t{};
  // The inverse of 129 modulo 2^32 by Newton's iteration: each step doubles the correct bits.
  uint32_t inverse = kHashMultiplier;
  for (int step = 0; step < 5; ++step) inverse *= 2u - kHashMultiplier * inverse;
  t.power[0] = 1;
  t.inversePower[0] = 1;
  for (int k = 1; k <= 16; ++k) {
    t.power[k] = t.power[k - 1] * kHashMultiplier;
    t.inversePower[k] = t.inversePower[k - 1] * inverse;
  }
  for (int lane = 0; lane < 16; ++lane) {
    const uint32_t factor = t.power[15 - lane];
    const auto low = static_cast<int16_t>(static_cast<uint16_t>(factor & 0xffffu));
    // factor - low is a multiple of 65536 modulo 2^32; its quotient's low 16 bits suffice.
    const uint32_t rest = (factor - static_cast<uint32_t>(static_cast<int32_t>(low))) >> 16;
    const auto high = static_cast<int16_t>(static_cast<uint16_t>(rest & 0xffffu));
    (lane < 8 ? t.lowOfFirst : t.lowOfLast)[lane % 8] = low;
    (lane < 8 ? t.highOfFirst : t.highOfLast)[lane % 8] = high;
  }
  for (int k = 0; k < 32; ++k) t.keep[k] = k < 16 ? 0xff : 0;
  return t;
}

constexpr HashLanes kHashLanes = MakeHashLanes();

// Eight 16-bit lane factors of kHashLanes as one vector.
inline __m128i Lanes(const int16_t* factors) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(factors));
}
#endif

}  // namespace

uint32_t ExactHash(const char* text, std::size_t len) {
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
  return h;
}

void HashText(const char* text, std::size_t len, uint32_t ignoreFlags, uint32_t* hash,
              uint32_t* exactHash) {
  *exactHash = ExactHash(text, len);
  *hash = HashKnowingExact(text, len, ignoreFlags, *exactHash);
}

uint32_t HashKnowingExact(const char* text, std::size_t len, uint32_t ignoreFlags,
                          uint32_t exactHash) {
  return ignoreFlags == 0 ? exactHash : HashNormalisedCharacters(text, len, ignoreFlags);
}

#ifdef __SSE2__
bool CopyHashedLine(const char* from, std::size_t available, char stop, char* to,
                    std::size_t room, std::size_t* length, uint32_t* exactHash) {
  // Sixteen bytes a step: one load finds the stop byte (a compare and a mask), is stored as
  // it is, and is hashed as sum(byte[i] * 129^(15 - i)) with 16-bit multiplies (each power
  // split in a low and a high half, pmaddwd), so that the chain of dependent multiplications
  // has one step per 16 bytes. A stop byte at position p of a step leaves the sum of the
  // first p bytes times 129^(16 - p); 129 is odd, so multiplying by its inverse power undoes
  // that exactly modulo 2^32.
  if (available == 0) return false;
  const __m128i stops = _mm_set1_epi8(stop);
  const __m128i zero = _mm_setzero_si128();
  uint32_t h = 0;
  std::size_t at = 0;
  for (;;) {
    __m128i block;
    unsigned hits;
    if (at + 16 <= available) {
      if (at + 16 > room) return false;
      block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
      hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stops)));
    } else {
      // The last bytes of the text, fewer than 16: through a padded copy, so that nothing
      // past the text is read.
      const std::size_t rest = available - at;
      alignas(16) char tail[16] = {};
      std::memcpy(tail, from + at, rest);
      block = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
      hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stops))) &
             ((1u << rest) - 1);
      if (hits == 0) return false;
      const auto before = static_cast<std::size_t>(__builtin_ctz(hits));
      if (at + before + 1 > room) return false;
      std::memcpy(to + at, tail, before);
    }
    unsigned taken = 16;
    if (hits != 0) {
      taken = static_cast<unsigned>(__builtin_ctz(hits));
      block = _mm_and_si128(block, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                       kHashLanes.keep + 16 - taken)));
    }
    const __m128i low = _mm_unpacklo_epi8(block, zero);
    const __m128i high = _mm_unpackhi_epi8(block, zero);
    const __m128i lowParts = _mm_add_epi32(_mm_madd_epi16(low, Lanes(kHashLanes.lowOfFirst)),
                                           _mm_madd_epi16(high, Lanes(kHashLanes.lowOfLast)));
    const __m128i highParts = _mm_add_epi32(_mm_madd_epi16(low, Lanes(kHashLanes.highOfFirst)),
                                            _mm_madd_epi16(high, Lanes(kHashLanes.highOfLast)));
    __m128i sum = _mm_add_epi32(lowParts, _mm_slli_epi32(highParts, 16));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const auto blockHash = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    if (hits == 0) {
      h = h * kHashLanes.power[16] + blockHash;
      at += 16;
      continue;
    }
    h = h * kHashLanes.power[taken] + blockHash * kHashLanes.inversePower[16 - taken];
    *length = at + taken;
    *exactHash = h;
    return true;
  }
}
#else
bool CopyHashedLine(const char* from, std::size_t available, char stop, char* to,
                    std::size_t room, std::size_t* length, uint32_t* exactHash) {
  const void* found = std::memchr(from, stop, available);
  if (found == nullptr) return false;
  const auto before = static_cast<std::size_t>(static_cast<const char*>(found) - from);
  if (before + 16 > room) return false;
  std::memcpy(to, from, before);
  *length = before;
  *exactHash = ExactHash(from, before);
  return true;
}
#endif

void HashLine(Tcl_Obj* line, const CompareOptions* options, int leftSide, uint32_t* hash,
              uint32_t* exactHash) {
  Tcl_Obj* rules = leftSide ? options->substLeft.get() : options->substRight.get();
  ObjRef working = ObjRef::Adopt(SubstituteLine(line, rules, options));
  Tcl_Size len = 0;
  const char* text = Tcl_GetStringFromObj(working.get(), &len);
  HashText(text, static_cast<std::size_t>(len), options->ignoreFlags, hash, exactHash);
}

}  // namespace morvane
