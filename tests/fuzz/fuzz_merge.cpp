// Fuzz target of mergeLists: a base list from the fuzz bytes and two sides made by editing it
// (insertions, deletions, replacements), under fuzzed ignore options. Every result must be a
// list of well-formed regions that cover the base and both sides exactly, in order, so that
// taking the lines each region names rebuilds each input; and each region's kind must agree
// with its content: what it calls equal is equal under the options, and without options what
// it calls changed differs.
#include <string>
#include <vector>

#include "harness.h"

namespace {

using Lines = std::vector<std::string>;

struct OptionWord {
  const char* word;
  unsigned flags;
};
constexpr OptionWord kOptions[] = {
    {"-b", 2}, {"-w", 1}, {"-i", 4}, {"-nocase", 4}, {"-nodigit", 8}, {"-noempty", 0},
};

// A side: the base with a few edits drawn from the fuzz bytes.
Lines EditedSide(FuzzedDataProvider& data, const Lines& base) {
  Lines side = base;
  int edits = data.ConsumeIntegralInRange(0, 6);
  for (int k = 0; k < edits && data.remaining_bytes() > 0; ++k) {
    size_t at = data.ConsumeIntegralInRange<size_t>(0, side.size());
    switch (data.ConsumeIntegralInRange(0, 2)) {
      case 0:
        side.insert(side.begin() + static_cast<long>(at), fuzz::TakeRawText(data, 6, false));
        break;
      case 1:
        if (at < side.size()) side.erase(side.begin() + static_cast<long>(at));
        break;
      default:
        if (at < side.size()) side[at] = fuzz::TakeRawText(data, 6, false);
        break;
    }
  }
  return side;
}

// True when count lines from first of one and from second of two are pairwise equal.
bool RangesEqual(const Lines& one, long first, const Lines& two, long second, long count,
                 unsigned flags) {
  for (long k = 0; k < count; ++k) {
    if (!fuzz::LinesEqual(one[first + k], two[second + k], flags)) return false;
  }
  return true;
}

void CheckRegions(Tcl_Obj* result, const Lines inputs[3], unsigned flags,
                  const std::vector<Tcl_Obj*>& words) {
  static const char* const kKinds[] = {"same", "left", "right", "both", "conflict"};
  long next[3] = {0, 0, 0};
  std::string lastKind;
  for (Tcl_Obj* regionObj : fuzz::Elements(result)) {
    std::vector<Tcl_Obj*> region = fuzz::Elements(regionObj);
    if (region.size() != 7) fuzz::Fail("a region of other than seven words", words);
    std::string kind = Tcl_GetString(region[0]);
    int kindIndex = -1;
    for (int k = 0; k < 5; ++k) {
      if (kind == kKinds[k]) kindIndex = k;
    }
    if (kindIndex < 0) fuzz::Fail("unknown region kind " + kind, words);
    long start[3];
    long count[3];
    for (int input = 0; input < 3; ++input) {
      start[input] = fuzz::IntOf(region[1 + 2 * input]);
      count[input] = fuzz::IntOf(region[2 + 2 * input]);
      if (start[input] != next[input]) fuzz::Fail("regions leave a gap or overlap", words);
      if (count[input] < 0 ||
          start[input] + count[input] > static_cast<long>(inputs[input].size())) {
        fuzz::Fail("a region beyond its input", words);
      }
      next[input] = start[input] + count[input];
    }
    if (count[0] == 0 && count[1] == 0 && count[2] == 0) fuzz::Fail("an empty region", words);
    if (kind == "same" && lastKind == "same") fuzz::Fail("two same regions in a row", words);
    lastKind = kind;
    auto equal = [&](int one, int two) {
      return count[one] == count[two] &&
             RangesEqual(inputs[one], start[one], inputs[two], start[two], count[one], flags);
    };
    bool sameAsBase1 = equal(0, 1);
    bool sameAsBase2 = equal(0, 2);
    bool sidesAlike = equal(1, 2);
    bool ok = true;
    switch (kindIndex) {
      case 0:
        ok = sameAsBase1 && sameAsBase2;
        break;
      case 1:
        ok = sameAsBase2 && (flags != 0 || !sameAsBase1);
        break;
      case 2:
        ok = sameAsBase1 && (flags != 0 || !sameAsBase2);
        break;
      case 3:
        ok = sidesAlike && (flags != 0 || count[0] == 0 || !sameAsBase1);
        break;
      default:
        ok = flags != 0 || !sidesAlike;
        break;
    }
    if (!ok) fuzz::Fail("a region whose kind disagrees with its content", words,
                        Tcl_GetString(regionObj));
  }
  for (int input = 0; input < 3; ++input) {
    if (next[input] != static_cast<long>(inputs[input].size())) {
      fuzz::Fail("regions end before their input", words);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static Tcl_Interp* interp = fuzz::Setup("Morvane::mergeLists");
  (void)interp;
  FuzzedDataProvider data(bytes, size);
  fuzz::Call call("Morvane::mergeLists");
  unsigned flags = 0;
  int optionCount = data.ConsumeIntegralInRange(0, 3);
  for (int k = 0; k < optionCount; ++k) {
    const OptionWord& option = kOptions[data.ConsumeIntegralInRange<size_t>(0, 5)];
    call.AddText(option.word);
    flags |= option.flags;
  }
  Lines inputs[3];
  inputs[0] = fuzz::TakeLines(data, false);
  if (inputs[0].size() > 200) inputs[0].resize(200);
  inputs[1] = EditedSide(data, inputs[0]);
  inputs[2] = data.ConsumeBool() ? EditedSide(data, inputs[0]) : fuzz::TakeLines(data, false);
  for (const Lines& input : inputs) call.Add(fuzz::ListOf(input));
  Tcl_Obj* result = nullptr;
  if (call.Run(&result) != TCL_OK) {
    fuzz::Fail("the merge failed", call.words(), Tcl_GetString(result));
  }
  CheckRegions(result, inputs, flags, call.words());
  Tcl_DecrRefCount(result);
  return 0;
}
