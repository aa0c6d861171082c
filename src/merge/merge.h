// The Tcl side of the three-way merge commands, mergeLists and mergeFiles: their options, the
// lines of the three inputs as the merge reads them, and the run from lines to the result list.
#pragma once

#include <cstdint>

#include "linediff/options.h"
#include "merge/regions.h"
#include "package/holders.h"
#include "package/large_block.h"
#include "package/options.h"
#include "package/tcl.h"

namespace morvane {

// The three inputs of a merge, in the order of the operands.
enum MergeInput { kBaseInput = 0, kInput1 = 1, kInput2 = 2, kMergeInputs = 3 };

// The options of one merge call. compare carries the ignore flags and -noempty (its
// substitution fields stay empty); rules holds, per input, the substitution rules that apply
// to it (-regsub for all three, -regsubleft for file1, -regsubright for file2), or none.
struct MergeOptions {
  CompareOptions compare;
  ChannelOptions channels;
  ObjRef rules[kMergeInputs];
  bool followMoves = false;  // -moves
};

// True for the word -moves, taken in full only, before the option tables, so that the
// messages that list the options stay as they are.
bool IsMovesOption(Tcl_Obj* word);

enum class MergeCommand { kFiles, kLists };

// Reads the option words objv[1] .. objv[objc - 4] into *options. Returns TCL_OK, or
// TCL_ERROR with the message in the interpreter.
int ParseMergeOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], MergeCommand command,
                      MergeOptions* options);

// One line as the merge compares it: its text (after the input's substitution rules) and its
// two hashes under the ignore options.
struct MergeLine {
  const char* text;
  uint32_t length;
  uint32_t hash;
  uint32_t exactHash;
};

// The lines of one input, indexed from 0. The texts belong to whoever filled the block (the
// elements of a list, or the text block of a file read).
struct MergeLines {
  LargeBlock<MergeLine> lines;
  uint32_t count = 0;
};

// Matches the base with each side and merges the two matchings into *regions, with
// followMoves then taking FollowMoves to them. Returns TCL_ERROR with the guard's message
// (naming subject) when the call was stopped or memory ran out.
int MergeInputs(const MergeLines inputs[kMergeInputs], const CompareOptions* options,
                const char* subject, RegionList* regions, bool followMoves = false);

// Where one side moved a block of the base elsewhere and the other side edited lines inside
// it, carries the edit to the block's new place: the conflict at the old place becomes a
// kMoved region whose merge is the mover's lines there, and the block's copy at the new place
// a kMoved region whose merge is the editor's version of the block. Only where nothing is in
// doubt (see follow_moves.cpp); every other region stays as it was. False, with the reason
// noted in guard, when the call must stop or memory ran out.
bool FollowMoves(const MergeLines inputs[kMergeInputs], RegionList* regions, CallGuard* guard);

// The result list of the regions (no reference held): one
// {kind baseStart baseCount start1 count1 start2 count2} per region, positions counted from
// positionBase. Null, with the guard's message naming subject, when the room for it cannot be
// had; the caller frees the inputs first, as the result's objects come from allocators that
// cannot fail.
Tcl_Obj* BuildMergeResult(Tcl_Interp* interp, const RegionList& regions, int32_t positionBase,
                          CallGuard* guard, const char* subject);

}  // namespace morvane
