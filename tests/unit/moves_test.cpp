// The move passes' internals: git's whitespace rules as canonical texts against git's own line
// comparison, the characters in common against a plain table, the indentation widths, and the
// stops (work budget, a stopped guard).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "moves/moves.h"

namespace morvane::moves {
namespace {

bool IsGitSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// git's xdl_recmatch (xdiff/xutils.c) for the three whitespace rules, on lines that end in a
// line feed.
bool GitLinesMatch(const std::string& l1, const std::string& l2, uint32_t rules) {
  if (l1 == l2) return true;
  if (rules == 0) return false;
  const std::size_t s1 = l1.size();
  const std::size_t s2 = l2.size();
  std::size_t i1 = 0;
  std::size_t i2 = 0;
  if (rules & kIgnoreAllSpace) {
    for (;;) {
      while (i1 < s1 && IsGitSpace(l1[i1])) ++i1;
      while (i2 < s2 && IsGitSpace(l2[i2])) ++i2;
      if (i1 >= s1 || i2 >= s2) break;
      if (l1[i1++] != l2[i2++]) return false;
    }
  } else if (rules & kIgnoreSpaceChange) {
    while (i1 < s1 && i2 < s2) {
      if (IsGitSpace(l1[i1]) && IsGitSpace(l2[i2])) {
        while (i1 < s1 && IsGitSpace(l1[i1])) ++i1;
        while (i2 < s2 && IsGitSpace(l2[i2])) ++i2;
        continue;
      }
      if (l1[i1++] != l2[i2++]) return false;
    }
  } else {
    while (i1 < s1 && i2 < s2 && l1[i1] == l2[i2]) {
      ++i1;
      ++i2;
    }
  }
  while (i1 < s1 && IsGitSpace(l1[i1])) ++i1;
  while (i2 < s2 && IsGitSpace(l2[i2])) ++i2;
  return i1 == s1 && i2 == s2;
}

std::string Canonical(const std::string& text, uint32_t rules) {
  return CanonicalText(text.data(), text.size(), rules);
}

TEST(MovesCanonicalText, EqualTextsAreGitsEqualLines) {
  std::mt19937 random(20270101);
  const char alphabet[] = {'a', 'b', ' ', '\t', '\r'};
  auto line = [&] {
    std::string text(random() % 6, 'a');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    return text;
  };
  for (uint32_t rules : {0u, uint32_t{kIgnoreSpaceAtEol}, uint32_t{kIgnoreSpaceChange},
                         uint32_t{kIgnoreAllSpace}, kIgnoreSpaceAtEol | kIgnoreSpaceChange,
                         kIgnoreSpaceChange | kIgnoreAllSpace}) {
    for (int round = 0; round < 20000; ++round) {
      const std::string a = line();
      const std::string b = line();
      ASSERT_EQ(Canonical(a, rules) == Canonical(b, rules),
                GitLinesMatch(a + "\n", b + "\n", rules))
          << "rules " << rules << " '" << a << "' '" << b << "'";
    }
  }
}

TEST(MovesCanonicalText, Examples) {
  EXPECT_EQ(Canonical(" a \t b  ", kIgnoreAllSpace), "ab");
  EXPECT_EQ(Canonical(" a \t b  ", kIgnoreSpaceChange), " a b");
  EXPECT_EQ(Canonical(" a \t b \r", kIgnoreSpaceAtEol), " a \t b");
  // \v and \f are no whitespace to git.
  EXPECT_EQ(Canonical("a\v\f", kIgnoreAllSpace), "a\v\f");
}

// The characters in common as a table of prefixes would count them, whitespace left out and
// each text cut at kSimilarityChars.
uint32_t TableCommon(const std::string& a, const std::string& b) {
  auto strip = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (!IsGitSpace(c) && c != '\v' && c != '\f') out.push_back(c);
    }
    return out.substr(0, kSimilarityChars);
  };
  const std::string x = strip(a);
  const std::string y = strip(b);
  std::vector<std::vector<uint32_t>> table(x.size() + 1, std::vector<uint32_t>(y.size() + 1));
  for (std::size_t i = 1; i <= x.size(); ++i) {
    for (std::size_t j = 1; j <= y.size(); ++j) {
      table[i][j] = x[i - 1] == y[j - 1] ? table[i - 1][j - 1] + 1
                                         : std::max(table[i - 1][j], table[i][j - 1]);
    }
  }
  return table[x.size()][y.size()];
}

TEST(MovesCommonCharacters, AgreesWithTheTableAcrossWordBoundaries) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Lengths around 64, 128 and past the cut, in three letters and a space.
    const std::size_t length1 = random() % 320;
    const std::size_t length2 = random() % 320;
    std::string a(length1, 'a');
    std::string b(length2, 'a');
    for (char& c : a) c = "abc "[random() % 4];
    for (char& c : b) c = "abc "[random() % 4];
    ASSERT_EQ(CommonCharacters(a.data(), a.size(), b.data(), b.size()), TableCommon(a, b))
        << a << " / " << b;
  }
  EXPECT_EQ(CommonCharacters("", 0, "abc", 3), 0u);
  EXPECT_EQ(CommonCharacters("a b c", 5, "abc", 3), 3u);
}

TEST(MovesAlnum, GitsMinimumCountsUpToTheFirstNul) {
  const std::string tcl("ab\xC0\x80" "cd", 6);  // Tcl's form of "ab\0cd"
  const std::string bytes("ab\0cd", 5);
  EXPECT_EQ(CountAlnum(tcl.data(), tcl.size()), 4u);
  EXPECT_EQ(CountAlnumBeforeNul(tcl.data(), tcl.size()), 2u);
  EXPECT_EQ(CountAlnumBeforeNul(bytes.data(), bytes.size()), 2u);
  EXPECT_EQ(CountAlnumBeforeNul("x\xC0", 2), 1u);
}

TEST(MovesLineKeys, IndentationWidthsAsGitMeasuresThem) {
  struct Case {
    const char* text;
    int32_t width;
  };
  const Case cases[] = {
      {"    x", 4},  {"\tx", 8},      {"  \tx", 8},     {"\t  x", 10}, {"\t\tx", 16},
      {"x", 0},      {"\f\v  x", 2},  {"\r\tx", 8},     {"   ", kBlankIndent},
      {"", kBlankIndent}, {" \t\r ", kBlankIndent},
  };
  std::vector<ChangedLine> lines;
  for (const Case& c : cases) {
    ChangedLine line;
    line.text = c.text;
    line.length = std::char_traits<char>::length(c.text);
    lines.push_back(line);
  }
  MoveOptions options;
  options.whitespace = kAllowIndentationChange;
  LineKeys keys;
  ASSERT_TRUE(ComputeLineKeys(lines, options, &keys));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(keys.indent[i], cases[i].width) << "'" << cases[i].text << "'";
  }
  // The text after the indentation is the key: every "x" line shares one.
  EXPECT_EQ(keys.id[0], keys.id[1]);
  EXPECT_EQ(keys.id[0], keys.id[7]);
  EXPECT_EQ(keys.id[8], keys.id[9]);
}

// A stream of count deleted and count inserted copies of text, in one chunk.
std::vector<ChangedLine> RepeatedStream(const char* text, uint32_t count) {
  std::vector<ChangedLine> lines;
  for (uint32_t side = 1; side <= 2; ++side) {
    for (uint32_t i = 0; i < count; ++i) {
      ChangedLine line;
      line.text = text;
      line.length = std::char_traits<char>::length(text);
      line.run = side - 1;
      line.side = static_cast<uint8_t>(side);
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(MovesBudget, RepeatedLinesWithoutLettersEndWithinTheBudget) {
  // git's pass would restart 4,000 times at 4,000 candidates over lines that never make a
  // block of 20 letters and digits: cubic work that the budget ends.
  const std::vector<ChangedLine> lines = RepeatedStream("}", 4000);
  MoveOptions options;
  LineKeys keys;
  ASSERT_TRUE(ComputeLineKeys(lines, options, &keys));
  std::vector<GitBlock> blocks;
  EXPECT_TRUE(FindGitBlocks(lines, keys, GitMode::kZebra, options, &blocks));
  EXPECT_TRUE(blocks.empty());
  std::vector<Move> moves;
  EXPECT_TRUE(FindMoves(lines, options, &moves));
}

TEST(MovesBudget, RepeatedLinesWithLettersMakeOneBlock) {
  const std::vector<ChangedLine> lines = RepeatedStream("return value_of_something;", 3000);
  MoveOptions options;
  LineKeys keys;
  ASSERT_TRUE(ComputeLineKeys(lines, options, &keys));
  std::vector<GitBlock> blocks;
  ASSERT_TRUE(FindGitBlocks(lines, keys, GitMode::kZebra, options, &blocks));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].first, 0u);
  EXPECT_EQ(blocks[0].count, 3000u);
  EXPECT_EQ(blocks[0].otherFirst, 3000u);
}

TEST(MovesStop, AStoppedGuardStopsEveryPass) {
  const std::vector<ChangedLine> lines = RepeatedStream("return value_of_something;", 10);
  CallGuard guard(nullptr);
  guard.NoteOutOfMemory();
  MoveOptions options;
  options.guard = &guard;
  LineKeys keys;
  EXPECT_FALSE(ComputeLineKeys(lines, options, &keys));
  std::vector<Move> moves;
  EXPECT_FALSE(FindMoves(lines, options, &moves));
  EXPECT_EQ(guard.reason(), StopReason::kMemory);
}

}  // namespace
}  // namespace morvane::moves
