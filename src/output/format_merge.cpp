// Morvane::formatMerge: the three-way merge of three texts written as git merge-file writes
// it: the merged text, each conflict between markers, from the bytes as read.
#include <algorithm>
#include <climits>
#include <cstring>

#include "linediff/line_tables.h"
#include "linediff/options.h"
#include "lines/lines.h"
#include "merge/merge.h"
#include "output/diff_writer.h"
#include "output/format_common.h"
#include "package/commands.h"

namespace morvane {

namespace {

constexpr char kSubject[] = "texts";
// The largest merged text, the longest byte array a Tcl value holds.
constexpr std::size_t kMaxMergedBytes = INT_MAX;

enum MergeFormatOption {
  kOptB,
  kOptW,
  kOptCrlf,
  kOptStyle,
  kOptFavor,
  kOptMarkerSize,
  kOptLabel1,
  kOptLabelBase,
  kOptLabel2,
  kOptColors,
};

const char* const mergeOptionTable[] = {
    "-b",       "-w",     "-crlf",      "-style",  "-favor", "-markersize",
    "-label1",  "-labelbase", "-label2", "-colors", nullptr,
};

enum class Style { kMerge, kDiff3, kZdiff3 };
const char* const styleTable[] = {"merge", "diff3", "zdiff3", nullptr};
enum class Favor { kNone, kOurs, kTheirs, kUnion };
const char* const favorTable[] = {"none", "ours", "theirs", "union", nullptr};
const char* const colourTable[] = {"marker", "side1", "base", "side2", "reset", nullptr};
enum Kind { kSame, kLeft, kRight, kBoth, kConflict };
// CopyRegions takes the merge's kinds as they are.
static_assert(kLeft == static_cast<int>(RegionKind::kLeft) &&
                  kConflict == static_cast<int>(RegionKind::kConflict),
              "Kind follows RegionKind");

// One region of the merge, positions from 0.
struct WrittenRegion {
  int kind;
  int64_t baseStart;
  int64_t baseCount;
  int64_t start1;
  int64_t count1;
  int64_t start2;
  int64_t count2;
};

using WrittenRegions = GrowingList<WrittenRegion>;

struct MergeRequest {
  KeyFolding folding;
  Style style = Style::kMerge;
  Favor favor = Favor::kNone;
  int64_t markerSize = 7;
  ObjRef labels[3];      // current (side 1), base, other (side 2)
  ObjRef colours[5];     // marker, side1, base, side2, reset
  bool coloured = false;
  bool followMoves = false;  // -moves, as mergeFiles takes it
  CompareOptions compare;  // -placement and -search; the guard is set by the call
};

int ParseOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], MergeRequest* request) {
  for (int i = 1; i < objc - 3; ++i) {
    int option = 0;
    if (IsMovesOption(objv[i])) {
      request->followMoves = true;
      continue;
    }
    if (IsPlacementOption(objv[i]) || IsSearchOption(objv[i])) {
      if (TakePlacementOrSearch(interp, objv[i], i + 1 < objc - 3 ? objv[i + 1] : nullptr,
                                &request->compare) != TCL_OK) {
        return TCL_ERROR;
      }
      ++i;
      continue;
    }
    if (Tcl_GetIndexFromObjStruct(interp, objv[i], mergeOptionTable, sizeof(char*), "option", 0,
                                  &option) != TCL_OK) {
      return TCL_ERROR;
    }
    if (option == kOptB || option == kOptW || option == kOptCrlf) {
      if (option == kOptB) request->folding.spaceChange = true;
      if (option == kOptW) request->folding.allSpace = true;
      if (option == kOptCrlf) request->folding.crlf = true;
      continue;
    }
    if (i + 1 >= objc - 3) {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("missing value for %s", mergeOptionTable[option]));
      return TCL_ERROR;
    }
    Tcl_Obj* value = objv[++i];
    int index = 0;
    switch (option) {
      case kOptStyle:
        if (Tcl_GetIndexFromObjStruct(interp, value, styleTable, sizeof(char*), "style", 0,
                                      &index) != TCL_OK) {
          return TCL_ERROR;
        }
        request->style = static_cast<Style>(index);
        break;
      case kOptFavor:
        if (Tcl_GetIndexFromObjStruct(interp, value, favorTable, sizeof(char*), "favor", 0,
                                      &index) != TCL_OK) {
          return TCL_ERROR;
        }
        request->favor = static_cast<Favor>(index);
        break;
      case kOptMarkerSize:
        if (GetCount(interp, value, 1, "bad -markersize value: give a count of 1 to 1000000",
                     &request->markerSize) != TCL_OK) {
          return TCL_ERROR;
        }
        if (request->markerSize > 1000000) {
          return FailWith(interp, "bad -markersize value: give a count of 1 to 1000000");
        }
        break;
      case kOptLabel1: request->labels[0].reset(value); break;
      case kOptLabelBase: request->labels[1].reset(value); break;
      case kOptLabel2: request->labels[2].reset(value); break;
      case kOptColors: {
        Tcl_Size count = 0;
        Tcl_Obj** elements = nullptr;
        if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
        if (count % 2 != 0) {
          return FailWith(interp, "bad -colors value: give a dict {part sequence ...}");
        }
        for (Tcl_Size k = 0; k < count; k += 2) {
          if (Tcl_GetIndexFromObjStruct(interp, elements[k], colourTable, sizeof(char*),
                                        "colour part", 0, &index) != TCL_OK) {
            return TCL_ERROR;
          }
          request->colours[index].reset(elements[k + 1]);
        }
        request->coloured = count != 0;
        break;
      }
    }
  }
  return TCL_OK;
}

// Copies the regions of MergeInputs into *regions. False when the block cannot grow.
bool CopyRegions(const RegionList& merged, WrittenRegions* regions) {
  for (uint32_t k = 0; k < merged.count; ++k) {
    const MergeRegion& from = merged.regions[k];
    WrittenRegion region{static_cast<int>(from.kind), from.baseStart, from.baseCount,
                         from.start1, from.count1, from.start2, from.count2};
    // A followed move is written as the side its merge's lines come from. Those lines never
    // hold a side's last line without a line end before other lines: the block's copy equals
    // the base's block byte for byte, so such a line ends the copy's text too.
    if (from.kind == RegionKind::kMoved && from.fromInput == kInput1) {
      region = {kLeft, from.baseStart, from.baseCount, from.fromStart, from.fromCount,
                from.start2, from.count2};
    } else if (from.kind == RegionKind::kMoved) {
      region = {kRight, from.baseStart, from.baseCount, from.start1, from.count1,
                from.fromStart, from.fromCount};
    }
    if (!regions->Push(region)) return false;
  }
  return true;
}

// diff3: a conflict takes in the lines both sides changed alike just before and after it.
bool UnshrinkConflicts(const WrittenRegions& regions, WrittenRegions* result) {
  for (std::size_t k = 0; k < regions.count; ++k) {
    WrittenRegion region = regions.items[k];
    if (region.kind != kConflict) {
      if (!result->Push(region)) return false;
      continue;
    }
    if (result->count > 0 && result->items[result->count - 1].kind == kBoth) {
      const int64_t head = result->items[--result->count].count1;
      region.start1 -= head;
      region.start2 -= head;
      region.count1 += head;
      region.count2 += head;
    }
    if (k + 1 < regions.count && regions.items[k + 1].kind == kBoth) {
      const int64_t tail = regions.items[++k].count1;
      region.count1 += tail;
      region.count2 += tail;
    }
    if (!result->Push(region)) return false;
  }
  return true;
}

// The bytes of lines first..first+count-1 of a side (count may be 0), from the start of the
// first to the end of the last, with its LF.
const char* SpanOf(const TextSide& side, int64_t first, int64_t count, std::size_t* length) {
  if (count <= 0 || first >= side.count) {
    *length = 0;
    return side.bytes + (first < side.count ? side.LineOffset(static_cast<uint32_t>(first)) : side.size);
  }
  const int64_t end = std::min<int64_t>(first + count, side.count);
  const std::size_t from = side.LineOffset(static_cast<uint32_t>(first));
  const std::size_t to = end < side.count ? side.LineOffset(static_cast<uint32_t>(end)) : side.size;
  *length = to - from;
  return side.bytes + from;
}

// merge: two conflicts with only lines of at most three lines, or lines without a letter or
// digit, of side 1 between them (and no change of one side alone) become one.
bool JoinNearConflicts(const WrittenRegions& regions, const TextSide& side1, WrittenRegions* result) {
  int64_t lastConflict = -1;
  for (std::size_t k = 0; k < regions.count; ++k) {
    WrittenRegion region = regions.items[k];
    if (region.kind == kLeft || region.kind == kRight) {
      lastConflict = -1;
    } else if (region.kind == kConflict && lastConflict >= 0) {
      const WrittenRegion first = result->items[lastConflict];
      const int64_t gapStart = first.start1 + first.count1;
      const int64_t gapEnd = region.start1;
      bool join = gapEnd - gapStart <= 3;
      if (!join) {
        std::size_t length = 0;
        const char* gap = SpanOf(side1, gapStart, gapEnd - gapStart, &length);
        join = true;
        for (std::size_t i = 0; i < length && join; ++i) {
          const char c = gap[i];
          join = !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
        }
      }
      if (join) {
        region = WrittenRegion{kConflict,
                        first.baseStart,
                        region.baseStart + region.baseCount - first.baseStart,
                        first.start1,
                        region.start1 + region.count1 - first.start1,
                        first.start2,
                        region.start2 + region.count2 - first.start2};
        result->count = static_cast<std::size_t>(lastConflict);
      }
    }
    if (!result->Push(region)) return false;
    if (region.kind == kConflict) lastConflict = static_cast<int64_t>(result->count) - 1;
  }
  return true;
}

// Whether line i of a side ends with CR LF: 1 or 0, or -1 when the side has no line that
// tells (no lines, or only an incomplete one).
int EndsWithCrLf(const TextSide& side, int64_t i) {
  if (side.count == 0) return -1;
  if (i < int64_t{side.count} - 1 || !side.incomplete) {
    const auto k = static_cast<uint32_t>(i);
    const std::size_t length = side.LineLength(k);
    return length > 0 && side.Line(k)[length - 1] == '\r' ? 1 : 0;
  }
  if (i == 0) return -1;
  const auto k = static_cast<uint32_t>(i - 1);
  const std::size_t length = side.LineLength(k);
  return length > 0 && side.Line(k)[length - 1] == '\r' ? 1 : 0;
}

// A conflict's markers end with CR LF when the lines before it on both sides, and the base's
// first line, do (a side that cannot tell does not object).
bool NeedsCr(const TextSide sides[3], int64_t start1, int64_t start2) {
  int needs = EndsWithCrLf(sides[1], start1 > 0 ? start1 - 1 : 0);
  if (needs != 0) needs = EndsWithCrLf(sides[2], start2 > 0 ? start2 - 1 : 0);
  if (needs != 0) needs = EndsWithCrLf(sides[0], 0);
  return needs > 0;
}

// Appends lines of a side as read; with addLineEnd, an incomplete last line among them gets
// lineEnd.
void AppendLines(const TextSide& side, int64_t first, int64_t count, bool addLineEnd,
                 const char* lineEnd, ByteBuffer* out) {
  if (count <= 0) return;
  std::size_t length = 0;
  const char* span = SpanOf(side, first, count, &length);
  out->Append(span, length);
  if (addLineEnd && side.incomplete && first + count >= side.count) out->Append(lineEnd);
}

// Appends piece, each of its lines between the colour's on and reset when coloured.
void AppendPiece(const MergeRequest& request, int part, const ByteBuffer& piece,
                 ByteBuffer* out) {
  if (!request.coloured || piece.size() == 0) {
    out->Append(piece.data(), piece.size());
    return;
  }
  const char* at = piece.data();
  const char* end = at + piece.size();
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (found == nullptr) break;  // the text after the last LF is left out, as split gives it
    const char* lineEnd = static_cast<const char*>(found);
    AppendObjBytes(request.colours[part].get(), out);
    out->Append(at, static_cast<std::size_t>(lineEnd - at));
    AppendObjBytes(request.colours[4].get(), out);
    out->AppendByte('\n');
    at = lineEnd + 1;
  }
}

void AppendMarker(const MergeRequest& request, char character, Tcl_Obj* label,
                  const char* lineEnd, ByteBuffer* out) {
  out->AppendRepeated(character, static_cast<std::size_t>(request.markerSize));
  if (label != nullptr && Tcl_GetCharLength(label) != 0) {
    out->AppendByte(' ');
    AppendSystemBytes(label, out);
  }
  out->Append(lineEnd);
}

void AppendConflict(const MergeRequest& request, const TextSide sides[3], const WrittenRegion& region,
                    ByteBuffer* piece, ByteBuffer* out) {
  const char* lineEnd = NeedsCr(sides, region.start1, region.start2) ? "\r\n" : "\n";
  // Parts: 0 marker, 1 side1, 2 base, 3 side2.
  auto emit = [&](int part, auto fill) {
    piece->Clear();
    fill();
    AppendPiece(request, part, *piece, out);
  };
  emit(0, [&] { AppendMarker(request, '<', request.labels[0].get(), lineEnd, piece); });
  emit(1, [&] { AppendLines(sides[1], region.start1, region.count1, true, lineEnd, piece); });
  if (request.style != Style::kMerge) {
    emit(0, [&] { AppendMarker(request, '|', request.labels[1].get(), lineEnd, piece); });
    emit(2, [&] {
      AppendLines(sides[0], region.baseStart, region.baseCount, true, lineEnd, piece);
    });
  }
  emit(0, [&] { AppendMarker(request, '=', nullptr, lineEnd, piece); });
  emit(3, [&] { AppendLines(sides[2], region.start2, region.count2, true, lineEnd, piece); });
  emit(0, [&] { AppendMarker(request, '>', request.labels[2].get(), lineEnd, piece); });
}

}  // namespace

// Morvane::formatMerge ?options? base text1 text2
int FormatMergeObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                      Tcl_Obj* const objv[]) {
  if (objc < 4) {
    Tcl_WrongNumArgs(interp, 1, objv, kFormatMergeUsage);
    return TCL_ERROR;
  }
  LargeBlockReuse reuse;  // first, so that it goes last, after every block of the call
  MergeRequest request;
  if (ParseOptions(interp, objc, objv, &request) != TCL_OK) return TCL_ERROR;
  CallGuard guard(interp);
  CompareOptions& compare = request.compare;
  compare.guard = &guard;
  TextSide sides[kMergeInputs];
  MergeLines inputs[kMergeInputs];
  const char* bytes[kMergeInputs] = {};
  std::size_t sizes[kMergeInputs] = {};
  for (int input = 0; input < kMergeInputs; ++input) {
    bytes[input] = TextBytes(interp, objv[objc - 3 + input], &sizes[input]);
    if (bytes[input] == nullptr) return TCL_ERROR;
  }
  bool tooLong = false;
  if (!ReadTextSides(bytes, sizes, kMergeInputs, request.folding, true, &guard, sides,
                     &tooLong)) {
    if (tooLong) return FailWith(interp, "text too long to merge: too many lines");
    return guard.Fail(kSubject);
  }
  for (int input = 0; input < kMergeInputs; ++input) {
    const TextSide& side = sides[input];
    if (!inputs[input].lines.TryResize(std::size_t{side.count} + 1)) {
      guard.NoteOutOfMemory();
      return guard.Fail(kSubject);
    }
    inputs[input].count = side.count;
    for (uint32_t k = 0; k < side.count; ++k) {
      MergeLine& line = inputs[input].lines[k];
      line.text = side.Key(k);
      // Compared before narrowing: a Tcl 9 text can hold a line of more than 4G bytes.
      if (side.KeyLength(k) > UINT32_MAX) {
        return FailWith(interp, "text too long to merge: a line of more than 4294967295 bytes");
      }
      line.length = static_cast<uint32_t>(side.KeyLength(k));
      line.exactHash = side.keyHash[k];
      line.hash = line.exactHash;
    }
  }
  RegionList merged;
  if (MergeInputs(inputs, &compare, kSubject, &merged, request.followMoves) != TCL_OK) {
    return TCL_ERROR;
  }
  WrittenRegions regions;
  if (!CopyRegions(merged, &regions)) {
    guard.NoteOutOfMemory();
    return guard.Fail(kSubject);
  }
  bool changed1 = false;
  bool changed2 = false;
  for (std::size_t k = 0; k < regions.count; ++k) {
    const int kind = regions.items[k].kind;
    changed1 = changed1 || kind == kLeft || kind == kBoth || kind == kConflict;
    changed2 = changed2 || kind == kRight || kind == kBoth || kind == kConflict;
  }
  // Only one side changed: the merge is that side, byte for byte.
  Tcl_Obj* whole = !changed1 ? objv[objc - 1] : !changed2 ? objv[objc - 2] : nullptr;
  if (whole != nullptr) {
    Tcl_Obj* words[] = {Tcl_NewIntObj(0), whole};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, words));
    return TCL_OK;
  }
  WrittenRegions adjusted;
  const WrittenRegions* final = &regions;
  if (request.style != Style::kZdiff3) {
    const bool done = request.style == Style::kDiff3
                          ? UnshrinkConflicts(regions, &adjusted)
                          : JoinNearConflicts(regions, sides[1], &adjusted);
    if (!done) {
      guard.NoteOutOfMemory();
      return guard.Fail(kSubject);
    }
    final = &adjusted;
  }
  ByteBuffer out;
  ByteBuffer piece;
  int64_t conflicts = 0;
  for (std::size_t k = 0; k < final->count; ++k) {
    if (guard.Poll()) return guard.Fail(kSubject);
    const WrittenRegion& region = final->items[k];
    if (region.kind == kRight) {
      AppendLines(sides[2], region.start2, region.count2, false, "", &out);
    } else if (region.kind != kConflict || request.favor == Favor::kOurs) {
      AppendLines(sides[1], region.start1, region.count1, false, "", &out);
    } else if (request.favor == Favor::kTheirs) {
      AppendLines(sides[2], region.start2, region.count2, false, "", &out);
    } else if (request.favor == Favor::kUnion) {
      const char* lineEnd = NeedsCr(sides, region.start1, region.start2) ? "\r\n" : "\n";
      AppendLines(sides[1], region.start1, region.count1, true, lineEnd, &out);
      AppendLines(sides[2], region.start2, region.count2, false, "", &out);
    } else {
      AppendConflict(request, sides, region, &piece, &out);
      ++conflicts;
    }
    if (!out.ok() || !piece.ok()) {
      guard.NoteOutOfMemory();
      return guard.Fail(kSubject);
    }
    if (out.size() > kMaxMergedBytes) {
      return FailWith(interp, "the merged text would be larger than 2147483647 bytes");
    }
  }
  if (SetBytesResult(interp, out) != TCL_OK) return TCL_ERROR;
  Tcl_Obj* words[] = {Tcl_NewWideIntObj(conflicts), Tcl_GetObjResult(interp)};
  Tcl_SetObjResult(interp, Tcl_NewListObj(2, words));
  return TCL_OK;
}

}  // namespace morvane
