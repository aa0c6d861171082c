// The lines of an input as formatDiff and formatMerge read them: split at every LF, keys
// folded, and each key's hash the one its bytes give, across the block edges of the scans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines/lines.h"
#include "output/output.h"
#include "package/call_guard.h"
#include "test_interp.h"

namespace morvane {
namespace {

// A line of length bytes (before its ending) of filler, with marks placed near its edges.
std::string Line(std::size_t length, const std::string& filler, const std::string& ending) {
  std::string line;
  while (line.size() < length) line += filler;
  line.resize(length);
  return line + ending;
}

// Texts whose lines end on and around the 16-byte steps, pass the 4,096 bytes a line is
// hashed in place within, and hold the bytes that make a key differ from its line.
std::vector<std::string> Texts() {
  const std::vector<std::size_t> lengths = {0, 1, 14, 15, 16, 17, 31, 32, 33, 4094, 4095, 4096,
                                            4097, 5000};
  const std::vector<std::string> fillers = {"a", "Ab \t", "x\x80y", std::string("p\0q", 3),
                                            "z  "};
  const std::vector<std::string> endings = {"\n", "\r\n"};
  std::vector<std::string> texts = {"", "\n", "\r", "\r\n", "a", std::string(8000, '\n'),
                                    std::string(16 * 255 + 3, '\n') + "tail"};
  for (const std::string& filler : fillers) {
    for (const std::string& ending : endings) {
      std::string text;
      for (std::size_t length : lengths) text += Line(length, filler, ending);
      texts.push_back(text);
      texts.push_back(text + Line(20, filler, ""));  // an incomplete last line
      texts.push_back(text.substr(0, text.size() - 1));
    }
  }
  return texts;
}

std::vector<KeyFolding> Foldings() {
  std::vector<KeyFolding> foldings(9);
  foldings[1].stripCr = true;
  foldings[2].crlf = true;
  foldings[3].ignoreCase = true;
  foldings[4].spaceChange = true;
  foldings[5].allSpace = true;
  foldings[6].trailingSpace = true;
  foldings[7].tabExpansion = true;
  foldings[8].crlf = foldings[8].stripCr = true;
  return foldings;
}

TEST(TextSides, LinesAndKeyHashesAgreeWithAPlainSplit) {
  ASSERT_NE(TestInterp(), nullptr);
  const std::vector<KeyFolding> foldings = Foldings();
  int textIndex = 0;
  for (const std::string& text : Texts()) {
    // The split by a byte walk: the offsets where lines start.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i == 0 || text[i - 1] == '\n') starts.push_back(i);
    }
    for (std::size_t f = 0; f < foldings.size(); ++f) {
      SCOPED_TRACE("text " + std::to_string(textIndex) + ", folding " + std::to_string(f));
      CallGuard guard(nullptr);
      TextSide side;
      bool tooLong = true;
      ASSERT_TRUE(ReadTextSide(text.data(), text.size(), foldings[f], true, &guard, &side,
                               &tooLong));
      EXPECT_FALSE(tooLong);
      ASSERT_EQ(side.count, starts.size());
      EXPECT_EQ(side.incomplete, !text.empty() && text.back() != '\n');
      for (uint32_t k = 0; k < side.count; ++k) {
        ASSERT_EQ(side.LineOffset(k), starts[k]) << "line " << k;
        std::size_t end = text.find('\n', starts[k]);
        if (end == std::string::npos) end = text.size();
        if (foldings[f].stripCr && end < text.size() && end > starts[k] && text[end - 1] == '\r') {
          --end;
        }
        ASSERT_EQ(side.LineLength(k), end - starts[k]) << "line " << k;
        ASSERT_EQ(side.keyHash[k], ExactHash(side.Key(k), side.KeyLength(k))) << "line " << k;
      }
      // Without keys the lines are the same.
      TextSide plain;
      ASSERT_TRUE(ReadTextSide(text.data(), text.size(), foldings[f], false, &guard, &plain,
                               &tooLong));
      ASSERT_EQ(plain.count, side.count);
      for (uint32_t k = 0; k <= side.count; ++k) EXPECT_EQ(plain.start[k], side.start[k]);
    }
    ++textIndex;
  }
}

}  // namespace
}  // namespace morvane
