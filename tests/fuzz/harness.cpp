// Shared parts of the libFuzzer targets (see harness.h).
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs Tcl commands on operands built from fuzz bytes and aborts the process when an invariant
// fails. Setup has to run first, because it fills the interpreter and the UTF-8 encoding that the
// other functions share. The Take functions turn fuzz bytes into strings, a Call holds the words
// and evaluates them, and its Run compares reference counts and open descriptors from before and
// after. Elements, CharsOf and IntOf then unpack the result, and CheckLineResults tests one result
// against another. Failed checks end in Fail, which never returns, so the code after a check may
// rely on it.
extern "C" int Morvane_Init(Tcl_Interp* interp);

namespace fuzz {
namespace {

Tcl_Interp* interpreter = nullptr;
Tcl_Encoding utf8 = nullptr;

// Lowest free file descriptor: a channel left open by a call raises it.
int LowestFreeDescriptor() {
  // dup returns the lowest unused descriptor number, and closing it at once leaves the table as it
  // was. Two equal probes around a call therefore mean that no lower slot was taken in between.
  int fd = dup(0);
  if (fd >= 0) close(fd);
  return fd;
}

std::string ShowWords(const std::vector<Tcl_Obj*>& words) {
  Tcl_Obj* list = Tcl_NewListObj(static_cast<int>(words.size()), words.data());
  // The list starts with a count of zero, so it needs this reference for the release below to free
  // it. Freeing it also gives back the references it took on the words.
  Tcl_IncrRefCount(list);
  std::string text = Tcl_GetString(list);
  Tcl_DecrRefCount(list);
  return text;
}

}  // namespace

Tcl_Interp* Setup(const char* command) {
  // Tcl wants this call before the first interpreter is created, since it sets up the library's
  // own state.
  Tcl_FindExecutable("fuzz");
  interpreter = Tcl_CreateInterp();
  if (Morvane_Init(interpreter) != TCL_OK) {
    std::fprintf(stderr, "Morvane_Init: %s\n", Tcl_GetStringResult(interpreter));
    std::exit(1);
  }
  if (Tcl_FindCommand(interpreter, command, nullptr, TCL_GLOBAL_ONLY) == nullptr) {
    std::fprintf(stderr, "%s is not built yet: nothing to fuzz\n", command);
    // Exit status 0 lets a run over a command that is not registered count as a success, unlike
    // the failed initialisation above.
    std::exit(0);
  }
  // Channels default to UTF-8, whatever the locale of the run.
  Tcl_Eval(interpreter, "encoding system utf-8");
  // Held for the life of the process, as TakeRawText decodes with it on later inputs.
  utf8 = Tcl_GetEncoding(interpreter, "utf-8");
  return interpreter;
}

Tcl_Interp* Interp() { return interpreter; }

void Fail(const std::string& what, const std::vector<Tcl_Obj*>& words,
          const std::string& detail) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n*** call: %s\n", what.c_str(),
               ShowWords(words).c_str());
  if (!detail.empty()) std::fprintf(stderr, "*** %s\n", detail.c_str());
  std::abort();
}

Call::Call(const char* command) { Add(Tcl_NewStringObj(command, -1)); }

Call::~Call() {
  for (Tcl_Obj* obj : held_) Tcl_DecrRefCount(obj);
}

void Call::Add(Tcl_Obj* word) {
  // Every position is recorded, even for a repeated object, while held_ gets the object once. The
  // destructor thus releases exactly one reference per distinct object.
  words_.push_back(word);
  for (Tcl_Obj* obj : held_) {
    if (obj == word) return;
  }
  Tcl_IncrRefCount(word);
  held_.push_back(word);
}

int Call::Run(Tcl_Obj** result) {
  std::vector<int> before;
  // Taken after Add has counted its own references, so these numbers already include the ones held
  // here.
  for (Tcl_Obj* obj : held_) before.push_back(obj->refCount);
  const int freeDescriptor = LowestFreeDescriptor();
  int code = Tcl_EvalObjv(interpreter, static_cast<int>(words_.size()), words_.data(), 0);
  *result = Tcl_GetObjResult(interpreter);
  // This must come before the reset, which drops the interpreter's reference and could otherwise
  // free the result. The caller releases this reference when done.
  Tcl_IncrRefCount(*result);
  Tcl_ResetResult(interpreter);
  // Ours is now the only reference: one more would keep the result alive for ever.
  if ((*result)->refCount != 1 + (std::find(held_.begin(), held_.end(), *result) != held_.end())) {
    Fail("the result holds a reference too many", words_,
         "reference count " + std::to_string((*result)->refCount));
  }
  // The result may hold the operands themselves; count without it.
  std::vector<int> inResult(held_.size(), 0);
  if (code == TCL_OK) {
    int count = 0;
    Tcl_Obj** elements = nullptr;
    if (Tcl_ListObjGetElements(nullptr, *result, &count, &elements) == TCL_OK) {
      for (int e = 0; e < count; ++e) {
        // Adds one for each place where the element is that very object, so an operand returned
        // twice counts two.
        for (size_t h = 0; h < held_.size(); ++h) inResult[h] += elements[e] == held_[h];
      }
    }
  }
  for (size_t h = 0; h < held_.size(); ++h) {
    // A word with count 1 before the call that stands twice in the result list now has 3, and 3 -
    // 2 gives 1 again, which passes.
    if (held_[h]->refCount - inResult[h] != before[h]) {
      Fail("a word's reference count changed", words_,
           "word " + std::string(Tcl_GetString(held_[h])) + ": " + std::to_string(before[h]) +
               " before, " + std::to_string(held_[h]->refCount - inResult[h]) + " after");
    }
  }
  if (LowestFreeDescriptor() != freeDescriptor) Fail("a file descriptor stayed open", words_);
  return code;
}

// A text from TakeRawText, sometimes repeated up to 40 times, so that few bytes reach the
// paths of long inputs.
std::string TakeText(FuzzedDataProvider& data, size_t maxBytes, bool lineSafe) {
  // One value in sixteen leads to repetition. The text is drawn once afterwards, so the copies are
  // identical and cost no further fuzz bytes.
  const int repeats = data.ConsumeIntegralInRange<int>(0, 15) == 0
                          ? data.ConsumeIntegralInRange<int>(2, 40) : 1;
  const std::string text = TakeRawText(data, maxBytes, lineSafe);
  std::string repeated;
  for (int k = 0; k < repeats; ++k) repeated += text;
  return repeated;
}

std::string TakeRawText(FuzzedDataProvider& data, size_t maxBytes, bool lineSafe) {
  static const char* const kAlphabet[16] = {"a", "b", "c", " ", "\t", "A",  "B",        "1",
                                            "2", "_", ".", "é", "Ω", "x", "\xC0\x80", "\n"};
  const size_t length = data.ConsumeIntegralInRange<size_t>(0, maxBytes);
  std::string text;
  if (data.ConsumeIntegralInRange<int>(0, 7) != 0) {
    // Here length counts symbols, not bytes, and some symbols take two bytes. Without the test for
    // remaining bytes, used-up input would pad the text with "a", the symbol for zero.
    for (size_t k = 0; k < length && data.remaining_bytes() > 0; ++k) {
      const char* symbol = kAlphabet[data.ConsumeIntegral<uint8_t>() & 15];
      if (lineSafe && symbol[0] == '\n') symbol = "y";
      text += symbol;
    }
    return text;
  }
  std::string bytes = data.ConsumeBytesAsString(length);
  if (lineSafe) {
    for (char& byte : bytes) {
      if (byte == '\n' || byte == '\r') byte = 'n';
    }
  }
  Tcl_DString decoded;
  // Decoding gives Tcl's internal form, in which a zero byte becomes C0 80. The result can
  // therefore pass through C strings without being cut short.
  Tcl_ExternalToUtfDString(utf8, bytes.data(), static_cast<int>(bytes.size()), &decoded);
  text.assign(Tcl_DStringValue(&decoded), static_cast<size_t>(Tcl_DStringLength(&decoded)));
  Tcl_DStringFree(&decoded);
  return text;
}

std::vector<std::string> TakeLines(FuzzedDataProvider& data, bool lineSafe) {
  std::vector<std::string> lines(data.ConsumeIntegralInRange<size_t>(0, 14));
  for (std::string& line : lines) line = TakeRawText(data, 6, lineSafe);
  // Sometimes the lines again, up to 40 times, each time with one line changed.
  const int repeats = data.ConsumeIntegralInRange<int>(0, 7) == 0
                          ? data.ConsumeIntegralInRange<int>(2, 40) : 1;
  const size_t count = lines.size();
  for (int k = 1; k < repeats && count > 0; ++k) {
    for (size_t line = 0; line < count; ++line) lines.push_back(lines[line]);
    // The changed line is always in the newest copy, so the first block stays intact as the source
    // of later copies. With count 3 and k 1 there are 6 lines, and index 6 - 1 - 1 = 4 is the
    // middle line of the second block.
    lines[lines.size() - 1 - (static_cast<size_t>(k) % count)] += "!";
  }
  return lines;
}

Tcl_Obj* ListOf(const std::vector<std::string>& lines) {
  // The list is returned with a reference count of zero, so the caller has to take a reference, as
  // Call::Add does.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const std::string& line : lines) {
    Tcl_ListObjAppendElement(nullptr, list,
                             Tcl_NewStringObj(line.data(), static_cast<int>(line.size())));
  }
  return list;
}

Chars CharsOf(Tcl_Obj* obj) {
  int length = 0;
  const Tcl_UniChar* chars = Tcl_GetUnicodeFromObj(obj, &length);
  return Chars(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
}

std::string Show(const Chars& chars) {
  Tcl_Obj* obj = Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(chars.data()),
                                   static_cast<int>(chars.size()));
  Tcl_IncrRefCount(obj);
  std::string text = "{" + std::string(Tcl_GetString(obj)) + "}";
  Tcl_DecrRefCount(obj);
  return text;
}

std::vector<Tcl_Obj*> Elements(Tcl_Obj* list) {
  int count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(nullptr, list, &count, &elements) != TCL_OK) {
    Fail("the result is not a list", {list});
  }
  // The vector copies only the pointers and takes no references, so the elements stay valid only
  // while the list keeps them.
  return std::vector<Tcl_Obj*>(elements, elements + count);
}

long IntOf(Tcl_Obj* obj) {
  long value = 0;
  if (Tcl_GetLongFromObj(nullptr, obj, &value) != TCL_OK) Fail("not an integer", {obj});
  return value;
}

bool IsSpace(char16_t ch) { return Tcl_UniCharIsSpace(ch) != 0; }
char16_t Lower(char16_t ch) { return static_cast<char16_t>(Tcl_UniCharToLower(ch)); }

bool LinesEqual(const std::string& one, const std::string& two, unsigned ignoreFlags) {
  if (ignoreFlags == 0) return one == two;
  // A condition every sound comparison under these options meets: equal once ASCII whitespace
  // is dropped (-b, -w), digit runs are one '0' (-nodigit) and A..Z are lower case (-i).
  auto normalise = [ignoreFlags](const std::string& text) {
    std::string out;
    for (unsigned char byte : text) {
      const bool space = byte == ' ' || (byte >= 9 && byte <= 13);
      // Whitespace goes before digits are looked at, so digits on both sides of a blank merge into
      // one run. With flags 1 and 8, "a1 2b" and "a7b" both become "a0b".
      if (space && (ignoreFlags & 3) != 0) continue;
      if ((ignoreFlags & 8) != 0 && byte >= '0' && byte <= '9') {
        // Only digits ever put a '0' into out, so a '0' at its end means the run has already been
        // written.
        if (!out.empty() && out.back() == '0') continue;
        byte = '0';
      }
      if ((ignoreFlags & 4) != 0 && byte >= 'A' && byte <= 'Z') byte = byte + 32;
      out += static_cast<char>(byte);
    }
    return out;
  };
  return normalise(one) == normalise(two);
}

std::vector<std::pair<long, long>> CheckLineResults(Tcl_Obj* diff, Tcl_Obj* match, long n,
                                                     long m, long base1, long base2,
                                                     const std::vector<Tcl_Obj*>& words) {
  // The match lists: equal lengths, strictly increasing, inside both sides.
  std::vector<Tcl_Obj*> sides = Elements(match);
  if (sides.size() != 2) Fail("a match result of other than two lists", words);
  std::vector<Tcl_Obj*> side1 = Elements(sides[0]);
  std::vector<Tcl_Obj*> side2 = Elements(sides[1]);
  // The loop below indexes both lists with the same k, so it depends on this check.
  if (side1.size() != side2.size()) Fail("match lists of different lengths", words);
  std::vector<std::pair<long, long>> pairs;
  for (size_t k = 0; k < side1.size(); ++k) {
    const long line1 = IntOf(side1[k]);
    const long line2 = IntOf(side2[k]);
    // The valid numbers run from base to base + count - 1. A side with no lines therefore admits
    // no match at all.
    if (line1 < base1 || line1 >= base1 + n || line2 < base2 || line2 >= base2 + m) {
      Fail("a matched line outside its side", words,
           std::to_string(line1) + " " + std::to_string(line2));
    }
    if (!pairs.empty() && (line1 <= pairs.back().first || line2 <= pairs.back().second)) {
      Fail("matched lines out of order", words);
    }
    pairs.emplace_back(line1, line2);
  }
  // The diff chunks the matches imply: every stretch between two matches that is not empty.
  std::string expected;
  long next1 = base1;
  long next2 = base2;
  // An end marker one past the last line of both sides makes the loop emit the stretch after the
  // final match too. It is removed again before the pairs are returned.
  pairs.emplace_back(base1 + n, base2 + m);
  for (const auto& [line1, line2] : pairs) {
    // One side being ahead is enough, so a chunk may have length 0 on the other. With bases 1, n
    // 4, m 3 and matches (1,1) and (3,2), the chunks are {2 1 2 0} and {4 1 3 1}.
    if (line1 > next1 || line2 > next2) {
      expected += "{" + std::to_string(next1) + " " + std::to_string(line1 - next1) + " " +
                  std::to_string(next2) + " " + std::to_string(line2 - next2) + "} ";
    }
    next1 = line1 + 1;
    next2 = line2 + 1;
  }
  pairs.pop_back();
  std::string actual;
  for (Tcl_Obj* chunk : Elements(diff)) {
    std::vector<Tcl_Obj*> numbers = Elements(chunk);
    if (numbers.size() != 4) Fail("a chunk of other than four numbers", words);
    actual += "{";
    // The numbers are parsed and printed anew in the same layout as expected, trailing blank
    // included, so the comparison does not hinge on how the library's list is written as a string.
    for (size_t k = 0; k < 4; ++k) actual += std::to_string(IntOf(numbers[k])) + (k < 3 ? " " : "");
    actual += "} ";
  }
  if (actual != expected) {
    Fail("the diff result disagrees with the match result", words,
         "diff: " + actual + "\n*** from the matches: " + expected);
  }
  return pairs;
}

}  // namespace fuzz
