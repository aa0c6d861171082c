// Shared parts of the libFuzzer targets: one interpreter with the library initialised from its
// compiled objects, operands made from fuzz bytes, calls that check the reference counts of
// every word, and the invariants of the two kinds of result.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Chars = std::u16string;  // Tcl_UniChar is 16 bits wide in the Tcl this runs on

// Creates the interpreter, initialises the library and returns the interpreter; ends the
// process when command is not one of the library's commands (it is not built yet).
Tcl_Interp* Setup(const char* command);
Tcl_Interp* Interp();

// Prints what failed, the words of the call and detail, then aborts (libFuzzer's crash).
[[noreturn]] void Fail(const std::string& what, const std::vector<Tcl_Obj*>& words,
                       const std::string& detail = "");

// The words of one call. Each distinct object is held once; the same object may stand at
// several places (the same operand twice, a reused option value).
class Call {
 public:
  explicit Call(const char* command);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void Add(Tcl_Obj* word);  // takes a reference unless the object is already held
  void AddText(const std::string& text) { Add(Tcl_NewStringObj(text.data(), -1)); }
  const std::vector<Tcl_Obj*>& words() const { return words_; }

  // Runs the command; returns its code, and the result through result (a held reference).
  // Then checks that the call left every word's reference count as it found it.
  int Run(Tcl_Obj** result);

 private:
  std::vector<Tcl_Obj*> words_;
  std::vector<Tcl_Obj*> held_;
};

// A text from the fuzz bytes: mostly drawn from a small alphabet (so that sides share much),
// else the bytes decoded as UTF-8 the way a channel would. lineSafe leaves out line ends.
std::string TakeRawText(FuzzedDataProvider& data, size_t maxBytes, bool lineSafe);
// TakeRawText, sometimes repeated many times.
std::string TakeText(FuzzedDataProvider& data, size_t maxBytes, bool lineSafe);
// Elements for a list operand, each a TakeRawText; sometimes repeated many times over.
std::vector<std::string> TakeLines(FuzzedDataProvider& data, bool lineSafe);
Tcl_Obj* ListOf(const std::vector<std::string>& lines);

Chars CharsOf(Tcl_Obj* obj);
std::string Show(const Chars& chars);
std::vector<Tcl_Obj*> Elements(Tcl_Obj* list);  // of a list the library made (must parse)
long IntOf(Tcl_Obj* obj);

bool IsSpace(char16_t ch);
char16_t Lower(char16_t ch);

// The line comparison of matched pairs under -b (2), -w (1), -i (4), -nodigit (8): true when
// the two UTF-8 texts count as equal.
bool LinesEqual(const std::string& one, const std::string& two, unsigned ignoreFlags);

// Checks a "diff" result against a "match" result of the same comparison of n and m lines whose
// reported numbers start at base1 and base2, and returns the matched pairs (reported numbers).
std::vector<std::pair<long, long>> CheckLineResults(Tcl_Obj* diff, Tcl_Obj* match, long n,
                                                     long m, long base1, long base2,
                                                     const std::vector<Tcl_Obj*>& words);

}  // namespace fuzz
