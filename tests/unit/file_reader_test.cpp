// The file reader of the line commands splits large blocks itself where the channel's
// translation allows it. These tests check that it yields exactly the lines of Tcl_GetsObj
// for every translation and several encodings, over files made to catch the hard cases:
// line ends at block and buffer boundaries, a CR at the end of the file, a last line without
// line end, NUL and bytes that are not valid in the encoding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linediff/file_reader.h"
#include "engine/tables.h"
#include "engine/class_index.h"
#include "linediff/line_tables.h"
#include "test_interp.h"

namespace morvane {
namespace {

std::string WriteTempFile(const std::string& bytes) {
  static int counter = 0;
  char folder[] = "/tmp/morvane-reader-XXXXXX";
  static std::string base = mkdtemp(folder);
  std::string path = base + "/file" + std::to_string(counter++);
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// Reads every line of path with the channel options given; blockReads false forces
// Tcl_GetsObj. Also checks that LineObject() holds the same text as text().
std::vector<std::string> ReadAllLines(const std::string& path, const char* translation,
                                      const char* encoding, bool blockReads, bool* usedBlocks) {
  Tcl_Interp* interp = TestInterp();
  ChannelOptions channels;
  channels.encoding.reset(Tcl_NewStringObj(encoding, -1));
  channels.translation.reset(Tcl_NewStringObj(translation, -1));
  ObjRef pathObj(Tcl_NewStringObj(path.c_str(), -1));
  FileLineReader reader;
  std::vector<std::string> lines;
  EXPECT_EQ(reader.Open(interp, pathObj.get(), channels, blockReads), TCL_OK)
      << Tcl_GetStringResult(interp);
  *usedBlocks = reader.blockReads();
  for (int k = 0;; ++k) {
    ReadStatus status = reader.Next(interp);
    EXPECT_NE(status, ReadStatus::kError) << Tcl_GetStringResult(interp);
    if (status != ReadStatus::kLine) break;
    lines.emplace_back(reader.text(), reader.length());
    // Every few lines, the line as a Tcl object must hold the same text.
    if (k % 7 == 0) {
      int length = 0;
      const char* text = Tcl_GetStringFromObj(reader.LineObject(), &length);
      EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), lines.back());
    }
  }
  return lines;
}

// The lines that a CR or CR LF line end makes of a file: its whole text, decoded but with its
// line ends untranslated, split at every lineEnd; a text ending in one has no empty last line.
std::vector<std::string> SplitDecodedText(const std::string& path, const char* encoding,
                                          const std::string& lineEnd) {
  Tcl_Interp* interp = TestInterp();
  Tcl_Channel channel = Tcl_OpenFileChannel(interp, path.c_str(), "r", 0);
  EXPECT_NE(channel, nullptr);
  Tcl_SetChannelOption(interp, channel, "-encoding", encoding);
  Tcl_SetChannelOption(interp, channel, "-translation", "lf");
  ObjRef text(Tcl_NewObj());
  Tcl_ReadChars(channel, text.get(), -1, 0);
  Tcl_Close(interp, channel);
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(text.get(), &length);
  std::string all(bytes, static_cast<std::size_t>(length));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = all.find(lineEnd, start)) != std::string::npos;
       start = at + lineEnd.size()) {
    lines.push_back(all.substr(start, at - start));
  }
  if (start < all.size()) lines.push_back(all.substr(start));
  return lines;
}

// Lines of many lengths with every kind of line end, so that line ends fall at every
// position relative to the reader's blocks and the channel's buffers.
std::string MixedContent() {
  static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n"};
  static const char* const kPieces[] = {"a", "\xc3\xa9", "\xe9", "",
                                        "\xe3\x81\x82", " ", "\x82\xa0", "z"};
  std::string bytes;
  unsigned seed = 12345;
  while (bytes.size() < 1800000) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = (seed >> 8) % 700;
    if ((seed >> 20) % 50 == 0) length += 300000;  // now and then a line longer than a block
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      unsigned piece = (seed >> 16) % 12;
      if (piece == 3) {
        bytes.push_back('\0');
      } else if (piece < 8) {
        bytes += kPieces[piece];
      } else {
        bytes.push_back(static_cast<char>('b' + piece));
      }
    }
    seed = seed * 1103515245u + 12345u;
    bytes += kEnds[(seed >> 12) % 5];
  }
  return bytes;
}

// Line ends placed on the boundaries of the reader's blocks (2^18 characters) and of the
// channel's buffers (2^16 bytes, 2^15 two-byte characters): a CR as the last character before
// a boundary and its LF, or another character, after it.
std::string BoundaryContent() {
  std::string bytes;
  for (std::size_t k = 1; k <= 20; ++k) {
    std::size_t boundary = k * 32768 - 1;  // index of the last character before a boundary
    while (bytes.size() < boundary) bytes.push_back(bytes.size() % 61 == 60 ? '\n' : 'x');
    bytes += k % 3 == 0 ? "\ry" : "\r\n";
  }
  return bytes;
}

const char* const kTranslations[] = {"auto", "lf", "cr", "crlf", "binary"};
const char* const kEncodings[] = {"utf-8", "iso8859-1", "shiftjis", "unicode"};

TEST(FileLineReader, BlockReadsGiveTheLinesOfGets) {
  std::vector<std::string> contents = {
      "",          "\n",           "a",      "a\r",           "a\r\n",
      "a\n\n",     "\r\n\r\n\n\r", "\r",     "x\ry\nz\r\nw",  "end\r\r",
      "no end\r\n\r", MixedContent(), BoundaryContent(),
  };
  for (const std::string& content : contents) {
    std::string path = WriteTempFile(content);
    for (const char* translation : kTranslations) {
      for (const char* encoding : kEncodings) {
        bool blocks = false;
        bool lineReads = true;
        std::vector<std::string> fromGets =
            ReadAllLines(path, translation, encoding, false, &lineReads);
        std::vector<std::string> fromBlocks =
            ReadAllLines(path, translation, encoding, true, &blocks);
        EXPECT_FALSE(lineReads);
        std::string mode = std::string(translation);
        EXPECT_TRUE(blocks) << mode;
        // Tcl 8.6.13's gets does not end a line at the CR LF of CR CR LF under "crlf", where
        // the channel's own translation (and so read) does; there the reader follows the
        // translation. Everywhere else the two must agree.
        const bool crlfAfterCr = content.find("\r\r\n") != std::string::npos;
        if (mode == "crlf") {
          EXPECT_TRUE(SplitDecodedText(path, encoding, "\r\n") == fromBlocks)
              << "encoding " << encoding << ", " << content.size() << " bytes";
        }
        if (mode == "crlf" && crlfAfterCr) continue;
        EXPECT_TRUE(fromGets == fromBlocks)
            << "translation " << translation << ", encoding " << encoding << ", "
            << content.size() << " bytes: " << fromGets.size() << " lines by gets, "
            << fromBlocks.size() << " by blocks";
      }
    }
    std::remove(path.c_str());
  }
}

TEST(FileLineReader, ReadsAgainAfterTheEnd) {
  std::string path = WriteTempFile("a\nb");
  Tcl_Interp* interp = TestInterp();
  ChannelOptions channels;
  ObjRef pathObj(Tcl_NewStringObj(path.c_str(), -1));
  FileLineReader reader;
  ASSERT_EQ(reader.Open(interp, pathObj.get(), channels), TCL_OK);
  EXPECT_EQ(reader.SkipTo(interp, 5), TCL_OK);
  EXPECT_EQ(reader.Next(interp), ReadStatus::kEnd);
  EXPECT_EQ(reader.Next(interp), ReadStatus::kEnd);
  EXPECT_EQ(reader.length(), 0u);
  std::remove(path.c_str());
}

TEST(MaxSideLines, TablesFitTclAllocAndNumbersFit32Bits) {
  // The E vector, 20 bytes an entry with entry 0 unused, is the widest table.
  EXPECT_EQ(MaxSideLines(1), UINT_MAX / 20 - 1);
  EXPECT_EQ(MaxSideLines(0), UINT_MAX / 20 - 1);
  EXPECT_TRUE(FitsTclAlloc(MaxSideLines(1) + 1, sizeof(ClassEntry)));
  // The last reported line number must stay within 32 bits.
  EXPECT_EQ(MaxSideLines(2147483000), 648u);
  EXPECT_EQ(MaxSideLines(INT32_MAX), 1u);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The class index must give exactly what FindLineClass gives, for hashes present and absent,
// with many equal hashes and with hashes that crowd the same slots.
TEST(ClassIndex, AgreesWithFindLineClass) {
  unsigned seed = 99;
  auto draw = [&seed](uint32_t limit) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % limit;
  };
  for (uint32_t m : {0u, 1u, 2u, 7u, 100u, 5000u}) {
    for (uint32_t spread : {1u, 3u, 1000u, 0xffffffu}) {
      std::vector<LineEntry> v(m + 1);
      for (uint32_t k = 1; k <= m; ++k) {
        // Multiples of 2^20 share their low bits, which a weak slot function would crowd.
        v[k] = {k, draw(spread) << (spread == 1000u ? 20 : 0), draw(50)};
      }
      SortLineEntries(v.data(), m);
      TclBlock<ClassEntry> e = TclBlock<ClassEntry>::Adopt(BuildClassTable(v.data(), m));
      ClassIndex index(e.get(), m);
      for (int probe = 0; probe < 3000; ++probe) {
        uint32_t h = probe % 2 == 0 && m > 0 ? v[1 + draw(m)].hash : draw(spread + 5);
        ASSERT_EQ(index.Find(h), FindLineClass(v.data(), e.get(), m, h)) << m << " " << h;
      }
    }
  }
}

}  // namespace
}  // namespace morvane
