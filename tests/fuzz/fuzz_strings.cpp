// Fuzz target of the two string commands (which one is chosen at build time): fuzzed option
// words and operands, then the invariants of any result. The pieces are read in pairs that
// alternate common, changed, ..., common (an odd count); the side-1 pieces join to line1 and the
// side-2 pieces to line2; a common pair holds equal text under the options.
#include "harness.h"

#ifndef FUZZ_STRINGS2
#error "define FUZZ_STRINGS2 as 0 (diffStrings) or 1 (diffStrings2)"
#endif

namespace {

#if FUZZ_STRINGS2
constexpr const char kCommand[] = "Morvane::diffStrings2";
#else
constexpr const char kCommand[] = "Morvane::diffStrings";
#endif

enum Effect { kCaseless = 1, kTrimming = 2, kWords = 4, kBadWord = 8 };

struct OptionWord {
  const char* word;
  int effect;
};

// Words and unique abbreviations of the option table, and words that must fail.
constexpr OptionWord kOptions[] = {
    {"-nocase", kCaseless}, {"-i", kCaseless},  {"-b", kTrimming}, {"-w", kTrimming},
    {"-words", kWords},     {"-wo", kWords},    {"-n", kCaseless}, {"-wor", kWords},
    {"-q", kBadWord},       {"--", kBadWord},   {"-", kBadWord},   {"", kBadWord},
    {"-W", kBadWord},       {"-nocasex", kBadWord},
};
constexpr size_t kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

// Text with the whitespace at its start (front) or end (back) left out.
fuzz::Chars StripSpace(fuzz::Chars text, bool front, bool back) {
  while (back && !text.empty() && fuzz::IsSpace(text.back())) text.pop_back();
  size_t start = 0;
  while (front && start < text.size() && fuzz::IsSpace(text[start])) ++start;
  return text.substr(start);
}

// True when the two pieces of a common pair hold the same characters under the options.
bool SameUnderOptions(const fuzz::Chars& one, const fuzz::Chars& two, int effects) {
  if (one.size() != two.size()) return false;
  for (size_t k = 0; k < one.size(); ++k) {
    if (one[k] == two[k]) continue;
    if ((effects & kCaseless) != 0 && fuzz::Lower(one[k]) == fuzz::Lower(two[k])) continue;
    // Skipped leading whitespace is paired by position, whichever whitespace it is.
    if (FUZZ_STRINGS2 && (effects & kTrimming) != 0 && fuzz::IsSpace(one[k]) &&
        fuzz::IsSpace(two[k])) {
      continue;
    }
    return false;
  }
  return true;
}

void CheckPieces(const fuzz::Call& call, Tcl_Obj* result, Tcl_Obj* line1, Tcl_Obj* line2,
                 int effects) {
  const auto& words = call.words();
  std::vector<Tcl_Obj*> pieces = fuzz::Elements(result);
  if (pieces.size() % 4 != 2) {
    fuzz::Fail("not an odd number of pairs", words, std::to_string(pieces.size()) + " pieces");
  }
  const size_t pairs = pieces.size() / 2;
  fuzz::Chars joined1, joined2;
  for (size_t p = 0; p < pairs; ++p) {
    fuzz::Chars one = fuzz::CharsOf(pieces[2 * p]);
    fuzz::Chars two = fuzz::CharsOf(pieces[2 * p + 1]);
    joined1 += one;
    joined2 += two;
    if (p % 2 != 0) continue;
    const bool first = p == 0;
    const bool last = p + 1 == pairs;
    if (!FUZZ_STRINGS2 && (effects & kTrimming) != 0) {
      // Whitespace that trimming skipped stays in the first and the last pair.
      one = StripSpace(one, first, last);
      two = StripSpace(two, first, last);
    }
    if (!SameUnderOptions(one, two, effects)) {
      fuzz::Fail("a common pair of unequal pieces", words,
                 "pair " + std::to_string(p) + ": " + fuzz::Show(one) + " " + fuzz::Show(two));
    }
    if (!FUZZ_STRINGS2 && !first && !last && one.empty()) {
      fuzz::Fail("an empty common pair inside the result", words);
    }
  }
  const fuzz::Chars text1 = fuzz::CharsOf(line1);
  const fuzz::Chars text2 = fuzz::CharsOf(line2);
  if (!FUZZ_STRINGS2 && pairs == 1 && (effects & kTrimming) != 0) {
    // A single pair leaves out the whitespace trimmed from the ends.
    if (text1.compare(0, joined1.size(), joined1) != 0 ||
        !StripSpace(text1.substr(joined1.size()), true, false).empty() ||
        text2.compare(0, joined2.size(), joined2) != 0 ||
        !StripSpace(text2.substr(joined2.size()), true, false).empty()) {
      fuzz::Fail("a single pair that is not the lines less trailing whitespace", words);
    }
    return;
  }
  if (joined1 != text1) fuzz::Fail("the side-1 pieces do not join to line1", words);
  if (joined2 != text2) fuzz::Fail("the side-2 pieces do not join to line2", words);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup(kCommand);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  fuzz::Call call(kCommand);
  int effects = 0;
  const int optionCount = data.ConsumeIntegralInRange<int>(0, 4);
  for (int k = 0; k < optionCount; ++k) {
    const OptionWord& option = kOptions[data.ConsumeIntegralInRange<size_t>(0, kOptionCount - 1)];
    effects |= option.effect;
    call.AddText(option.word);
  }
  // Operands: two texts, or the same object twice.
  const int shape = data.ConsumeIntegralInRange<int>(0, 7);
  Tcl_Obj* line1 = Tcl_NewStringObj(fuzz::TakeText(data, 40, false).c_str(), -1);
  Tcl_Obj* line2 = shape == 0 ? line1 : Tcl_NewStringObj(fuzz::TakeText(data, 40, false).c_str(), -1);
  call.Add(line1);
  call.Add(line2);

  Tcl_Obj* result = nullptr;
  const int code = call.Run(&result);
  if ((code == TCL_ERROR) != ((effects & kBadWord) != 0)) {
    fuzz::Fail(code == TCL_OK ? "a bad option word was accepted" : "the call failed",
               call.words(), Tcl_GetString(result));
  }
  if (code == TCL_OK) CheckPieces(call, result, line1, line2, effects);
  Tcl_DecrRefCount(result);
  return 0;
}
