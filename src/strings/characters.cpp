// Character-level matching for diffStrings2: every character of the two strings counts as a
// line of the line engine. Leading whitespace (under -b/-w) and the common prefix are paired
// here without the engine; the rest goes through the line tables and BuildJVector, and the
// engine's answer is mapped back onto positions in the whole strings.
#include "strings/characters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/tables.h"
#include "package/holders.h"

namespace morvane {
namespace {

// A stretch of Tcl's internal UTF-8 text, given by its bytes rather than by a terminating
// zero byte: U+0000 is stored as the two bytes C0 80, so no zero byte occurs inside.
// The last character decoded is kept because the decoder needs it: a character beyond U+FFFF
// held as one four-byte sequence comes out as two halves, the second decoded from the first.
struct TextSpan {
  const char* cursor;
  const char* end;
  Tcl_UniChar last = 0;

  bool empty() const { return cursor >= end; }
};

// Decodes the character at the span's cursor without moving it; *size receives its byte count.
// ASCII bytes are their own code, which spares the stub call for most characters.
inline Tcl_UniChar PeekCharacter(const TextSpan& text, int* size) {
  auto byte = static_cast<unsigned char>(*text.cursor);
  if (byte < 0x80) {
    *size = 1;
    return byte;
  }
  Tcl_UniChar code = text.last;
  *size = static_cast<int>(Tcl_UtfToUniChar(text.cursor, &code));
  return code;
}

// Moves the span's cursor past the character code of size bytes that PeekCharacter gave.
inline void Advance(TextSpan* text, Tcl_UniChar code, int size) {
  text->cursor += size;
  text->last = code;
}

// Decodes the character at the span's cursor and moves the cursor past it.
inline Tcl_UniChar NextCharacter(TextSpan* text) {
  int size = 0;
  Tcl_UniChar code = PeekCharacter(*text, &size);
  Advance(text, code, size);
  return code;
}

// Number of characters left in the span; the span itself is not moved.
uint32_t CountCharacters(TextSpan text) {
  uint32_t count = 0;
  while (!text.empty()) {
    NextCharacter(&text);
    ++count;
  }
  return count;
}

// The hash of a character: its code, lowered when case is ignored.
inline uint32_t CharacterHash(Tcl_UniChar code, bool caseless) {
  return caseless ? static_cast<uint32_t>(Tcl_UniCharToLower(code)) : code;
}

// What the message names when memory runs out.
constexpr char kStringSubject[] = "strings";

// Gives *block room for count + 1 line entries. A string is at most INT_MAX bytes, so a table
// size can only overflow Tcl's unsigned allocation size for texts of some 200 million
// characters: such a text is refused. The test uses the E vector's entry, the widest table
// built for the text, so that BuildClassTable's block fits as well. Returns TCL_ERROR with the
// message for a text too long or memory that ran out.
int AllocateEntries(Tcl_Interp* interp, std::size_t count, const CompareOptions* options,
                    TclBlock<LineEntry>* block) {
  if (!FitsTclAlloc(count + 1, sizeof(ClassEntry))) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("string too long for character comparison", -1));
    Tcl_SetErrorCode(interp, "MORVANE", "MEMORY", nullptr);
    return TCL_ERROR;
  }
  if (!block->TryResize(count + 1)) {
    options->guard->NoteOutOfMemory();
    return options->guard->Fail(kStringSubject);
  }
  return TCL_OK;
}

// The P and E vectors of the characters left after the prefix, and their numbers.
struct CharacterTables {
  uint32_t rest1 = 0;
  uint32_t rest2 = 0;
  TclBlock<LineEntry> p;
  TclBlock<ClassEntry> e;
};

// Builds the line tables of two texts into *tables, one entry per character: hash is the code
// (lowered under -nocase), exactHash the plain code. The tables are sized by the byte counts,
// which bound the character counts, so that each text is decoded once. Returns TCL_ERROR with
// the message for a text too long, memory that ran out or a stopped call.
int ReadCharacterTables(Tcl_Interp* interp, TextSpan text1, TextSpan text2,
                        const CompareOptions* options, CharacterTables* tables) {
  const bool caseless = (options->ignoreFlags & kIgnoreCase) != 0;
  CallGuard* guard = options->guard;

  TclBlock<LineEntry> v;
  if (AllocateEntries(interp, static_cast<std::size_t>(text2.end - text2.cursor), options, &v) !=
      TCL_OK) {
    return TCL_ERROR;
  }
  uint32_t count2 = 0;
  while (!text2.empty()) {
    if (guard->Poll()) return guard->Fail(kStringSubject);
    Tcl_UniChar code = NextCharacter(&text2);
    ++count2;
    v[count2] = LineEntry{count2, CharacterHash(code, caseless), static_cast<uint32_t>(code)};
  }
  tables->rest2 = count2;
  SortLineEntries(v.get(), count2);
  tables->e = TclBlock<ClassEntry>::Adopt(BuildClassTable(v.get(), count2));
  v.reset();
  if (!tables->e) {
    guard->NoteOutOfMemory();
    return guard->Fail(kStringSubject);
  }

  if (AllocateEntries(interp, static_cast<std::size_t>(text1.end - text1.cursor), options,
                      &tables->p) != TCL_OK) {
    return TCL_ERROR;
  }
  uint32_t count1 = 0;
  while (!text1.empty()) {
    if (guard->Poll()) return guard->Fail(kStringSubject);
    Tcl_UniChar code = NextCharacter(&text1);
    ++count1;
    tables->p[count1] = LineEntry{0, CharacterHash(code, caseless), static_cast<uint32_t>(code)};
  }
  tables->rest1 = count1;
  // The class of every character at once: the same classes as FindLineClass one by one.
  FindLineClasses(tables->e.get(), count2, tables->p.get(), count1);
  return TCL_OK;
}

// Moves the span past its leading whitespace; returns the number of characters skipped.
uint32_t SkipLeadingSpace(TextSpan* text) {
  uint32_t skipped = 0;
  while (!text->empty()) {
    int size = 0;
    Tcl_UniChar code = PeekCharacter(*text, &size);
    if (!Tcl_UniCharIsSpace(code)) break;
    Advance(text, code, size);
    ++skipped;
  }
  return skipped;
}

// Moves both spans past their common prefix (equal codes, or equal lowered codes when case is
// ignored); returns its length in characters. Stops early when guard stops the call.
uint32_t SkipCommonPrefix(TextSpan* text1, TextSpan* text2, bool caseless, CallGuard* guard) {
  uint32_t skipped = 0;
  while (!text1->empty() && !text2->empty()) {
    if (guard->Poll()) break;  // the caller sees the stop
    int size1 = 0;
    int size2 = 0;
    Tcl_UniChar code1 = PeekCharacter(*text1, &size1);
    Tcl_UniChar code2 = PeekCharacter(*text2, &size2);
    if (code1 != code2 &&
        (!caseless || Tcl_UniCharToLower(code1) != Tcl_UniCharToLower(code2))) {
      break;
    }
    Advance(text1, code1, size1);
    Advance(text2, code2, size2);
    ++skipped;
  }
  return skipped;
}

}  // namespace

// Leading whitespace (under -b/-w) and the common prefix are consumed first; the rest is
// matched by the engine. The consumed characters are paired from their right end, so the
// surplus leading whitespace of the side that had more stays unmatched.
int32_t* MatchCharacters(Tcl_Interp* interp, Tcl_Obj* line1, Tcl_Obj* line2,
                         const CompareOptions* options, uint32_t* n, uint32_t* m) {
  Tcl_Size length1 = 0;
  Tcl_Size length2 = 0;
  const char* bytes1 = Tcl_GetStringFromObj(line1, &length1);
  const char* bytes2 = Tcl_GetStringFromObj(line2, &length2);
  TextSpan text1{bytes1, bytes1 + length1};
  TextSpan text2{bytes2, bytes2 + length2};

  uint32_t skip1 = 0;
  uint32_t skip2 = 0;
  if ((options->ignoreFlags & (kIgnoreAllSpace | kIgnoreSpaceChange)) != 0) {
    skip1 = SkipLeadingSpace(&text1);
    skip2 = SkipLeadingSpace(&text2);
  }
  uint32_t prefix = SkipCommonPrefix(&text1, &text2, (options->ignoreFlags & kIgnoreCase) != 0,
                                     options->guard);
  if (options->guard->stopped()) {
    options->guard->Fail(kStringSubject);
    return nullptr;
  }
  skip1 += prefix;
  skip2 += prefix;

  uint32_t rest1 = 0;
  uint32_t rest2 = 0;
  TclBlock<int32_t> inner;
  if (!text1.empty() && !text2.empty()) {
    CharacterTables tables;
    if (ReadCharacterTables(interp, text1, text2, options, &tables) != TCL_OK) return nullptr;
    rest1 = tables.rest1;
    rest2 = tables.rest2;
    inner = TclBlock<int32_t>::Adopt(
        BuildJVector(rest1, rest2, tables.p.get(), tables.e.get(), options));
    if (!inner) {
      options->guard->Fail(kStringSubject);
      return nullptr;
    }
  } else {
    rest1 = CountCharacters(text1);
    rest2 = CountCharacters(text2);
    if (!inner.TryResize(std::size_t{rest1} + 1)) {
      options->guard->NoteOutOfMemory();
      options->guard->Fail(kStringSubject);
      return nullptr;
    }
    std::fill_n(inner.get(), std::size_t{rest1} + 1, 0);
  }

  *m = rest2 + skip2;
  const auto offset2 = static_cast<int32_t>(skip2);
  if (skip1 == 0) {
    *n = rest1;
    if (offset2 > 0) {
      for (uint32_t k = 1; k <= rest1; ++k) {
        if (inner[k] != 0) inner[k] += offset2;
      }
    }
    return inner.release();
  }

  *n = rest1 + skip1;
  TclBlock<int32_t> j;
  if (!j.TryResize(std::size_t{*n} + 1)) {
    options->guard->NoteOutOfMemory();
    options->guard->Fail(kStringSubject);
    return nullptr;
  }
  j[0] = 0;
  // Surplus leading characters of line1 (more whitespace than line2) stay unmatched.
  uint32_t next = 1;
  if (skip1 > skip2) {
    std::fill_n(j.get() + 1, skip1 - skip2, 0);
    next = skip1 - skip2 + 1;
  }
  int32_t value = skip2 > skip1 ? static_cast<int32_t>(skip2 - skip1 + 1) : 1;
  for (uint32_t k = next; k <= skip1; ++k) j[k] = value++;
  for (uint32_t k = 1; k <= rest1; ++k) j[skip1 + k] = inner[k] != 0 ? inner[k] + offset2 : 0;
  return j.release();
}

}  // namespace morvane
