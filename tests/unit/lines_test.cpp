// Line hashing, substitution rules and the full line comparison: hash values, rewrites, the
// reference counts they leave, and the agreement between comparison and hash.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lines/ascii_classes.h"
#include "lines/lines.h"
#include "test_interp.h"

namespace morvane {
namespace {

constexpr uint32_t W = kIgnoreAllSpace;
constexpr uint32_t B = kIgnoreSpaceChange;
constexpr uint32_t I = kIgnoreCase;
constexpr uint32_t D = kIgnoreDigits;

struct Hashes {
  uint32_t hash;
  uint32_t exactHash;
};

Hashes HashOf(const std::string& text, uint32_t flags) {
  Hashes h{};
  HashText(text.data(), text.size(), flags, &h.hash, &h.exactHash);
  return h;
}

// exactHash written out: h = h * 129 + byte over every byte.
uint32_t ByteHash(const std::string& text) {
  uint32_t h = 0;
  for (unsigned char c : text) h = h * 129 + c;
  return h;
}

int Compare(const std::string& a, const std::string& b, uint32_t flags) {
  return CompareTexts(a.data(), a.size(), b.data(), b.size(), flags);
}

// A new list of string elements, with one reference held by the returned holder.
ObjRef ListOf(const std::vector<std::string>& items) {
  ObjRef list(Tcl_NewListObj(0, nullptr));
  for (const std::string& item : items) {
    Tcl_ListObjAppendElement(nullptr, list.get(),
                             Tcl_NewStringObj(item.data(), static_cast<int>(item.size())));
  }
  return list;
}

ObjRef StringObj(const std::string& text) {
  return ObjRef(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

std::string TextOf(Tcl_Obj* obj) { return Tcl_GetString(obj); }

class LinesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(TestInterp(), nullptr); }
};

// ---------------------------------------------------------------- hashing

TEST_F(LinesTest, AsciiClassesAgreeWithTcl) {
  for (int c = 0; c < 0x80; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_EQ(IsAsciiSpace(byte), Tcl_UniCharIsSpace(c) != 0) << c;
    EXPECT_EQ(IsAsciiDigit(byte), Tcl_UniCharIsDigit(c) != 0) << c;
    EXPECT_EQ(ToAsciiLower(byte), Tcl_UniCharToLower(c)) << c;
  }
}

TEST_F(LinesTest, WorkedHashValues) {
  EXPECT_EQ(HashOf("ab", 0).exactHash, 12611u);
  EXPECT_EQ(HashOf("ab", 0).hash, 12611u);
  EXPECT_EQ(HashOf("AB", 0).exactHash, 8451u);
  EXPECT_EQ(HashOf("AB", 0).hash, 8451u);
  EXPECT_EQ(HashOf("AB", I).hash, 12611u);
  EXPECT_EQ(HashOf("AB", I).exactHash, 8451u);
  for (uint32_t flags = 0; flags < 16; ++flags) {
    EXPECT_EQ(HashOf("", flags).hash, 0u);
    EXPECT_EQ(HashOf("", flags).exactHash, 0u);
  }
}

TEST_F(LinesTest, HashStopsAtFirstNewlineUnderAnyIgnoreBit) {
  const std::string text = "abc\ndef";
  for (uint32_t flags = 0; flags < 16; ++flags) {
    const Hashes h = HashOf(text, flags);
    EXPECT_EQ(h.exactHash, ByteHash(text)) << flags;
    EXPECT_EQ(h.hash, flags == 0 ? ByteHash(text) : HashOf("abc", flags).hash) << flags;
  }
}

TEST_F(LinesTest, WhitespaceOnlyHashesLikeEmpty) {
  for (uint32_t flags : {W, B, W | B, B | I | D}) {
    EXPECT_EQ(HashOf(" \t  ", flags).hash, 0u) << flags;
  }
  EXPECT_NE(HashOf(" \t  ", W).exactHash, 0u);
  EXPECT_NE(HashOf(" ", I).hash, 0u);
}

struct HashPairCase {
  const char* a;
  const char* b;
  uint32_t flags;
  bool sameHash;
};

TEST_F(LinesTest, HashEquivalences) {
  const HashPairCase cases[] = {
      {"a b", "ab", W | B, true},  // -w wins over -b
      {"a b", "ab", B, false},
      {"a b", "  a   b", B, true},
      {"a b", "a b ", B, false},  // a trailing run still counts as one space
      {"a b ", "a b\t\t", B, true},
      {"a\tb", "a b", 0, false},
      {"a\tb", "a b", I, false},  // without -w/-b whitespace hashes as itself
      {"12 34", "1234", W | D, true},  // skipped whitespace does not end a digit run
      {"12 34", "7", W | D, true},
      {"12 34", "0 0", D, true},
      {"12 34", "7", D, false},
      {"  Ab  12 x", "ab 0 x", B | I | D, true},
      {"x1y", "x22y", D, true},
      {"x1 2y", "x22y", D, false},
      {"x1 2y", "x22y", W | D, true},
      {"abc", "ABC", I, true},
      {"abc", "ABC", W, false},
      // Outside ASCII the hash uses Tcl's Unicode classes.
      {"a\u2003b", "ab", W, true},                 // EM SPACE is whitespace
      {"a\u00a0 b", "a b", B, true},               // NO-BREAK SPACE joins the run
      {"\u00c9t\u00c9", "\u00e9t\u00e9", I, true},  // É and é, also in the last bytes
      {"\u00c9t\u00c9", "\u00e9t\u00e9", W, false},
      {"x\u0661y", "x1y", D, true},  // ARABIC-INDIC DIGIT ONE
      {"\u4e2d\u6587 x", "\u4e2d\u6587x", W, true},
  };
  for (const HashPairCase& c : cases) {
    EXPECT_EQ(HashOf(c.a, c.flags).hash == HashOf(c.b, c.flags).hash, c.sameHash)
        << "'" << c.a << "' vs '" << c.b << "' flags " << c.flags;
  }
}

// The normalising hash written out plainly: every character through Tcl's decoder and
// classes, one branch per rule. HashText must give the same value on any text.
uint32_t PlainNormalisedHash(const std::string& text, uint32_t flags) {
  enum { kAfterSpace, kInDigits, kAfterOther } state = kAfterSpace;
  uint32_t h = 0;
  Tcl_UniChar ch = 0;
  const char* p = text.c_str();
  while (*p != '\0') {
    p += Tcl_UtfToUniChar(p, &ch);
    if (ch == '\n') break;
    if (Tcl_UniCharIsSpace(ch) && (flags & W)) continue;
    if (Tcl_UniCharIsSpace(ch) && (flags & B)) {
      if (state != kAfterSpace) h = h * 129 + ' ';
      state = kAfterSpace;
    } else if (Tcl_UniCharIsSpace(ch)) {
      h = h * 129 + ch;
      state = kAfterSpace;
    } else if ((flags & D) && Tcl_UniCharIsDigit(ch)) {
      if (state != kInDigits) h = h * 129 + '0';
      state = kInDigits;
    } else {
      state = kAfterOther;
      h = h * 129 + ((flags & I) ? Tcl_UniCharToLower(ch) : ch);
    }
  }
  return h;
}

TEST_F(LinesTest, HashesMatchPlainWalksOnMixedText) {
  // ASCII, two- and three-byte characters, Unicode spaces and digits, upper case outside
  // ASCII, a surrogate pair as Tcl stores it, and malformed bytes.
  const std::vector<std::string> pieces = {
      "a", "Z", " ", "\t", "7", "\n", "\u00c9", "\u00e9", "\u00a0", "\u2003", "\u0661",
      "\u4e2d", "\xed\xa0\xbd\xed\xb8\x80", "\xc3", "\x80", "\xe2\x82", "\xf0\x9f\x98\x80"};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    ASSERT_EQ(HashOf(text, 0).exactHash, ByteHash(text));
    ASSERT_EQ(HashOf(text, 0).hash, ByteHash(text));
    for (uint32_t flags = 1; flags < 16; ++flags) {
      ASSERT_EQ(HashOf(text, flags).hash, PlainNormalisedHash(text, flags))
          << "flags " << flags << " text '" << text << "'";
    }
  }
}

TEST_F(LinesTest, HashTextReadsNothingPastItsLength) {
  // A lead byte at the end of the given length followed, outside it, by trail bytes: the
  // hash must be that of the text ending there, as Tcl would decode it before a NUL.
  const std::string buffer = "x\xc3\xa9y";
  const std::string alone = "x\xc3";
  for (uint32_t flags : {I, W, D}) {
    uint32_t hash = 0;
    uint32_t exactHash = 0;
    HashText(buffer.data(), 2, flags, &hash, &exactHash);
    EXPECT_EQ(hash, HashOf(alone, flags).hash) << flags;
    EXPECT_EQ(exactHash, ByteHash(alone));
    EXPECT_NE(hash, HashOf("x\xc3\xa9", flags).hash);
  }
}

// CopyHashedLine against memchr, memcpy and the byte walk: lines of every length around the
// 16-byte steps, stops near the end of what may be read, rooms just too small and just large
// enough; it must read and write nothing outside its bounds (the guards, and ASan).
TEST_F(LinesTest, CopyHashedLineAgreesWithSearchCopyAndHash) {
  std::mt19937 random(11);
  for (int round = 0; round < 30000; ++round) {
    const std::size_t available = random() % 70;
    std::vector<char> from(available);
    const bool sparse = round % 2 == 0;
    for (char& byte : from) {
      byte = static_cast<char>(sparse ? (random() % 40 == 0 ? '\n' : 'a' + random() % 26)
                                      : random() % 256);
    }
    const char stop = round % 3 == 0 ? '\r' : '\n';
    const std::size_t room = random() % 90;
    std::vector<char> to(room + 8, '#');
    std::size_t length = 0;
    uint32_t exactHash = 0;
    const bool found =
        CopyHashedLine(from.data(), available, stop, to.data(), room, &length, &exactHash);
    const void* hit = available == 0 ? nullptr : std::memchr(from.data(), stop, available);
    if (hit == nullptr) {
      ASSERT_FALSE(found);
    } else {
      const auto before = static_cast<std::size_t>(static_cast<const char*>(hit) - from.data());
      // Found whenever the line, its NUL and a full step of spare room fit.
      if (before + 17 <= room) {
        ASSERT_TRUE(found) << before << " " << room;
      }
      if (found) {
        ASSERT_EQ(length, before);
        ASSERT_LT(length, room);
        const std::string line(from.data(), before);
        ASSERT_EQ(std::string(to.data(), length), line);
        ASSERT_EQ(exactHash, ByteHash(line));
      }
    }
    for (std::size_t k = room; k < to.size(); ++k) ASSERT_EQ(to[k], '#') << "wrote past room";
  }
}

TEST_F(LinesTest, HashLineUsesTheRulesOfItsSide) {
  CompareOptions options;
  options.substLeft = ListOf({"(", "x", "b", "c"});  // the first rule fails and is skipped
  ObjRef line = StringObj("ab(");
  uint32_t hash = 0;
  uint32_t exactHash = 0;
  HashLine(line.get(), &options, 1, &hash, &exactHash);
  EXPECT_EQ(exactHash, ByteHash("ac("));
  EXPECT_EQ(hash, exactHash);
  HashLine(line.get(), &options, 0, &hash, &exactHash);  // no rules for side 2
  EXPECT_EQ(exactHash, ByteHash("ab("));
}

TEST_F(LinesTest, ReusedBufferKeepsItsReferenceCount) {
  CompareOptions options;
  options.ignoreFlags = W | I;
  options.substLeft = ListOf({"a", "b", "[0-9]+", "<&>"});
  ObjRef buffer(Tcl_NewObj());
  const char* texts[] = {"plain", "a1", "", "banana 42", "no change"};
  for (int round = 0; round < 3; ++round) {
    for (const char* text : texts) {
      Tcl_SetStringObj(buffer.get(), text, -1);
      uint32_t hash = 0;
      uint32_t exactHash = 0;
      HashLine(buffer.get(), &options, round % 2, &hash, &exactHash);
      EXPECT_EQ(buffer.get()->refCount, 1) << text;
      EXPECT_STREQ(Tcl_GetString(buffer.get()), text);
    }
  }
}

// ---------------------------------------------------------------- substitution rules

struct RuleCase {
  const char* pattern;
  const char* subst;
  const char* line;
  bool foldCase;
  const char* expected;
};

TEST_F(LinesTest, SubstitutionExamples) {
  const RuleCase cases[] = {
      // literal path
      {"a", "o", "banana", false, "bonono"},
      {"A", "o", "banana", false, "banana"},
      {"A", "o", "banana", true, "bonono"},
      {"aa", "x", "aaa", false, "xa"},
      {"AN", "-", "banana", true, "b--a"},
      {"", "-", "xyz", false, "-x-y-z"},
      {"", "-", "", false, ""},
      {"\u00e9", "e", "caf\u00e9 \u00c9", true, "cafe e"},
      {"abc", "x", "ab", false, "ab"},
      // regular-expression path
      {"[0-9]+", "(&)", "a12b3", false, "a(12)b(3)"},
      {"(\\w+)=(\\w+)", "\\2=\\1", "key=val", false, "val=key"},
      {"(\\w+)=(\\w+)", "\\0!", "key=val", false, "key=val!"},
      {"b", "x\\&y", "abc", false, "ax&yc"},
      {"b", "x\\\\y", "abc", false, "ax\\yc"},
      {"b", "x\\qy\\", "abc", false, "ax\\qy\\c"},
      {"(a)|b", "[\\1]", "ab", false, "[a][]"},  // a group that took no part gives nothing
      {"b", "[\\5]", "abc", false, "a[]c"},      // beyond the groups of the expression
      {"q*", "-", "xyz", false, "-x-y-z-"},
      {"b*", "-", "abc", false, "-a--c-"},  // after a real match the search goes on at once
      {"$", "!", "ab", false, "ab!"},
      {"^", "> ", "ab", false, "> ab"},
      {"b", "x&", "abd", false, "axbd"},
      {"B+", "-", "abbc", true, "a-c"},
      {"B+", "-", "abbc", false, "abbc"},
      {"^b", "X", "a\nb", false, "a\nb"},
      {"\\nb|^a", "X", "a\nb", false, "XX"},
  };
  CompareOptions plain;
  CompareOptions folding;
  folding.ignoreFlags = I;
  for (const RuleCase& c : cases) {
    ObjRef line = StringObj(c.line);
    ObjRef pattern = StringObj(c.pattern);
    ObjRef subst = StringObj(c.subst);
    Tcl_Obj* result = nullptr;
    ASSERT_EQ(ApplySubstitution(nullptr, line.get(), pattern.get(), subst.get(), &result,
                                c.foldCase ? &folding : &plain),
              0)
        << c.pattern;
    ObjRef held = ObjRef::Adopt(result);
    EXPECT_EQ(TextOf(result), c.expected) << "'" << c.pattern << "' -> '" << c.subst << "' on '"
                                          << c.line << "'";
    EXPECT_STREQ(Tcl_GetString(subst.get()), c.subst);  // never changed
  }
}

TEST_F(LinesTest, UnchangedLineIsTheSameObjectWithOneMoreReference) {
  CompareOptions options;
  ObjRef line = StringObj("banana");
  for (const char* pattern : {"A", "x+", "^z"}) {
    ObjRef patternObj = StringObj(pattern);
    ObjRef subst = StringObj("o");
    Tcl_Obj* result = nullptr;
    ASSERT_EQ(ApplySubstitution(nullptr, line.get(), patternObj.get(), subst.get(), &result,
                                &options),
              0);
    EXPECT_EQ(result, line.get()) << pattern;
    EXPECT_EQ(line.get()->refCount, 2) << pattern;
    Tcl_DecrRefCount(result);
  }
  Tcl_Obj* same = SubstituteLine(line.get(), nullptr, &options);
  EXPECT_EQ(same, line.get());
  EXPECT_EQ(line.get()->refCount, 2);
  Tcl_DecrRefCount(same);
  ObjRef rules = ListOf({"x", "y", "(", "z"});
  same = SubstituteLine(line.get(), rules.get(), &options);
  EXPECT_EQ(same, line.get());
  EXPECT_EQ(line.get()->refCount, 2);
  Tcl_DecrRefCount(same);
}

TEST_F(LinesTest, FailingRuleStoresNothingAndIsSkipped) {
  CompareOptions options;
  ObjRef line = StringObj("a(");
  ObjRef pattern = StringObj("(");
  ObjRef subst = StringObj("x");
  Tcl_Obj* result = nullptr;
  EXPECT_EQ(ApplySubstitution(nullptr, line.get(), pattern.get(), subst.get(), &result,
                              &options),
            1);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(line.get()->refCount, 1);
  ObjRef rules = ListOf({"(", "x", "a", "b"});
  ObjRef rewritten = ObjRef::Adopt(SubstituteLine(line.get(), rules.get(), &options));
  EXPECT_EQ(TextOf(rewritten.get()), "b(");
  EXPECT_EQ(line.get()->refCount, 1);
}

TEST_F(LinesTest, RulesApplyInOrder) {
  CompareOptions options;
  ObjRef rules = ListOf({"a", "b", "b+", "<&>", "odd"});  // a last lone pattern is ignored
  ObjRef line = StringObj("abcab");
  ObjRef rewritten = ObjRef::Adopt(SubstituteLine(line.get(), rules.get(), &options));
  EXPECT_EQ(TextOf(rewritten.get()), "<bb>c<bb>");
}

// Applies the rule (pattern, subst) to line, all three possibly the same object.
std::string Rewrite(Tcl_Obj* line, Tcl_Obj* pattern, Tcl_Obj* subst) {
  CompareOptions options;
  ObjRef rules(Tcl_NewListObj(0, nullptr));
  Tcl_ListObjAppendElement(nullptr, rules.get(), pattern);
  Tcl_ListObjAppendElement(nullptr, rules.get(), subst);
  ObjRef rewritten = ObjRef::Adopt(SubstituteLine(line, rules.get(), &options));
  return TextOf(rewritten.get());
}

TEST_F(LinesTest, SameObjectAsPatternGivesTheSameResult) {
  struct {
    const char* pattern;
    const char* line;
  } cases[] = {{"[ab]", "abc"}, {"a.", "xa.ya"}, {"ab", "xaby"}, {"(a)\\1", "aa"}};
  for (const auto& c : cases) {
    ObjRef pattern = StringObj(c.pattern);
    ObjRef line = StringObj(c.line);
    ObjRef other = StringObj("-");
    // Substitution is the pattern object.
    EXPECT_EQ(Rewrite(line.get(), pattern.get(), pattern.get()),
              Rewrite(StringObj(c.line).get(), StringObj(c.pattern).get(),
                      StringObj(c.pattern).get()))
        << c.pattern;
    // Line is the pattern object, with another or the same substitution.
    EXPECT_EQ(Rewrite(pattern.get(), pattern.get(), other.get()),
              Rewrite(StringObj(c.pattern).get(), StringObj(c.pattern).get(), other.get()))
        << c.pattern;
    EXPECT_EQ(Rewrite(pattern.get(), pattern.get(), pattern.get()),
              Rewrite(StringObj(c.pattern).get(), StringObj(c.pattern).get(),
                      StringObj(c.pattern).get()))
        << c.pattern;
    EXPECT_STREQ(Tcl_GetString(pattern.get()), c.pattern);
  }
  // The regular-expression path keeps the compiled form in the pattern object.
  ObjRef pattern = StringObj("[ab]");
  EXPECT_EQ(Rewrite(pattern.get(), pattern.get(), pattern.get()), "[[ab][ab]]");
  ASSERT_NE(pattern.get()->typePtr, nullptr);
  EXPECT_STREQ(pattern.get()->typePtr->name, "regexp");
}

TEST_F(LinesTest, LineThatIsTheRuleListItself) {
  CompareOptions options;
  ObjRef rules = ListOf({"a", "b"});
  ObjRef rewritten = ObjRef::Adopt(SubstituteLine(rules.get(), rules.get(), &options));
  EXPECT_EQ(TextOf(rewritten.get()), "b b");
  EXPECT_EQ(rules.get()->refCount, 1);
}

// ---------------------------------------------------------------- full comparison

struct CompareCase {
  const char* a;
  const char* b;
  uint32_t flags;
  bool equal;
};

TEST_F(LinesTest, CompareTextsCases) {
  const CompareCase cases[] = {
      {"abc", "abc", 0, true},
      {"abc", "abd", 0, false},
      {"abc", "abcd", 0, false},
      {"abc", "ab", 0, false},
      {"\u00e9", "\u00e9", 0, true},
      {"  a b", "a   b", B, true},
      {"a b ", "a b  ", B, true},  // a trailing run compares as one space
      {"a b", "a b ", B, false},   // ... and so differs from none, as in the hash
      {"a b", "ab", B, false},
      {"   ", "", B, true},
      {" a b ", "ab", W, true},
      {"abc", "abc   ", W, true},
      {"abc   ", "abc", W, true},
      {"abc ", "abc d", W, false},
      {"abc", "abc d", W, false},
      {"   ", "", W, true},
      {"", "   ", W, true},
      {"a b", "ab", W | B, true},
      {"x12y", "x3y", D, true},
      {"x12y", "xy", D, false},
      {"12 34x", "1234x", W | D, false},  // stricter than the hash
      {"ABC", "abc", I, true},
      {"\u00c9", "\u00e9", I, false},  // ASCII folding only
      {"abc", "abc\ndef", I, false},
      {"abc\ndef", "abc", I, false},
      {"abc", "abcd", I, false},
      {"abcd", "abc", I, false},
      {"", "x", I, false},
      {"x", "", D, false},
      {"", "", I, true},
      // The first newline splits a text; nothing moves across it.
      {"ab\ncd", "a\nbcd", W, false},
      {"a\nb", "a b", B, false},
      {"abc", "abc\n", W, true},
      {"abc", "abc\n  \n", B, true},
      {"abc", "abc\n", I, false},
      {"a\n b\n\nc", "a\nbc", W, true},
      {"a\nb  c", "a\n\tb c", B, true},
      {"a \nb", "a\nb", B, false},
      {"ab\nCD", "ab\ncd", I, true},
      {"ab\ncd", "ab\nce", W | I, false},
      // Dropped whitespace never joins malformed bytes into a character.
      {"\xc3 \xa9", "\xc3\xa9", W, false},
      {"\xc3 \xa9", "\xc3\t \xa9", W, true},
      {"\xc3 A", "\xc3" "A", W, true},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b, c.flags) == 0, c.equal)
        << "'" << c.a << "' vs '" << c.b << "' flags " << c.flags;
  }
}

// Texts equal under the comparison have equal hashes under the same options (the hash's
// Unicode classes only merge more), and without options exactly equal bytes compare equal.
TEST_F(LinesTest, EqualTextsHaveEqualHashes) {
  const std::vector<std::string> pieces = {"a", "A", "b", " ", " ", "\t", "1", "2", "\n", "0",
                                           "\u00e9", "\u00c9", "\u00a0", "\u0661", "\xc3",
                                           "\xa9"};
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> length(0, 6);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  auto randomText = [&] {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    return text;
  };
  int equalPairs = 0;
  for (int round = 0; round < 40000; ++round) {
    const std::string a = randomText();
    const std::string b = randomText();
    for (uint32_t flags = 0; flags < 16; ++flags) {
      const bool equal = Compare(a, b, flags) == 0;
      EXPECT_EQ(equal, Compare(b, a, flags) == 0);
      if (flags == 0) {
        EXPECT_EQ(equal, a == b);
      }
      if (!equal) continue;
      ++equalPairs;
      ASSERT_EQ(HashOf(a, flags).hash, HashOf(b, flags).hash)
          << "'" << a << "' vs '" << b << "' flags " << flags;
    }
  }
  EXPECT_GT(equalPairs, 1000);
}

TEST_F(LinesTest, CompareLinesRewritesEachSide) {
  CompareOptions options;
  options.substLeft = ListOf({"foo", "bar"});
  ObjRef foo = StringObj("foo");
  ObjRef bar = StringObj("bar");
  EXPECT_EQ(CompareLines(foo.get(), bar.get(), &options), 0);
  EXPECT_NE(CompareLines(bar.get(), foo.get(), &options), 0);
  EXPECT_EQ(foo.get()->refCount, 1);
  EXPECT_EQ(bar.get()->refCount, 1);
  options.ignoreFlags = I;
  ObjRef abc = StringObj("abc");
  ObjRef twoLines = StringObj("abc\ndef");
  EXPECT_NE(CompareLines(abc.get(), twoLines.get(), &options), 0);
  options.ignoreFlags = W;
  ObjRef padded = StringObj("abc   ");
  EXPECT_EQ(CompareLines(abc.get(), padded.get(), &options), 0);
}

}  // namespace
}  // namespace morvane
