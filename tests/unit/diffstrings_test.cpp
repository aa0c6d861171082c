// Morvane::diffStrings against reference renderings of its algorithm (diffstrings_reference.h):
// the indexed search and the work stack must give exactly the same pieces as the plain
// recursive split that scans for every window, and on long lines as the window-hash search.
#include "strings/diffstrings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diffstrings_reference.h"
#include "package/tcl.h"
#include "test_interp.h"

namespace {

using reference::Flags;
using reference::Pieces;
using reference::Search;
using reference::UString;

// Runs Morvane::diffStrings in the test interpreter and reads back its pieces.
Pieces RunDiffStrings(const UString& a, const UString& b, const Flags& flags) {
  Tcl_Interp* interp = TestInterp();
  std::vector<Tcl_Obj*> words = {Tcl_NewStringObj("Morvane::diffStrings", -1)};
  if (flags.caseless) words.push_back(Tcl_NewStringObj("-nocase", -1));
  if (flags.trimming) words.push_back(Tcl_NewStringObj("-b", -1));
  if (flags.words) words.push_back(Tcl_NewStringObj("-words", -1));
  words.push_back(Tcl_NewUnicodeObj(a.data(), static_cast<int>(a.size())));
  words.push_back(Tcl_NewUnicodeObj(b.data(), static_cast<int>(b.size())));
  for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
  int status = Tcl_EvalObjv(interp, static_cast<int>(words.size()), words.data(), 0);
  for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
  EXPECT_EQ(status, TCL_OK) << Tcl_GetStringResult(interp);
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  Tcl_ListObjGetElements(interp, Tcl_GetObjResult(interp), &count, &elements);
  Pieces pieces;
  for (Tcl_Size e = 0; e < count; ++e) {
    Tcl_Size length = 0;
    Tcl_UniChar* s = Tcl_GetUnicodeFromObj(elements[e], &length);
    pieces.emplace_back(s, static_cast<std::size_t>(length));
  }
  return pieces;
}

// Leftmost occurrence of needle in hay by trying every position; -1 for an empty needle.
int PlainFind(const UString& needle, const UString& hay, bool caseless) {
  auto same = [&](Tcl_UniChar x, Tcl_UniChar y) {
    return caseless ? Tcl_UniCharToLower(x) == Tcl_UniCharToLower(y) : x == y;
  };
  if (needle.empty() || needle.size() > hay.size()) return -1;
  for (std::size_t t = 0; t + needle.size() <= hay.size(); ++t) {
    std::size_t n = 0;
    while (n < needle.size() && same(needle[n], hay[t + n])) ++n;
    if (n == needle.size()) return static_cast<int>(t);
  }
  return -1;
}

UString RandomText(std::mt19937& random, const UString& alphabet, int length) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  UString s;
  for (int i = 0; i < length; ++i) s.push_back(alphabet[pick(random)]);
  return s;
}

// A copy of s with a few characters replaced, inserted or removed.
UString Edit(std::mt19937& random, UString s, const UString& alphabet, int edits) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int n = 0; n < edits; ++n) {
    std::size_t at = s.empty() ? 0 : random() % s.size();
    switch (random() % 3) {
      case 0:
        if (!s.empty()) s[at] = alphabet[pick(random)];
        break;
      case 1:
        s.insert(at, 1, alphabet[pick(random)]);
        break;
      default:
        if (!s.empty()) s.erase(at, 1);
        break;
    }
  }
  return s;
}

UString Text(const char* s) {
  UString u;
  for (; *s != '\0'; ++s) u.push_back(static_cast<Tcl_UniChar>(*s));
  return u;
}

void ExpectSameForAllFlags(const UString& a, const UString& b, Search search = Search::kScan) {
  for (int bits = 0; bits < 8; ++bits) {
    Flags flags = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    ASSERT_EQ(RunDiffStrings(a, b, flags), reference::DiffStrings(a, b, flags, search))
        << "flags " << bits << " lengths " << a.size() << " " << b.size();
  }
}

// Alphabets of 2, 4 and 26 letters, words with punctuation and case, U+0000, non-ASCII
// letters (lowered under -nocase) and characters beyond U+FFFF, which Tcl holds as two
// 16-bit units (U+1F600 and U+1D400, a letter).
std::vector<UString> Alphabets() {
  return {Text("ab"),
          Text("acgt"),
          Text("abcdefghijklmnopqrstuvwxyz"),
          Text("ab c"),
          Text("aAbB _.x"),
          UString{'a', 'b', 0, 0xC9, 0xE9, 0x4E2D, ' '},
          UString{'a', ' ', 0xD83D, 0xDE00, 0xD835, 0xDC00, 0xC9, 0xE9}};
}

// Pairs short enough for the scan and pairs long enough for the index (from about 64
// characters on each side), random or one an edited copy of the other.
TEST(DiffStrings, SameAsPlainSearchOnRandomPairs) {
  std::mt19937 random(20261222);
  for (const UString& alphabet : Alphabets()) {
    for (int n = 0; n < 240; ++n) {
      int longest = n % 3 == 0 ? 60 : 220;
      UString a = RandomText(random, alphabet, static_cast<int>(random() % longest));
      UString b = n % 2 == 0 ? RandomText(random, alphabet, static_cast<int>(random() % longest))
                             : Edit(random, a, alphabet, 1 + static_cast<int>(random() % 12));
      ExpectSameForAllFlags(a, b);
    }
  }
}

// Edited copies make several runs of growing length; a block repeated with edits makes many
// equal windows in different places.
TEST(DiffStrings, SameAsPlainSearchOnLongEditedPairs) {
  std::mt19937 random(7);
  const UString alphabets[] = {Text("abcd"), Text("The quick brown fox, Jumps."), Text("aaaaaaab")};
  for (const UString& alphabet : alphabets) {
    for (int n = 0; n < 12; ++n) {
      UString a = RandomText(random, alphabet, 200 + static_cast<int>(random() % 1500));
      if (n % 4 == 3) {
        UString block = RandomText(random, alphabet, 5 + static_cast<int>(random() % 30));
        a.clear();
        while (a.size() < 900) a += Edit(random, block, alphabet, static_cast<int>(random() % 2));
      }
      UString b = Edit(random, a, alphabet, 1 + static_cast<int>(random() % 40));
      if (n % 4 == 0) b = Edit(random, RandomText(random, alphabet, 300), alphabet, 5) + b;
      // Line1 whole inside line2: the containment test on a long middle.
      if (n % 4 == 1) b = RandomText(random, alphabet, 40) + a + RandomText(random, alphabet, 9);
      ExpectSameForAllFlags(a, b);
    }
  }
}

// Long lines of the shapes that nest splits deeply or find many windows that cannot be kept,
// against the window-hash search: a binary alphabet (large blocks of equal windows), words
// with an edit every 50 characters, common runs that grow by one between edits, one run
// split off at a time, a single word against its rotation (-words keeps no run), one
// character nearly throughout, and non-ASCII text.
TEST(DiffStrings, SameAsWindowSearchOnLongShapes) {
  std::mt19937 random(2026);
  std::vector<std::pair<UString, UString>> pairs;
  const UString letters = Text("abcdefghijklmnopqrstuvwxyz     ");
  {
    UString a = RandomText(random, Text("ab"), 6000);
    pairs.emplace_back(a, Edit(random, a, Text("ab"), 60));
  }
  {
    UString a = RandomText(random, letters, 8000);
    pairs.emplace_back(a, Edit(random, a, letters, 160));
  }
  {
    UString a = RandomText(random, letters, 5000), b;
    for (std::size_t at = 0, gap = 1; at < a.size(); at += gap + 1, ++gap) {
      b += a.substr(at, gap) + Text("#");
    }
    pairs.emplace_back(a, b);
  }
  {
    UString a, b;
    for (int n = 0; n < 1500; ++n) a += Text("abcX"), b += Text("abcY");
    pairs.emplace_back(a, b);
  }
  {
    UString a, b;
    for (int n = 0; n < 2000; ++n) a += Text("aab"), b += Text("aba");
    pairs.emplace_back(a, b);
  }
  {
    // One character almost throughout: the index's largest blocks take the wavelet matrix.
    const UString mostlyA = Text("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
    UString a = RandomText(random, mostlyA, 9000);
    pairs.emplace_back(a, Edit(random, a, Text("ab "), 40));
  }
  {
    // Text that repeats with a long period, edited throughout: every window's block of ranks
    // stays large, so the look-ups that read them build the wavelet matrix part way.
    const UString period = RandomText(random, letters, 700);
    UString a;
    while (a.size() < 12000) a += period;
    pairs.emplace_back(a, Edit(random, a, letters, 240));
  }
  {
    const UString wide = {'x', ' ', 0xD83D, 0xDE00, 0xC9, 0xE9, 0, 'Q', 'q'};
    UString a = RandomText(random, wide, 6000);
    pairs.emplace_back(a, Edit(random, a, wide, 100));
  }
  for (const auto& pair : pairs) {
    ExpectSameForAllFlags(pair.first, pair.second, Search::kWindows);
  }
}

// A long line1 that repeats against short line2s made of edited stretches of it: most
// windows of line1 are missed in line2's pieces, so the search finds its next window from
// line2's side; the pieces must be the plain search's. Also with the sides swapped, and with
// words (a space among the letters), where the window found may lie inside a word.
TEST(DiffStrings, SameAsPlainSearchWhereLine2IsMuchShorter) {
  std::mt19937 random(4096);
  for (int n = 0; n < 14; ++n) {
    const UString letters = Text(n % 2 == 0 ? "abcdefghijklmnop" : "abcdefghijklm ");
    const UString period = RandomText(random, letters, 60 + static_cast<int>(random() % 700));
    UString a;
    while (a.size() < static_cast<std::size_t>(2400 + n * 150)) a += period;
    UString b;
    for (int stretch = 0; stretch <= n % 3; ++stretch) {
      std::size_t length = 140 + random() % 300;
      std::size_t at = random() % (a.size() - length);
      b += Edit(random, a.substr(at, length), letters, 2 + static_cast<int>(random() % 20));
    }
    ExpectSameForAllFlags(a, b);
    if (n % 4 == 0) ExpectSameForAllFlags(b, a);
  }
  // Under -words the bounds skip most positions (inside words), so a jump needs a line1 many
  // times longer than line2.
  for (int n = 0; n < 2; ++n) {
    const UString letters = Text("abcdefghijklmnop ");
    const UString period = RandomText(random, letters, 600 + static_cast<int>(random() % 300));
    UString a;
    while (a.size() < 30000) a += period;
    std::size_t at = random() % (a.size() - 600);
    UString b = Edit(random, a.substr(at, 500 + random() % 100), letters, 6);
    ExpectSameForAllFlags(a, b, Search::kWindows);
  }
}

TEST(FindSubstring, MatchesPlainScan) {
  std::mt19937 random(99);
  const UString alphabet = {'a', 'A', 'b', 0xC9, 0xE9};
  for (int n = 0; n < 2000; ++n) {
    UString needle = RandomText(random, alphabet, static_cast<int>(random() % 4));
    UString hay = RandomText(random, alphabet, static_cast<int>(random() % 12));
    for (bool caseless : {false, true}) {
      EXPECT_EQ(morvane::FindSubstring(needle.data(), static_cast<int>(needle.size()), hay.data(),
                                       static_cast<int>(hay.size()), caseless),
                PlainFind(needle, hay, caseless));
    }
  }
}

TEST(FindSubstring, NegativeLengthEndsAtNull) {
  const UString needle = {'b', 'c', 0, 'x'};
  const UString hay = {'a', 'b', 'c', 0, 'b', 'c', 'x'};
  EXPECT_EQ(morvane::FindSubstring(needle.data(), -1, hay.data(), 7, false), 1);
  EXPECT_EQ(morvane::FindSubstring(needle.data(), 4, hay.data(), -1, false), -1);
  EXPECT_EQ(morvane::FindSubstring(needle.data(), 0, hay.data(), 7, false), -1);
}

}  // namespace
