// Morvane::diffStrings against a plain, recursive rendering of its algorithm that scans for
// every window: the indexed search and the work stack must give exactly the same pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "package/tcl.h"
#include "strings/diffstrings.h"
#include "test_interp.h"

namespace {

using UString = std::basic_string<Tcl_UniChar>;
using Pieces = std::vector<UString>;

struct Flags {
  bool caseless;
  bool trimming;
  bool words;
};

bool Same(Tcl_UniChar x, Tcl_UniChar y, bool caseless) {
  return caseless ? Tcl_UniCharToLower(x) == Tcl_UniCharToLower(y) : x == y;
}
bool IsWord(Tcl_UniChar c) { return Tcl_UniCharIsWordChar(c) != 0; }

// Leftmost occurrence of needle in hay by trying every position; -1 for an empty needle.
int PlainFind(const UString& needle, const UString& hay, bool caseless) {
  if (needle.empty() || needle.size() > hay.size()) return -1;
  for (std::size_t t = 0; t + needle.size() <= hay.size(); ++t) {
    std::size_t n = 0;
    while (n < needle.size() && Same(needle[n], hay[t + n], caseless)) ++n;
    if (n == needle.size()) return static_cast<int>(t);
  }
  return -1;
}

UString Range(const UString& s, int from, int length) {
  return s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
}
UString Tail(const UString& s, int from) { return s.substr(static_cast<std::size_t>(from)); }

// The split, recursing on the pieces either side of the run it places.
void PlainSplit(const UString& x, const UString& y, const Flags& flags, Pieces& out) {
  const int l1 = static_cast<int>(x.size());
  const int l2 = static_cast<int>(y.size());
  if (l1 < l2) {
    int k = PlainFind(x, y, flags.caseless);
    if (k >= 0) {
      out.insert(out.end(), {UString(), Range(y, 0, k), x, Range(y, k, l1), UString(),
                             Tail(y, k + l1)});
      return;
    }
  } else if (l2 < l1) {
    int k = PlainFind(y, x, flags.caseless);
    if (k >= 0) {
      out.insert(out.end(), {Range(x, 0, k), UString(), Range(x, k, l2), y, Tail(x, k + l2),
                             UString()});
      return;
    }
  }
  if (l1 < 4 || l2 < 4) {
    out.insert(out.end(), {x, y});
    return;
  }
  int best = 2, start1 = 0, start2 = 0;
  bool found = false;
  for (int i = 0, j = 2; j < l1; ++i, ++j) {
    int k = PlainFind(Range(x, i, best + 1), y, flags.caseless);
    if (k < 0) continue;
    int e1 = j + 1, e2 = k + best + 1;
    while (e1 < l1 && e2 < l2 && Same(x[e1], y[e2], flags.caseless)) ++e1, ++e2;
    if (!flags.words) {
      start1 = i, start2 = k, best = e1 - i, j = i + best, found = true;
      continue;
    }
    int a = i;
    if ((i > 0 && IsWord(x[i - 1])) || (k > 0 && IsWord(y[k - 1]))) {
      while (a < e1 && IsWord(x[a])) ++a;
    }
    int z = e1 - 1;
    if ((e1 < l1 && IsWord(x[e1])) || (e2 < l2 && IsWord(y[e2]))) {
      while (z > a && IsWord(x[z])) --z;
    }
    if (z - a + 1 > best) {
      start1 = a, start2 = k + (a - i), best = z - a + 1, j = i + best, found = true;
    }
  }
  if (!found) {
    out.insert(out.end(), {x, y});
    return;
  }
  PlainSplit(Range(x, 0, start1), Range(y, 0, start2), flags, out);
  out.insert(out.end(), {Range(x, start1, best), Range(y, start2, best)});
  PlainSplit(Tail(x, start1 + best), Tail(y, start2 + best), flags, out);
}

// The whole command: trimming, prefix, suffix and the split of the middles.
Pieces PlainDiffStrings(const UString& a, const UString& b, const Flags& flags) {
  auto space = [](Tcl_UniChar c) { return Tcl_UniCharIsSpace(c) != 0; };
  int s1 = 0, e1 = static_cast<int>(a.size()), s2 = 0, e2 = static_cast<int>(b.size());
  if (flags.trimming) {
    while (s1 < e1 && space(a[s1])) ++s1;
    while (s2 < e2 && space(b[s2])) ++s2;
    while (e1 > s1 && space(a[e1 - 1])) --e1;
    while (e2 > s2 && space(b[e2 - 1])) --e2;
  }
  int p1 = s1, p2 = s2, w1 = s1, w2 = s2;
  bool pending = false;
  while (p1 < e1 && p2 < e2) {
    if (pending) w1 = p1, w2 = p2;
    if (!Same(a[p1], b[p2], flags.caseless)) break;
    if (flags.words) {
      pending = !IsWord(a[p1]);
      if (pending) w1 = p1, w2 = p2;
    }
    ++p1, ++p2;
  }
  if (flags.words && p1 < e1 && p2 < e2) p1 = w1, p2 = w2;
  int q1 = e1, q2 = e2, r1 = e1, r2 = e2;
  pending = false;
  while (q1 > p1 && q2 > p2) {
    if (pending) r1 = q1, r2 = q2;
    if (!Same(a[q1 - 1], b[q2 - 1], flags.caseless)) break;
    if (flags.words) {
      pending = !IsWord(a[q1 - 1]);
      if (pending) r1 = q1, r2 = q2;
    }
    --q1, --q2;
  }
  if (flags.words) q1 = r1, q2 = r2;
  Pieces out = {Range(a, 0, p1), Range(b, 0, p2)};
  if (q1 > p1 || q2 > p2) {
    PlainSplit(Range(a, p1, q1 - p1), Range(b, p2, q2 - p2), flags, out);
    out.insert(out.end(), {Tail(a, q1), Tail(b, q2)});
  }
  return out;
}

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
  int count = 0;
  Tcl_Obj** elements = nullptr;
  Tcl_ListObjGetElements(interp, Tcl_GetObjResult(interp), &count, &elements);
  Pieces pieces;
  for (int e = 0; e < count; ++e) {
    int length = 0;
    Tcl_UniChar* s = Tcl_GetUnicodeFromObj(elements[e], &length);
    pieces.emplace_back(s, static_cast<std::size_t>(length));
  }
  return pieces;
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

void ExpectSameForAllFlags(const UString& a, const UString& b) {
  for (int bits = 0; bits < 8; ++bits) {
    Flags flags = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    ASSERT_EQ(RunDiffStrings(a, b, flags), PlainDiffStrings(a, b, flags))
        << "flags " << bits << " lengths " << a.size() << " " << b.size();
  }
}

TEST(DiffStrings, SameAsPlainSearchOnShortRandomPairs) {
  std::mt19937 random(20261222);
  const UString alphabets[] = {Text("ab c"), Text("aAbB _.x"),
                               UString{'a', 'b', 0, 0xC9, 0xE9, 0x4E2D, ' '}};
  for (const UString& alphabet : alphabets) {
    for (int n = 0; n < 300; ++n) {
      UString a = RandomText(random, alphabet, static_cast<int>(random() % 60));
      UString b = n % 2 == 0 ? RandomText(random, alphabet, static_cast<int>(random() % 60))
                             : Edit(random, a, alphabet, 1 + static_cast<int>(random() % 6));
      ExpectSameForAllFlags(a, b);
    }
  }
}

// Long pieces go through the window table and the hashed containment test; edited copies
// make several runs of growing length.
TEST(DiffStrings, SameAsPlainSearchOnLongEditedPairs) {
  std::mt19937 random(7);
  const UString alphabets[] = {Text("abcd"), Text("The quick brown fox, Jumps."),
                               Text("aaaaaaab")};
  for (const UString& alphabet : alphabets) {
    for (int n = 0; n < 12; ++n) {
      UString a = RandomText(random, alphabet, 200 + static_cast<int>(random() % 1500));
      UString b = Edit(random, a, alphabet, 1 + static_cast<int>(random() % 40));
      if (n % 3 == 0) b = Edit(random, RandomText(random, alphabet, 300), alphabet, 5) + b;
      // Line1 whole inside line2: the containment test on a long middle.
      if (n % 3 == 1) b = RandomText(random, alphabet, 40) + a + RandomText(random, alphabet, 9);
      ExpectSameForAllFlags(a, b);
    }
  }
}

TEST(FindSubstring, MatchesPlainScan) {
  std::mt19937 random(99);
  const UString alphabet = {'a', 'A', 'b', 0xC9, 0xE9};
  for (int n = 0; n < 2000; ++n) {
    UString needle = RandomText(random, alphabet, static_cast<int>(random() % 4));
    UString hay = RandomText(random, alphabet, static_cast<int>(random() % 12));
    for (bool caseless : {false, true}) {
      EXPECT_EQ(morvane::FindSubstring(needle.data(), static_cast<int>(needle.size()),
                                       hay.data(), static_cast<int>(hay.size()), caseless),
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
