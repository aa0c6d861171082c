// Morvane::diffStrings2: a character comparison that matches characters with the line engine
// and walks the J vector into alternating common and changed pieces; with -words every change
// is widened to whole words, bounded by whitespace.
#include <cstddef>
#include <cstdint>

#include "linediff/options.h"
#include "package/commands.h"
#include "package/holders.h"
#include "package/large_block.h"
#include "package/options.h"
#include "package/tcl_room.h"
#include "strings/characters.h"

namespace morvane {
namespace {

// Option words of diffStrings2, in the order of String2Option.
constexpr const char* string2OptionTable[] = {"-nocase", "-i", "-b", "-w", "-words", nullptr};
enum String2Option { kOptionNocase, kOptionI, kOptionB, kOptionW, kOptionWords };

// The two strings as character arrays, indexed by position from 1, and their J vector.
struct WalkInput {
  const Tcl_UniChar* chars1;  // chars1[p - 1] is the character at position p of line1
  const Tcl_UniChar* chars2;
  const int32_t* j;
  int32_t n;
  int32_t m;

  Tcl_UniChar At1(int32_t position) const { return chars1[position - 1]; }
  Tcl_UniChar At2(int32_t position) const { return chars2[position - 1]; }
  // The side-2 position matched with side-1 position k, or 0; beyond n nothing is matched.
  int32_t Match(int32_t k) const { return k <= n ? j[k] : 0; }
};

// One change of the walk: [from1, to1) of line1 against [from2, to2) of line2.
struct Change {
  int32_t from1;
  int32_t from2;
  int32_t to1;
  int32_t to2;
};

inline bool IsSpace(Tcl_UniChar c) { return Tcl_UniCharIsSpace(c) != 0; }

// Moves the end of the change over the unmatched characters of line1 after to1 and takes to2
// from the matched pair that follows them (m + 1 at the end of line1).
void FindChangeEnd(const WalkInput& in, Change* change) {
  while (change->to1 <= in.n && in.j[change->to1] == 0) ++change->to1;
  change->to2 = change->to1 <= in.n ? in.j[change->to1] : in.m + 1;
}

// Under -words, moves the start of the change back to just after whitespace or to the start
// of the common chunk. A pure insertion or deletion whose last character equals the one before
// it (exact codes) slides back by one instead of growing.
void WidenChangeStart(const WalkInput& in, int32_t common1, int32_t common2, Change* c) {
  const bool insertion = c->to1 == c->from1;
  if (insertion || c->to2 == c->from2) {
    // The side that holds the change's characters: line2 for an insertion, line1 for a deletion.
    auto at = [&](int32_t pos) { return insertion ? in.At2(pos) : in.At1(pos); };
    const int32_t& from = insertion ? c->from2 : c->from1;
    const int32_t& to = insertion ? c->to2 : c->to1;
    while (c->from1 > common1 && c->from2 > common2) {
      Tcl_UniChar before = at(from - 1);
      Tcl_UniChar first = at(from);
      Tcl_UniChar last = at(to - 1);
      if (IsSpace(before) || IsSpace(first)) break;
      --c->from1;
      --c->from2;
      if (before == last) {
        --c->to1;
        --c->to2;
      }
    }
  } else {
    while (c->from1 > common1 && c->from2 > common2 && !IsSpace(in.At1(c->from1 - 1))) {
      --c->from1;
      --c->from2;
    }
  }
}

// Finds where the change that starts at from1/from2 ends. Under -words the change is widened
// to whole words: the end takes in matched pairs up to whitespace on line1, and a later change
// that it reaches is merged into it.
void FindChange(const WalkInput& in, bool wordMode, int32_t common1, int32_t common2,
                Change* change) {
  for (;;) {
    FindChangeEnd(in, change);
    if (!wordMode) return;
    WidenChangeStart(in, common1, common2, change);
    for (;;) {
      if (change->to1 > in.n || change->to2 > in.m) return;
      int32_t match = in.j[change->to1];
      if (match == 0 || match != change->to2) break;  // merge the next change
      if (IsSpace(in.At1(change->to1))) return;
      ++change->to1;
      ++change->to2;
    }
  }
}

// The result when line1 or line2 is empty: one empty common pair, and when only one of them is
// empty, the two strings as the changed pair and another empty common pair. Null, with the
// guard's message, when the room for it cannot be had.
Tcl_Obj* EmptySideResult(Tcl_Obj* line1, Tcl_Obj* line2, bool bothEmpty,
                         const CompareOptions* options) {
  if (!HasRoomFor(ResultRoom(ListObjBytes(6) + kTclObjBytes))) {
    options->guard->NoteOutOfMemory();
    options->guard->Fail("strings");
    return nullptr;
  }
  Tcl_Obj* empty = Tcl_NewObj();
  Tcl_Obj* pieces[6] = {empty, empty, line1, line2, empty, empty};
  return Tcl_NewListObj(bothEmpty ? 2 : 6, pieces);
}

// Walks the J vector into pieces: calls onPiece(line, from, to) for positions [from, to) of
// line 1 or 2, pairs of pieces alternating common and changed, starting and ending with a
// common pair. False when the guard stops the call.
template <typename OnPiece>
bool WalkPieces(const WalkInput& in, bool wordMode, CallGuard* guard, OnPiece onPiece) {
  int32_t common1 = 1;
  int32_t common2 = 1;
  int32_t pos1 = 1;
  int32_t pos2 = 1;
  for (;;) {
    while (in.Match(pos1) != 0 && in.Match(pos1) == pos2) {
      ++pos1;
      ++pos2;
    }
    if (pos1 > in.n && pos2 > in.m) break;
    Change change{pos1, pos2, pos1, 0};
    FindChange(in, wordMode, common1, common2, &change);
    if (guard->Poll(static_cast<uint32_t>(change.to1 - common1 + 1))) return false;
    onPiece(1, common1, change.from1);
    onPiece(2, common2, change.from2);
    onPiece(1, change.from1, change.to1);
    onPiece(2, change.from2, change.to2);
    common1 = pos1 = change.to1;
    common2 = pos2 = change.to2;
  }
  onPiece(1, common1, pos1);
  onPiece(2, common2, pos2);
  return true;
}

// Compares line1 and line2 character by character. Returns the result list, a new object on
// which no reference is held: pairs of pieces, alternating common and changed, starting and
// ending with a common pair, with one empty object shared by every empty piece. Returns null
// with the message in the interpreter when the strings cannot be compared (too long, no
// memory) or the host stopped the call.
Tcl_Obj* CompareStrings2(Tcl_Interp* interp, Tcl_Obj* line1, Tcl_Obj* line2,
                         const CompareOptions* options) {
  Tcl_Size length1 = Tcl_GetCharLength(line1);
  Tcl_Size length2 = Tcl_GetCharLength(line2);
  if (length1 == 0 || length2 == 0) {
    return EmptySideResult(line1, line2, length1 == 0 && length2 == 0, options);
  }
  CallGuard* guard = options->guard;
  auto outOfMemory = [&]() -> Tcl_Obj* {
    guard->NoteOutOfMemory();
    guard->Fail("strings");
    return nullptr;
  };

  uint32_t n = 0;
  uint32_t m = 0;
  TclBlock<int32_t> j =
      TclBlock<int32_t>::Adopt(MatchCharacters(interp, line1, line2, options, &n, &m));
  if (!j) return nullptr;
  // The pieces are taken from the lines' characters, which Tcl makes on first use.
  if (!HasRoomFor(ResultRoom(UnicodeObjBytes(static_cast<std::size_t>(length1)) +
                             UnicodeObjBytes(static_cast<std::size_t>(length2))))) {
    return outOfMemory();
  }
  WalkInput in{Tcl_GetUnicodeFromObj(line1, nullptr), Tcl_GetUnicodeFromObj(line2, nullptr),
               j.get(), static_cast<int32_t>(n), static_cast<int32_t>(m)};
  const bool wordMode = options->wordMode != 0;

  // The pieces are counted first, so that the room of all of them is asked for before the
  // first is made.
  std::size_t count = 0;
  std::size_t pieceBytes = 0;
  if (!WalkPieces(in, wordMode, guard, [&](int, int32_t from, int32_t to) {
        ++count;
        if (to > from) pieceBytes += UnicodeObjBytes(static_cast<std::size_t>(to - from));
      })) {
    guard->Fail("strings");
    return nullptr;
  }
  TclBlock<Tcl_Obj*> pieces;
  if (!pieces.TryResize(count) ||
      !HasRoomFor(ResultRoom(pieceBytes + ListObjBytes(count) + kTclObjBytes))) {
    return outOfMemory();
  }
  Tcl_Obj* empty = Tcl_NewObj();
  std::size_t made = 0;
  // The second walk takes the same steps, and the guard, once stopped, keeps saying so: a
  // stop now leaves the pieces made so far to be freed.
  ObjRef emptyHeld(empty);
  const bool walked = WalkPieces(in, wordMode, guard, [&](int line, int32_t from, int32_t to) {
    Tcl_Obj* piece = to > from ? Tcl_GetRange(line == 1 ? line1 : line2, from - 1, to - 2) : empty;
    Tcl_IncrRefCount(piece);
    pieces[made++] = piece;
  });
  Tcl_Obj* result = walked ? Tcl_NewListObj(static_cast<int>(made), pieces.get()) : nullptr;
  for (std::size_t k = 0; k < made; ++k) Tcl_DecrRefCount(pieces[k]);
  if (result == nullptr) guard->Fail("strings");
  return result;
}

}  // namespace

// Morvane::diffStrings2 ?opts? line1 line2: options only before the last two words.
int DiffStrings2ObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                       Tcl_Obj* const objv[]) {
  if (objc < 3) {
    Tcl_WrongNumArgs(interp, 1, objv, kLineUsage);
    return TCL_ERROR;
  }
  CompareOptions options;
  CallGuard guard(interp);
  options.guard = &guard;
  for (int i = 1; i < objc - 2; ++i) {
    int index = 0;
    if (IsSearchOption(objv[i])) {  // taken in full only, before the table, as -placement is
      if (++i >= objc - 2) {
        Tcl_WrongNumArgs(interp, 1, objv, kLineUsage);
        return TCL_ERROR;
      }
      if (ParseSearchOption(interp, objv[i], &options) != TCL_OK) return TCL_ERROR;
      continue;
    }
    if (Tcl_GetIndexFromObjStruct(interp, objv[i], string2OptionTable, sizeof(const char*),
                                  "option", 0, &index) != TCL_OK) {
      return TCL_ERROR;
    }
    switch (static_cast<String2Option>(index)) {
      case kOptionNocase:
      case kOptionI:
        options.ignoreFlags |= kIgnoreCase;
        break;
      case kOptionB:
        options.ignoreFlags |= kIgnoreSpaceChange;
        break;
      case kOptionW:
        options.ignoreFlags |= kIgnoreAllSpace;
        break;
      case kOptionWords:
        options.wordMode = 1;
        break;
    }
  }
  Tcl_Obj* result = CompareStrings2(interp, objv[objc - 2], objv[objc - 1], &options);
  if (result == nullptr) return TCL_ERROR;
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace morvane
