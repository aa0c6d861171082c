// Substitution rules: each rule replaces every match of its pattern in a line, by plain
// search and replace when neither pattern nor substitution holds a special character, and with
// Tcl's regular expressions otherwise.
#include <cstring>

#include "lines/lines.h"

namespace morvane {
namespace {

// Characters that make a pattern a regular expression, and a substitution a template.
constexpr const char* kPatternSpecials = "*+?{}()[].\\|^$";
constexpr const char* kSubstSpecials = "&\\";

// True when the rule takes the regular-expression path rather than plain search and replace.
bool TakesRegExpPath(Tcl_Obj* pattern, Tcl_Obj* subst) {
  return std::strpbrk(Tcl_GetString(subst), kSubstSpecials) != nullptr ||
         std::strpbrk(Tcl_GetString(pattern), kPatternSpecials) != nullptr;
}

// At most the whole match and groups 1 to 9 are asked of the matcher.
constexpr int kMatchPositions = 10;

// Tcl_AppendUnicodeToObj for a stretch given by its ends.
void AppendCharacters(Tcl_Obj* obj, const Tcl_UniChar* from, const Tcl_UniChar* to) {
  if (to > from) Tcl_AppendUnicodeToObj(obj, from, static_cast<Tcl_Size>(to - from));
}

// Appends the text of match position index (0: the whole match) of the last match found at
// offset in w, or nothing when the expression has no such group or it took no part.
void AppendMatchPosition(Tcl_Obj* result, const Tcl_UniChar* w, Tcl_Size offset,
                         const Tcl_RegExpInfo& info, int index) {
  if (index > info.nsubs) return;
  const Tcl_RegExpIndices& where = info.matches[index];
  if (where.start < 0 || where.end < 0) return;
  AppendCharacters(result, w + offset + where.start, w + offset + where.end);
}

// Appends the substitution s (m characters) to result with & and \0..\9 replaced by the match
// positions of the last match, \& and \\ giving a literal & and backslash.
void AppendExpandedSubst(Tcl_Obj* result, const Tcl_UniChar* s, Tcl_Size m, const Tcl_UniChar* w,
                         Tcl_Size offset, const Tcl_RegExpInfo& info) {
  Tcl_Size literalFrom = 0;  // start of the literal stretch not appended yet
  Tcl_Size i = 0;
  while (i < m) {
    int index = -1;
    int consumed = 1;
    if (s[i] == '&') {
      index = 0;
    } else if (s[i] == '\\' && i + 1 < m) {
      const Tcl_UniChar next = s[i + 1];
      if (next >= '0' && next <= '9') {
        index = next - '0';
        consumed = 2;
      } else if (next == '&' || next == '\\') {
        // Drop the backslash; the escaped character starts the next literal stretch.
        AppendCharacters(result, s + literalFrom, s + i);
        literalFrom = i + 1;
        i += 2;
        continue;
      }
    }
    if (index >= 0) {
      AppendCharacters(result, s + literalFrom, s + i);
      AppendMatchPosition(result, w, offset, info, index);
      literalFrom = i + consumed;
    }
    i += consumed;
  }
  AppendCharacters(result, s + literalFrom, s + m);
}

// The regular-expression path of ApplySubstitution; same contract.
int ApplyRegExpRule(Tcl_Interp* interp, Tcl_Obj* line, Tcl_Obj* pattern, Tcl_Obj* subst,
                    Tcl_Obj** result, const CompareOptions* options) {
  const int compileFlags =
      TCL_REG_ADVANCED | ((options->ignoreFlags & kIgnoreCase) ? TCL_REG_NOCASE : 0);
  Tcl_RegExp expression = Tcl_GetRegExpFromObj(interp, pattern, compileFlags);
  if (expression == nullptr) return 1;

  // The compiled expression lives in the pattern object: reading the characters of that same
  // object would replace it, so a line or substitution that is the pattern is read from a copy.
  ObjRef lineInUse(line == pattern ? Tcl_DuplicateObj(line) : line);
  ObjRef substInUse(subst == pattern ? Tcl_DuplicateObj(subst) : subst);
  Tcl_Size n = 0;
  Tcl_Size m = 0;
  const Tcl_UniChar* w = Tcl_GetUnicodeFromObj(lineInUse.get(), &n);
  const Tcl_UniChar* s = Tcl_GetUnicodeFromObj(substInUse.get(), &m);

  ObjRef rewritten;
  Tcl_Size offset = 0;
  while (offset <= n) {
    // '^' matches at a later offset only right after a newline.
    const int matchFlags = (offset > 0 && w[offset - 1] != '\n') ? TCL_REG_NOTBOL : 0;
    const int found = Tcl_RegExpExecObj(interp, expression, lineInUse.get(), offset,
                                        kMatchPositions, matchFlags);
    if (found < 0) return 1;
    if (found == 0) break;
    if (!rewritten) rewritten.reset(Tcl_NewUnicodeObj(w, 0));
    Tcl_RegExpInfo info;
    Tcl_RegExpGetInfo(expression, &info);
    const Tcl_Size start = static_cast<Tcl_Size>(info.matches[0].start);
    const Tcl_Size end = static_cast<Tcl_Size>(info.matches[0].end);
    AppendCharacters(rewritten.get(), w + offset, w + offset + start);
    AppendExpandedSubst(rewritten.get(), s, m, w, offset, info);
    // An empty match must not stop the loop: the character after it is copied unchanged and
    // the search moves past it.
    if (end == 0) {
      if (offset < n) AppendCharacters(rewritten.get(), w + offset, w + offset + 1);
      ++offset;
    } else {
      offset += end;
      if (start == end) {
        if (offset < n) AppendCharacters(rewritten.get(), w + offset, w + offset + 1);
        ++offset;
      }
    }
  }
  if (!rewritten) {
    *result = ObjRef(line).release();
    return 0;
  }
  if (offset < n) AppendCharacters(rewritten.get(), w + offset, w + n);
  *result = rewritten.release();
  return 0;
}

// The literal path of ApplySubstitution: replaces every occurrence of the pattern's text,
// found from the left without overlap, by the substitution's text. Never fails.
int ApplyLiteralRule(Tcl_Obj* line, Tcl_Obj* pattern, Tcl_Obj* subst, Tcl_Obj** result,
                     const CompareOptions* options) {
  const bool foldCase = (options->ignoreFlags & kIgnoreCase) != 0;
  Tcl_Size k = 0;
  Tcl_Size n = 0;
  Tcl_Size m = 0;
  const Tcl_UniChar* p = Tcl_GetUnicodeFromObj(pattern, &k);
  const Tcl_UniChar* w = Tcl_GetUnicodeFromObj(line, &n);
  const Tcl_UniChar* s = Tcl_GetUnicodeFromObj(subst, &m);

  ObjRef rewritten;
  if (k == 0) {
    // An empty pattern occurs before every character.
    if (n > 0) {
      rewritten.reset(Tcl_NewUnicodeObj(w, 0));
      for (Tcl_Size q = 0; q < n; ++q) {
        AppendCharacters(rewritten.get(), s, s + m);
        AppendCharacters(rewritten.get(), w + q, w + q + 1);
      }
    }
  } else {
    const Tcl_UniChar first = p[0];
    const Tcl_UniChar firstLower = foldCase ? Tcl_UniCharToLower(first) : first;
    const auto length = static_cast<unsigned long>(k);
    Tcl_Size copiedTo = 0;  // end of the previous match, or 0
    Tcl_Size q = 0;
    while (q <= n - k) {
      const bool firstMatches =
          w[q] == first || (foldCase && Tcl_UniCharToLower(w[q]) == firstLower);
      if (firstMatches && (k == 1 || (foldCase ? UniCharNcasecmp(w + q, p, length)
                                               : UniCharNcmp(w + q, p, length)) == 0)) {
        if (!rewritten) rewritten.reset(Tcl_NewUnicodeObj(w, 0));
        AppendCharacters(rewritten.get(), w + copiedTo, w + q);
        AppendCharacters(rewritten.get(), s, s + m);
        q += k;
        copiedTo = q;
      } else {
        ++q;
      }
    }
    if (rewritten) AppendCharacters(rewritten.get(), w + copiedTo, w + n);
  }
  *result = rewritten ? rewritten.release() : ObjRef(line).release();
  return 0;
}

}  // namespace

int ApplySubstitution(Tcl_Interp* interp, Tcl_Obj* line, Tcl_Obj* pattern, Tcl_Obj* subst,
                      Tcl_Obj** result, const CompareOptions* options) {
  if (TakesRegExpPath(pattern, subst)) {
    return ApplyRegExpRule(interp, line, pattern, subst, result, options);
  }
  return ApplyLiteralRule(line, pattern, subst, result, options);
}

int CheckSubstitutionRules(Tcl_Interp* interp, Tcl_Obj* rules) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, rules, &count, &elements) != TCL_OK) return TCL_ERROR;
  for (Tcl_Size i = 0; i + 1 < count; i += 2) {
    // The compiled form stays in the pattern object, where the rule finds it again.
    if (TakesRegExpPath(elements[i], elements[i + 1]) &&
        Tcl_GetRegExpFromObj(interp, elements[i], TCL_REG_ADVANCED) == nullptr) {
      return TCL_ERROR;
    }
  }
  return TCL_OK;
}

Tcl_Obj* SubstituteLine(Tcl_Obj* line, Tcl_Obj* substList, const CompareOptions* options) {
  ObjRef current(line);
  if (substList == nullptr) return current.release();
  // The element array belongs to the list's internal form; keep the list alive and, should
  // the line be that very list, rewrite a copy so that reading the line cannot free the array.
  ObjRef rules(substList);
  if (line == substList) current = ObjRef(Tcl_DuplicateObj(line));
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(nullptr, substList, &count, &elements) != TCL_OK) {
    return current.release();
  }
  for (Tcl_Size i = 0; i + 1 < count; i += 2) {
    Tcl_Obj* rewritten = nullptr;
    if (ApplySubstitution(nullptr, current.get(), elements[i], elements[i + 1], &rewritten,
                          options) == 0) {
      current = ObjRef::Adopt(rewritten);
    }
  }
  return current.release();
}

}  // namespace morvane
