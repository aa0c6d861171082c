// Line normalisation and comparison: substitution rules, the two hashes of a line and the
// full comparison that confirms a matched pair.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/options.h"
#include "package/tcl.h"

namespace morvane {

// Rewrites line by every rule of substList (a flat list pattern, substitution, ...; may be
// null) in order. Returns the object to use instead of line, on which the caller holds one
// reference: line itself (its count raised by one) when no rule changed it. Cannot fail: a
// rule that fails is skipped.
Tcl_Obj* SubstituteLine(Tcl_Obj* line, Tcl_Obj* substList, const CompareOptions* options);

// Applies one rule. Returns 0 with *result holding an object with one reference for the
// caller (a new object, or line itself when the pattern does not occur); returns 1 on failure,
// storing nothing. interp may be null, in which case failures leave no message.
int ApplySubstitution(Tcl_Interp* interp, Tcl_Obj* line, Tcl_Obj* pattern, Tcl_Obj* subst,
                      Tcl_Obj** result, const CompareOptions* options);

// Compiles the pattern of every rule of rules (a flat list pattern, substitution, ...) that
// takes the regular-expression path. Returns TCL_ERROR with Tcl's message ("couldn't compile
// regular expression pattern: ...") for the first that does not compile: such a rule would be
// skipped on every line, and the caller would get a result computed without it.
int CheckSubstitutionRules(Tcl_Interp* interp, Tcl_Obj* rules);

// Computes hash (under ignoreFlags) and exactHash of a text of len bytes in Tcl's UTF-8 form.
// Reads only text[0, len), which need not be NUL-terminated; allocates nothing.
void HashText(const char* text, std::size_t len, uint32_t ignoreFlags, uint32_t* hash,
              uint32_t* exactHash);

// The hash under ignoreFlags of a text whose exactHash is known: exactHash itself when
// ignoreFlags is 0 (HashText gives the same).
uint32_t HashKnowingExact(const char* text, std::size_t len, uint32_t ignoreFlags,
                          uint32_t exactHash);

// The exactHash of HashText over text[0, len).
uint32_t ExactHash(const char* text, std::size_t len);

// Splits off one line: finds the first byte stop in from[0, available), copies the bytes
// before it to to[0, length) and their exactHash to *exactHash, in one pass over them. May
// write anywhere in to[0, room) beyond the line, never further, and reads nothing outside
// from[0, available). Returns false when stop is not there, or when the line and one byte
// more do not fit room with some bytes to spare; to[0, room) then holds nothing of use.
bool CopyHashedLine(const char* from, std::size_t available, char stop, char* to,
                    std::size_t room, std::size_t* length, uint32_t* exactHash);

// Hashes a line after the substitution rules of its side (leftSide nonzero: substLeft).
void HashLine(Tcl_Obj* line, const CompareOptions* options, int leftSide, uint32_t* hash,
              uint32_t* exactHash);

// Compares two texts under ignoreFlags; 0 means equal. Without flags the bytes must be equal;
// with flags both texts must normalise to the same bytes to their ends (see compare.cpp), so
// texts that compare equal also hash alike over ASCII. Allocates nothing.
int CompareTexts(const char* text1, std::size_t len1, const char* text2, std::size_t len2,
                 uint32_t ignoreFlags);

// Compares a side-1 and a side-2 line under the options, after each side's substitution
// rules; 0 means equal.
int CompareLines(Tcl_Obj* line1, Tcl_Obj* line2, const CompareOptions* options);

}  // namespace morvane
