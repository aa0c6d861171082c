// Fuzz target of the two line commands (which one is chosen at build time): fuzzed option words
// and values, and operands that are lists or small files in a temporary folder. Every call runs
// twice, in "diff" and "match" style, and the invariants of any result are checked: both agree,
// chunks are ordered and inside both sides (or the range), and matched lines are equal under
// the options. Files are read back through a Tcl channel under the same channel options, and
// without range, align or rules diffFiles must agree with diffLists on the lines read.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "harness.h"

#ifndef FUZZ_FILES
#error "define FUZZ_FILES as 0 (diffLists) or 1 (diffFiles)"
#endif

namespace {

#if FUZZ_FILES
constexpr const char kCommand[] = "Morvane::diffFiles";
#else
constexpr const char kCommand[] = "Morvane::diffLists";
#endif

enum Kind {
  kFlag,         // ignore bits in value
  kPlain,        // no effect the checks need (-noempty, -result, -align)
  kBad,          // the call must fail
  kRange,        // value: {first1 last1 first2 last2} or {}
  kRules,        // substitution rules: matched lines need not be equal as read
  kEncoding,     // value: encoding name
  kTranslation,  // value: translation mode
};

struct OptionWord {
  const char* word;
  const char* value;  // nullptr: the option takes none
  Kind kind;
  unsigned flags;     // kFlag: ignore bits
  bool unsure = false;  // the implementation may refuse the value or take it
};

constexpr OptionWord kCommon[] = {
    {"-b", nullptr, kFlag, 2},       {"-w", nullptr, kFlag, 1},
    {"-i", nullptr, kFlag, 4},       {"-nocase", nullptr, kFlag, 4},
    {"-noc", nullptr, kFlag, 4},     {"-nodigit", nullptr, kFlag, 8},
    {"-nod", nullptr, kFlag, 8},     {"-noempty", nullptr, kPlain, 0},
    {"-noe", nullptr, kPlain, 0},    {"-result", "match", kPlain, 0},
    {"-res", "d", kPlain, 0},        {"-result", "m", kPlain, 0},
    {"-q", nullptr, kBad, 0},        {"-no", nullptr, kBad, 0},
    {"--", nullptr, kBad, 0},        {"", nullptr, kBad, 0},
    {"-result", "bogus", kBad, 0},   {"-result", "", kBad, 0},
    {"-result", nullptr, kBad, 0},  // takes the next word, never a style
};

#if FUZZ_FILES
constexpr OptionWord kSpecific[] = {
    {"-range", "", kRange, 0},
    {"-range", "2 5 1 9", kRange, 0},
    {"-range", "1 3 2 2", kRange, 0},
    {"-range", "5 3 1 9", kRange, 0},
    {"-range", "3 100 1 100", kRange, 0},
    {"-ra", "1 1 1 1", kRange, 0},
    {"-range", "*", kRange, 0},  // four numbers from the fuzz bytes
    {"-range", "1 0 1 0", kBad, 0},
    {"-range", "1 2 3", kBad, 0},
    {"-range", "a b c d", kBad, 0},
    {"-range", "1 2 3 4 5", kBad, 0},
    {"-range", "{1 2", kBad, 0},
    {"-range", "1 2 3 99999999999", kRange, 0, true},
    {"-align", "", kPlain, 0},
    {"-align", "1 1", kPlain, 0},
    {"-align", "3 4 1 2", kPlain, 0},
    {"-al", "5 7 5 3", kPlain, 0},
    {"-align", "1 2 3 4 5 6 7 8 9 10 11 12", kPlain, 0},
    {"-align", "12 1 1 12 6 6 2 2 9 3 3 9", kPlain, 0},
    {"-align", "1 2 3", kBad, 0},
    {"-align", "0 2", kBad, 0},
    {"-align", "x y", kBad, 0},
    {"-align", "1 2147483648", kPlain, 0, true},
    {"-regsub", "a b", kRules, 0},
    {"-regsub", "{[0-9]+} N", kRules, 0},
    {"-regsub", "( x", kBad, 0},  // a pattern that does not compile is refused
    {"-regsub", "q* -", kRules, 0},
    {"-regsub", "^ >", kRules, 0},
    {"-regsub", "{} -", kRules, 0},
    {"-regsubleft", "b c A a", kRules, 0},
    {"-regsubright", "{(\\w+)=(\\w+)} {\\2=\\1}", kRules, 0},
    {"-regsubl", "{a|b} &&", kRules, 0},
    {"-regsub", "a", kRules, 0, true},  // an odd count: refused or the last pattern ignored
    {"-regsub", "{unbalanced", kBad, 0},
    {"-encoding", "utf-8", kEncoding, 0},
    {"-enc", "iso8859-1", kEncoding, 0},
    {"-encoding", "ascii", kEncoding, 0},
    {"-encoding", "nosuch", kEncoding, 0},  // fails when the files are opened, if it is last
    {"-translation", "auto", kTranslation, 0},
    {"-tr", "lf", kTranslation, 0},
    {"-translation", "crlf", kTranslation, 0},
    {"-translation", "cr", kTranslation, 0},
    {"-translation", "binary", kTranslation, 0},
    {"-translation", "bogus", kTranslation, 0},
};
#else
constexpr OptionWord kSpecific[] = {
    {"-range", "", kBad, 0},  // not an option of diffLists
    {"-encoding", "utf-8", kBad, 0},
};
#endif

constexpr size_t kCommonCount = sizeof(kCommon) / sizeof(kCommon[0]);
constexpr size_t kSpecificCount = sizeof(kSpecific) / sizeof(kSpecific[0]);

std::string folder;  // temporary folder of the files
bool haveDiffLists = false;

// What the chosen options add up to.
struct Effects {
  bool bad = false;
  bool unsure = false;
  bool rules = false;
  bool range = false;
  bool align = false;
  bool style = false;  // a -result option was given
  unsigned flags = 0;
  long first1 = 1, last1 = 0, first2 = 1, last2 = 0;
  std::string encoding = "utf-8";
  std::string translation = "auto";
};

// Appends the option words to call and records their effect. An option chosen twice uses the
// same objects again.
void TakeOptions(FuzzedDataProvider& data, fuzz::Call& call, Effects& effects) {
  std::map<size_t, std::pair<Tcl_Obj*, Tcl_Obj*>> used;
  const int count = data.ConsumeIntegralInRange<int>(0, 5);
  for (int k = 0; k < count; ++k) {
    const size_t index = data.ConsumeIntegralInRange<size_t>(0, kCommonCount + kSpecificCount - 1);
    const OptionWord& option =
        index < kCommonCount ? kCommon[index] : kSpecific[index - kCommonCount];
    std::string value = option.value == nullptr ? "" : option.value;
    long range[4] = {1, 0, 1, 0};
    if (option.kind == kRange) {
      if (value == "*") {
        value.clear();
        for (long& number : range) {
          number = data.ConsumeIntegralInRange<long>(1, 9);
          value += std::to_string(number) + " ";
        }
      } else if (!value.empty()) {
        if (std::sscanf(value.c_str(), "%ld %ld %ld %ld", &range[0], &range[1], &range[2],
                        &range[3]) != 4) {
          fuzz::Fail("a range of the table that does not parse", {});
        }
      }
    }
    auto [place, fresh] = used.try_emplace(index);
    if (fresh || option.kind == kRange) {
      place->second.first = Tcl_NewStringObj(option.word, -1);
      place->second.second = option.value == nullptr ? nullptr : Tcl_NewStringObj(value.c_str(), -1);
    }
    call.Add(place->second.first);
    if (place->second.second != nullptr) call.Add(place->second.second);
    effects.unsure |= option.unsure;
    switch (option.kind) {
      case kFlag: effects.flags |= option.flags; break;
      case kBad: effects.bad = true; break;
      case kRules: effects.rules = true; break;
      case kRange:
        effects.range = true;
        effects.first1 = range[0], effects.last1 = range[1];
        effects.first2 = range[2], effects.last2 = range[3];
        break;
      case kEncoding: effects.encoding = value; break;
      case kTranslation: effects.translation = value; break;
      case kPlain:
        if (std::strncmp(option.word, "-res", 4) == 0) effects.style = true;
        if (std::strncmp(option.word, "-al", 3) == 0 && !value.empty()) effects.align = true;
        break;
    }
  }
}

// The number of lines a side takes from total lines under a range from first to last.
long LinesInRange(long total, long first, long last) {
  if (total < first) return 0;
  if (last == 0) return total - first + 1;
  if (last < first) return 1;
  return std::min(last, total) - first + 1;
}

// Writes lines to path with a line end from the fuzz bytes; sometimes raw bytes instead.
void WriteFile(FuzzedDataProvider& data, const std::string& path) {
  static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n"};
  std::string bytes;
  if (data.ConsumeIntegralInRange<int>(0, 9) == 0) {
    bytes = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<size_t>(0, 64));
  } else {
    const char* end = kEnds[data.ConsumeIntegralInRange<int>(0, 3)];
    std::vector<std::string> lines = fuzz::TakeLines(data, true);
    Tcl_DString external;
    for (size_t k = 0; k < lines.size(); ++k) {
      Tcl_UtfToExternalDString(nullptr, lines[k].data(), static_cast<int>(lines[k].size()),
                               &external);
      bytes.append(Tcl_DStringValue(&external), static_cast<size_t>(Tcl_DStringLength(&external)));
      Tcl_DStringFree(&external);
      if (k + 1 < lines.size() || lines[k].empty() || data.ConsumeBool()) bytes += end;
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fuzz::Fail("cannot write " + path, {});
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The lines of path as Tcl's gets reads them under the channel options, which is how the
// command reads them. Tcl 8.6.13's gets disagrees with its own read in two cases: it can
// return a line twice at a buffer boundary of its UTF-8 decoder (27 NUL bytes, "D", byte 0x91,
// a newline and a NUL), and under -translation crlf it does not end a line at "\r\r\n". Such
// files, and files that cannot be read, give false: their lines are unknown.
bool ReadLines(const std::string& path, const Effects& effects, std::vector<std::string>& lines) {
  Tcl_Interp* interp = fuzz::Interp();
  Tcl_Obj* script = Tcl_NewStringObj("", -1);
  Tcl_IncrRefCount(script);
  const std::string open = "set f [open {" + path + "} r]\nfconfigure $f -encoding {" +
                           effects.encoding + "} -translation {" + effects.translation + "}\n";
  Tcl_AppendStringsToObj(script, open.c_str(),
                         "set lines {}\nwhile {[gets $f line] >= 0} {lappend lines $line}\n",
                         "close $f\n", open.c_str(), "set text [read $f]\nclose $f\n",
                         "set joined [join $lines \\n]\n",
                         "list [expr {$joined eq $text || \"$joined\\n\" eq $text}] $lines",
                         nullptr);
  int code = Tcl_EvalObjEx(interp, script, 0);
  Tcl_DecrRefCount(script);
  lines.clear();
  if (code == TCL_OK) {
    std::vector<Tcl_Obj*> answer = fuzz::Elements(Tcl_GetObjResult(interp));
    if (fuzz::IntOf(answer[0]) == 0) code = TCL_ERROR;
    for (Tcl_Obj* line : fuzz::Elements(answer[1])) {
      int length = 0;
      const char* text = Tcl_GetStringFromObj(line, &length);
      lines.emplace_back(text, static_cast<size_t>(length));
    }
  }
  Tcl_ResetResult(interp);
  return code == TCL_OK;
}

// Fills call with the option words of base, then style (unless null) and the operands.
void FillCall(fuzz::Call& call, const fuzz::Call& base, const char* style, Tcl_Obj* one,
              Tcl_Obj* two) {
  for (size_t k = 1; k < base.words().size(); ++k) call.Add(base.words()[k]);
  if (style != nullptr) {
    call.AddText("-result");
    call.AddText(style);
  }
  call.Add(one);
  call.Add(two);
}

// Removes the temporary folder and its files when the run ends normally.
void RemoveFolder() {
  std::remove((folder + "/one.txt").c_str());
  std::remove((folder + "/two.txt").c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Tcl_Interp* interp = fuzz::Setup(kCommand);
  haveDiffLists = Tcl_FindCommand(interp, "Morvane::diffLists", nullptr, TCL_GLOBAL_ONLY) != nullptr;
  char pattern[] = "/tmp/morvane-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fuzz::Fail("cannot make a temporary folder", {});
  folder = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  fuzz::Call options(kCommand);
  Effects effects;
  TakeOptions(data, options, effects);
  if (effects.encoding == "nosuch" || effects.translation == "bogus") effects.bad = true;
  const int shape = data.ConsumeIntegralInRange<int>(0, 9);

  Tcl_Obj* one = nullptr;
  Tcl_Obj* two = nullptr;
  long n = 0, m = 0, base1 = 0, base2 = 0;
  std::vector<std::string> lines1, lines2;
  bool readable = true;
#if FUZZ_FILES
  const std::string path1 = folder + "/one.txt";
  const std::string path2 = folder + "/two.txt";
  WriteFile(data, path1);
  WriteFile(data, path2);
  const std::string path = shape == 1 ? folder + "/missing.txt" : shape == 2 ? folder : path2;
  one = Tcl_NewStringObj(path1.c_str(), -1);
  two = shape == 0 ? one : Tcl_NewStringObj(path.c_str(), -1);  // shape 2: a folder as a file
  if (shape == 1) effects.bad = true;
  if (shape == 2) effects.unsure = true;
  readable = shape < 1 || shape > 2;
  if (readable && !effects.bad) {
    readable = ReadLines(path1, effects, lines1) &&
               ReadLines(shape == 0 ? path1 : path2, effects, lines2);
    if (!readable) effects.unsure = true;
  }
  n = LinesInRange(static_cast<long>(lines1.size()), effects.first1, effects.last1);
  m = LinesInRange(static_cast<long>(lines2.size()), effects.first2, effects.last2);
  base1 = effects.first1;
  base2 = effects.first2;
#else
  lines1 = fuzz::TakeLines(data, false);
  lines2 = fuzz::TakeLines(data, false);
  one = fuzz::ListOf(lines1);
  two = shape == 0 ? one : fuzz::ListOf(lines2);
  if (shape == 0) lines2 = lines1;
  if (shape == 1) {
    // A text that may not be a list at all; list1's fault is reported first.
    std::string text = fuzz::TakeText(data, 12, false) + (data.ConsumeBool() ? "{" : "\"x");
    two = Tcl_NewStringObj(text.c_str(), -1);
    Tcl_Obj* copy = Tcl_DuplicateObj(two);
    Tcl_IncrRefCount(copy);
    int elements = 0;
    const bool isList = Tcl_ListObjLength(nullptr, copy, &elements) == TCL_OK;
    Tcl_DecrRefCount(copy);
    if (!isList) effects.bad = true;
    else effects.unsure = true;
    readable = false;
  }
  int length = 0;
  if (shape == 2) Tcl_ListObjLength(nullptr, one, &length);  // already a list when called
  n = static_cast<long>(lines1.size());
  m = static_cast<long>(lines2.size());
#endif

  Tcl_IncrRefCount(one);  // held across both calls
  Tcl_IncrRefCount(two);
  Tcl_Obj* diff = nullptr;
  Tcl_Obj* match = nullptr;
  fuzz::Call diffCall(kCommand);
  fuzz::Call matchCall(kCommand);
  FillCall(diffCall, options, effects.style || data.ConsumeBool() ? "diff" : nullptr, one, two);
  FillCall(matchCall, options, "match", one, two);
  const int diffCode = diffCall.Run(&diff);
  const int matchCode = matchCall.Run(&match);
  const auto& words = diffCall.words();
  // A "match" call differs from the diff call only by a style given last.
  if (diffCode != matchCode) {
    fuzz::Fail("the diff and match calls disagree on failing", words);
  }
  if (!effects.unsure && (diffCode == TCL_ERROR) != effects.bad) {
    fuzz::Fail(diffCode == TCL_OK ? "a bad call succeeded" : "the call failed", words,
               Tcl_GetString(diff));
  }
  if (diffCode == TCL_ERROR && Tcl_GetCharLength(diff) == 0) {
    fuzz::Fail("an error without a message", words);
  }
  if (diffCode == TCL_OK && readable) {
    auto pairs = fuzz::CheckLineResults(diff, match, n, m, base1, base2, words);
    if (!effects.rules) {
      for (const auto& [line1, line2] : pairs) {
        const std::string& text1 = lines1[static_cast<size_t>(line1 - base1 + effects.first1 - 1)];
        const std::string& text2 = lines2[static_cast<size_t>(line2 - base2 + effects.first2 - 1)];
        if (!fuzz::LinesEqual(text1, text2, effects.flags)) {
          fuzz::Fail("a matched pair of unequal lines", words,
                     "lines " + std::to_string(line1) + " and " + std::to_string(line2) + ": {" +
                         text1 + "} {" + text2 + "}");
        }
      }
    }
#if FUZZ_FILES
    // Without range, align and rules, diffFiles is diffLists on the lines read.
    if (haveDiffLists && !effects.rules && !effects.range && !effects.align) {
      fuzz::Call lists("Morvane::diffLists");
      for (size_t k = 1; k < options.words().size(); ++k) {
        const char* word = Tcl_GetString(options.words()[k]);
        if (std::strncmp(word, "-enc", 4) == 0 || std::strncmp(word, "-tr", 3) == 0 ||
            std::strncmp(word, "-al", 3) == 0) {
          ++k;  // not options of diffLists; skip the value too
          continue;
        }
        lists.Add(options.words()[k]);
      }
      lists.AddText("-result");
      lists.AddText("match");
      lists.Add(fuzz::ListOf(lines1));
      lists.Add(fuzz::ListOf(lines2));
      Tcl_Obj* listMatch = nullptr;
      if (lists.Run(&listMatch) != TCL_OK) {
        fuzz::Fail("diffLists failed where diffFiles did not", lists.words());
      }
      std::string shifted;
      for (Tcl_Obj* side : fuzz::Elements(listMatch)) {
        shifted += "{";
        for (Tcl_Obj* number : fuzz::Elements(side)) shifted += std::to_string(fuzz::IntOf(number) + 1) + " ";
        shifted += "}";
      }
      std::string own;
      for (Tcl_Obj* side : fuzz::Elements(match)) {
        own += "{";
        for (Tcl_Obj* number : fuzz::Elements(side)) own += std::to_string(fuzz::IntOf(number)) + " ";
        own += "}";
      }
      if (own != shifted) {
        fuzz::Fail("diffFiles and diffLists match different lines", words,
                   "files: " + own + " lists (+1): " + shifted);
      }
      Tcl_DecrRefCount(listMatch);
    }
#endif
  }
  Tcl_DecrRefCount(diff);
  Tcl_DecrRefCount(match);
  Tcl_DecrRefCount(one);
  Tcl_DecrRefCount(two);
  return 0;
}
