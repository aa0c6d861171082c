// Full comparison of a matched pair of lines, after the substitution rules of each side.
//
// Without ignore options two texts are equal exactly when their bytes are. With ignore options
// each text is turned into a stream of normalised bytes (ASCII classes, byte by byte), and two
// texts are equal exactly when both streams are equal to their ends:
//  - -w drops every whitespace run; -b (without -w) drops a run at the start and turns every
//    other run into one space, so 'a b ' equals 'a b  ' but not 'a b';
//  - -nodigit turns a run of digits into one '0'; -nocase folds A..Z to a..z;
//  - the first newline splits the text in two parts, each normalised on its own, and text
//    never moves across it: the hash covers only the part before it, so 'ab\ncd' must not
//    equal 'a\nbcd' under -w, nor 'a\nb' equal 'a b' under -b. A part equals an absent part
//    when it normalises to nothing: 'abc' equals 'abc\n' under -w or -b, not under -nocase,
//    and 'abc' never equals 'abc\ndef'.
// Texts equal here therefore always hash alike under the same options. The comparison is
// stricter than the hash where the hash's Unicode classes merge more than these ASCII classes
// (É and é under -nocase), and under -w with -nodigit, where '12 34' counts as two digit runs.
#include <cstring>

#include "lines/ascii_classes.h"
#include "lines/lines.h"

namespace morvane {
namespace {

// Values of a normalised stream besides its bytes 0..255: the split at the first newline (or
// at the end when there is none), and the end of the text.
constexpr int kStreamSplit = -1;
constexpr int kStreamEnd = -2;

// A text being turned into its normalised stream, one value at a time.
struct NormalisedStream {
  const unsigned char* text;
  std::size_t len;
  std::size_t pos = 0;
  std::size_t partStart = 0;  // where the current part began (its leading run drops under -b)
  bool splitDone = false;
};

// Returns the next value of the stream under ignoreFlags (nonzero) and moves past it.
int NextNormalisedValue(NormalisedStream& stream, uint32_t ignoreFlags) {
  const bool dropSpace = (ignoreFlags & kIgnoreAllSpace) != 0;
  const bool squeezeSpace = !dropSpace && (ignoreFlags & kIgnoreSpaceChange) != 0;
  for (;;) {
    if (stream.pos == stream.len || (!stream.splitDone && stream.text[stream.pos] == '\n')) {
      if (stream.splitDone) return kStreamEnd;
      // The newline stays in the text and opens the second part.
      stream.splitDone = true;
      stream.partStart = stream.pos;
      return kStreamSplit;
    }
    const unsigned char byte = stream.text[stream.pos];
    if (IsAsciiSpace(byte) && (dropSpace || squeezeSpace)) {
      const std::size_t runStart = stream.pos;
      do {
        ++stream.pos;
      } while (stream.pos < stream.len && IsAsciiSpace(stream.text[stream.pos]) &&
               (stream.splitDone || stream.text[stream.pos] != '\n'));
      if (squeezeSpace && runStart != stream.partStart) return ' ';
      // Dropping the run must not join the bytes around it into one character that neither
      // side holds (malformed UTF-8 only: a trail byte after whitespace).
      if (runStart > 0 && stream.text[runStart - 1] >= 0x80 && stream.pos < stream.len &&
          (stream.text[stream.pos] & 0xC0) == 0x80) {
        return ' ';
      }
      continue;
    }
    ++stream.pos;
    if ((ignoreFlags & kIgnoreDigits) != 0 && IsAsciiDigit(byte)) {
      while (stream.pos < stream.len && IsAsciiDigit(stream.text[stream.pos])) ++stream.pos;
      return '0';
    }
    return (ignoreFlags & kIgnoreCase) != 0 ? ToAsciiLower(byte) : byte;
  }
}

}  // namespace

int CompareTexts(const char* text1, std::size_t len1, const char* text2, std::size_t len2,
                 uint32_t ignoreFlags) {
  if (ignoreFlags == 0) {
    if (len1 != len2) return 1;
    const int order = std::memcmp(text1, text2, len1);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  NormalisedStream stream1{reinterpret_cast<const unsigned char*>(text1), len1};
  NormalisedStream stream2{reinterpret_cast<const unsigned char*>(text2), len2};
  for (;;) {
    const int value1 = NextNormalisedValue(stream1, ignoreFlags);
    const int value2 = NextNormalisedValue(stream2, ignoreFlags);
    if (value1 != value2) return value1 < value2 ? -1 : 1;
    if (value1 == kStreamEnd) return 0;
  }
}

int CompareLines(Tcl_Obj* line1, Tcl_Obj* line2, const CompareOptions* options) {
  ObjRef working1 = ObjRef::Adopt(SubstituteLine(line1, options->substLeft.get(), options));
  ObjRef working2 = ObjRef::Adopt(SubstituteLine(line2, options->substRight.get(), options));
  Tcl_Size len1 = 0;
  Tcl_Size len2 = 0;
  const char* text1 = Tcl_GetStringFromObj(working1.get(), &len1);
  const char* text2 = Tcl_GetStringFromObj(working2.get(), &len2);
  return CompareTexts(text1, static_cast<std::size_t>(len1), text2,
                      static_cast<std::size_t>(len2), options->ignoreFlags);
}

}  // namespace morvane
