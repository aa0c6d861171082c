// The file reader of the line commands splits large blocks itself where the channel's
// translation allows it. These tests check that it yields exactly the lines of Tcl_GetsObj
// for every translation and several encodings, over files made to catch the hard cases:
// line ends at block and buffer boundaries, a CR at the end of the file, a last line without
// line end, NUL and bytes that are not valid in the encoding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linediff/file_reader.h"
#include "engine/tables.h"
#include "engine/class_index.h"
#include "linediff/line_tables.h"
#include "lines/lines.h"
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

// Reads every line of path with the channel options given and the read mode; checks that the
// store gives every line alike by number, through a cursor and as the last line read, and
// that the exactHash the reader gives with a line is HashText's (asked for on most lines).
std::vector<std::string> ReadAllLines(const std::string& path, const char* translation,
                                      const char* encoding, ReadMode mode,
                                      uint64_t* rawBytes = nullptr,
                                      const char* eofChar = nullptr) {
  Tcl_Interp* interp = TestInterp();
  ReaderSettings settings;
  settings.path = path.c_str();
  settings.encoding = encoding;
  settings.translation = translation;
  settings.eofChar = eofChar;
  settings.mode = mode;
  FileLineReader reader;
  LineStore store;
  std::vector<std::string> lines;
  EXPECT_EQ(reader.Open(interp, settings), TCL_OK) << Tcl_GetStringResult(interp);
  if (mode == ReadMode::kFast) {
    // As diffFiles does: one text block sized for the file, which decoding may outgrow.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) {
      store.ExpectBytes(static_cast<uint64_t>(std::ftell(file)));
    }
    if (file != nullptr) std::fclose(file);
  }
  for (;;) {
    const bool hashed = lines.size() % 7 != 3;
    uint32_t exactHash = 0;
    ReadStatus status = reader.Next(interp, &store, hashed ? &exactHash : nullptr);
    EXPECT_TRUE(status == ReadStatus::kLine || status == ReadStatus::kEnd)
        << Tcl_GetStringResult(interp);
    if (status != ReadStatus::kLine) break;
    std::size_t length = 0;
    const char* text = store.LastLine(&length);
    EXPECT_EQ(text[length], '\0');
    lines.emplace_back(text, length);
    if (hashed) {
      uint32_t hash = 0;
      uint32_t expected = 0;
      HashText(text, length, 0, &hash, &expected);
      EXPECT_EQ(exactHash, expected) << "line " << lines.size();
    }
  }
  if (rawBytes != nullptr) *rawBytes = reader.rawBytes();
  EXPECT_EQ(store.count(), lines.size());
  LineStore::Cursor cursor(store);
  for (uint32_t k = 1; k <= store.count(); k += 1 + k % 3) {
    std::size_t length = 0;
    const char* text = cursor.Line(k, &length);
    EXPECT_EQ(std::string(text, length), lines[k - 1]) << "line " << k;
    text = store.Line(k, &length);
    EXPECT_EQ(std::string(text, length), lines[k - 1]) << "line " << k;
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
  // Invalid input decodes as the reader decodes it on either major.
  if (kChannelProfile != nullptr) Tcl_SetChannelOption(interp, channel, "-profile", kChannelProfile);
  ObjRef text(Tcl_NewObj());
  Tcl_ReadChars(channel, text.get(), -1, 0);
  Tcl_Close(interp, channel);
  Tcl_Size length = 0;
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

// Mostly ASCII text, with now and then a non-ASCII character, a NUL or an invalid byte, so
// that raw blocks and converted ones alternate; every kind of line end; lines across the raw
// blocks (2^18 bytes) and a multi-byte character or a CR LF split at their boundaries.
std::string MostlyAsciiContent(unsigned seed) {
  static const char* const kRare[] = {"\xc3\xa9", "\0", "\xe9", "\xe3\x81\x82", "\xf0\x9f\x98\x80",
                                      "\xc3", "\x82"};
  static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n"};
  std::string bytes;
  while (bytes.size() < 1200000) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = (seed >> 8) % 90;
    for (std::size_t k = 0; k < length; ++k) bytes.push_back(static_cast<char>('a' + k % 26));
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 10) % 40 == 0) bytes += kRare[(seed >> 16) % 7];
    seed = seed * 1103515245u + 12345u;
    bytes += kEnds[(seed >> 12) % 4];
    // A split at the next raw block boundary: a multi-byte character or a CR LF across it.
    std::size_t boundary = (bytes.size() / 262144 + 1) * 262144;
    if (boundary - bytes.size() < 100 && (seed >> 20) % 2 == 0) {
      while (bytes.size() + 1 < boundary) bytes.push_back('x');
      bytes += (seed >> 22) % 2 == 0 ? "\xc3\xa9" : "\r\n";
    }
  }
  return bytes;
}

// Pure ASCII for more than two raw blocks, CR LF split at a raw block boundary, then a
// character that Tcl converts, then ASCII again.
std::string LateImpurity() {
  std::string bytes;
  while (bytes.size() < 600000) bytes += bytes.size() % 3 == 0 ? "abc\r\n" : "defgh\n";
  bytes.resize(2 * 262144 - 1);
  bytes += "\r\nx\xc3\xa9y\n";
  for (int k = 0; k < 20000; ++k) bytes += "plain line\r";
  return bytes;
}

const char* const kTranslations[] = {"auto", "lf", "cr", "crlf", "binary"};
const char* const kEncodings[] = {"utf-8", "iso8859-1", "shiftjis", "unicode"};

// All three read modes must give the lines of Tcl_GetsObj.
TEST(FileLineReader, BlockAndRawReadsGiveTheLinesOfGets) {
  // Tcl 8.6.13's gets repeats the character after an incomplete multi-byte sequence that
  // ends a line (a lone lead byte before a newline), where read does not; the reader follows
  // read, so the contents that hold such sequences are compared with read alone.
  const std::size_t withIncompleteSequences = 16;
  std::vector<std::string> contents = {
      "",          "\n",           "a",      "a\r",           "a\r\n",
      "a\n\n",     "\r\n\r\n\n\r", "\r",     "x\ry\nz\r\nw",  "end\r\r",
      "no end\r\n\r", "nul\0\n\0", "\xc3", "a\n\xc3\xa9\nb\n\xe3\x81\n",
      MixedContent(), BoundaryContent(), MostlyAsciiContent(7), MostlyAsciiContent(8),
      std::string(MostlyAsciiContent(9)).replace(0, 0, LateImpurity()),
  };
  for (std::size_t index = 0; index < contents.size(); ++index) {
    const std::string& content = contents[index];
    std::string path = WriteTempFile(content);
    // Raw reads take everything before the line of the first byte Tcl's conversion changes.
    const auto rare = std::find_if(content.begin(), content.end(), [](char byte) {
      return byte == '\0' || static_cast<unsigned char>(byte) >= 0x80;
    });
    const std::size_t lineEnd = content.find_last_of("\r\n", rare - content.begin());
    const uint64_t rawAtLeast =
        lineEnd == std::string::npos || lineEnd == 0 || rare == content.begin() ? 0 : lineEnd - 1;
    for (const char* translation : kTranslations) {
      for (const char* encoding : kEncodings) {
        std::vector<std::string> fromGets = ReadAllLines(path, translation, encoding,
                                                         ReadMode::kLines);
        std::vector<std::string> fromBlocks = ReadAllLines(path, translation, encoding,
                                                           ReadMode::kDecoded);
        uint64_t rawBytes = 0;
        std::vector<std::string> fromRaw = ReadAllLines(path, translation, encoding,
                                                        ReadMode::kFast, &rawBytes);
        std::string mode = std::string(translation);
        const std::string where = "translation " + mode + ", encoding " + encoding + ", " +
                                  std::to_string(content.size()) + " bytes";
        EXPECT_TRUE(fromBlocks == fromRaw) << where << ": " << fromBlocks.size()
                                           << " lines by blocks, " << fromRaw.size()
                                           << " by raw reads";
        // The raw path is taken for ASCII-compatible encodings only.
        const bool asciiCompatible = std::string(encoding) != "unicode" || mode == "binary";
        // In UTF-8 and single-byte encodings only the lines that hold a changed byte are
        // converted, and raw reads go on after them.
        const bool stateless = std::string(encoding) == "utf-8" ||
                               std::string(encoding) == "iso8859-1" || mode == "binary";
        if (stateless && index >= withIncompleteSequences) {
          EXPECT_GT(rawBytes, content.size() * 9 / 10) << where;
        }
        if (asciiCompatible) {
          EXPECT_GE(rawBytes, rawAtLeast) << where;
        } else {
          EXPECT_EQ(rawBytes, 0u) << where;
        }
        // Tcl 8.6.13's gets does not end a line at the CR LF of CR CR LF under "crlf", where
        // the channel's own translation (and so read) does; there the reader follows the
        // translation. Everywhere else the two must agree.
        const bool crlfAfterCr = content.find("\r\r\n") != std::string::npos;
        if (mode == "crlf") {
          EXPECT_TRUE(SplitDecodedText(path, encoding, "\r\n") == fromBlocks) << where;
        }
        if ((mode == "crlf" && crlfAfterCr) || index >= withIncompleteSequences) continue;
        EXPECT_TRUE(fromGets == fromBlocks) << where << ": " << fromGets.size()
                                            << " lines by gets, " << fromBlocks.size()
                                            << " by blocks";
      }
    }
    std::remove(path.c_str());
  }
}

// An eofchar ends the input wherever it stands, in a raw block or a converted one.
TEST(FileLineReader, EofCharEndsTheInputInEveryMode) {
  std::string ascii(300000, 'a');
  for (std::size_t k = 70; k < ascii.size(); k += 71) ascii[k] = '\n';
  std::vector<std::string> contents = {"ab\ncd\x1a\nef\n", ascii + "\x1a" + ascii,
                                       ascii + "\xc3\xa9\x1a" + ascii,
                                       "\xc3\xa9" + ascii + "x\x1a"};
  for (const std::string& content : contents) {
    std::string path = WriteTempFile(content);
    for (const char* encoding : {"utf-8", "iso8859-1"}) {
      std::vector<std::string> fromGets =
          ReadAllLines(path, "auto", encoding, ReadMode::kLines, nullptr, "\x1a");
      std::vector<std::string> fromRaw =
          ReadAllLines(path, "auto", encoding, ReadMode::kFast, nullptr, "\x1a");
      EXPECT_TRUE(fromGets == fromRaw) << encoding << " " << content.size() << ": "
                                       << fromGets.size() << " and " << fromRaw.size();
      EXPECT_LT(fromRaw.size(), 5000u);
    }
    std::remove(path.c_str());
  }
}

TEST(FileLineReader, ReadsAgainAfterTheEnd) {
  std::string path = WriteTempFile("a\nb");
  Tcl_Interp* interp = TestInterp();
  ReaderSettings settings;
  settings.path = path.c_str();
  FileLineReader reader;
  LineStore store;
  ASSERT_EQ(reader.Open(interp, settings), TCL_OK);
  EXPECT_EQ(reader.SkipTo(interp, &store, 5), ReadStatus::kEnd);
  EXPECT_EQ(reader.Next(interp, &store), ReadStatus::kEnd);
  EXPECT_EQ(reader.Next(interp, &store), ReadStatus::kEnd);
  EXPECT_EQ(store.count(), 0u);
  std::remove(path.c_str());
}

// Lines longer than a chunk, empty lines and dropped lines keep every line where it was,
// whatever size the store was told to expect: none, less than the text (which then goes on
// in further chunks), about the text, or more.
TEST(LineStore, LongLinesAndDroppedLines) {
  for (uint64_t expect : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{40002000},
                          uint64_t{1} << 33}) {
    LineStore store;
    if (expect != 0) store.ExpectBytes(expect);
    std::vector<std::string> expected;
    bool tooLong = false;
    for (int k = 0; k < 400; ++k) {
      std::string line(k % 50 == 0 ? 5000000 + k : k % 7, static_cast<char>('a' + k % 26));
      std::size_t half = line.size() / 2;
      ASSERT_TRUE(store.AppendToLine(line.data(), half, &tooLong));
      ASSERT_TRUE(store.AppendToLine(line.data() + half, line.size() - half, &tooLong));
      ASSERT_TRUE(store.EndLine());
      if (k % 9 == 4) {
        store.DropLastLine();
      } else {
        expected.push_back(line);
      }
    }
    ASSERT_EQ(store.count(), expected.size()) << expect;
    LineStore::Cursor cursor(store);
    for (uint32_t k = 1; k <= store.count(); ++k) {
      std::size_t length = 0;
      const char* text = cursor.Line(k, &length);
      ASSERT_EQ(length, expected[k - 1].size()) << k << " expecting " << expect;
      ASSERT_EQ(std::string(text, length), expected[k - 1]) << k << " expecting " << expect;
      text = store.Line(k, &length);
      ASSERT_EQ(std::string(text, length), expected[k - 1]) << k << " expecting " << expect;
    }
  }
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

// Whether bytes are exactly one well-formed UTF-8 sequence, by decoding the code point: the
// length its lead byte gives, continuation bytes only, the shortest form, no surrogate, at
// most U+10FFFF.
bool IsOneSequence(const std::string& bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t size = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
  if (size == 0 || size != bytes.size()) return false;
  uint32_t code = size == 1 ? lead : lead & (0x7F >> size);
  for (std::size_t k = 1; k < size; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if (next >> 6 != 2) return false;
    code = code << 6 | (next & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  return code >= least[size] && (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF;
}

TEST(ValidUtf8Prefix, AgreesWithDecodingOnEveryShortSequence) {
  const unsigned char probes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  std::vector<std::string> sequences;
  for (int a = 0; a < 256; ++a) {
    sequences.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
      if (a < 0xE0) continue;
      for (unsigned char c : probes) {
        sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        if (a < 0xF0) continue;
        for (int d : {0x80, 0xBF, 0xC0}) {
          sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                               static_cast<char>(d)});
        }
      }
    }
  }
  for (const std::string& bytes : sequences) {
    bool incomplete = false;
    const std::size_t valid = ValidUtf8Prefix(bytes.data(), bytes.size(), &incomplete);
    // The longest prefix made of whole sequences, and whether the rest starts one cut off.
    std::size_t want = 0;
    while (want < bytes.size()) {
      std::size_t size = 1;
      while (size <= 4 && want + size <= bytes.size() && !IsOneSequence(bytes.substr(want, size))) {
        ++size;
      }
      if (size > 4 || want + size > bytes.size()) break;
      want += size;
    }
    // Whether the rest is the start of a sequence: only a second byte has a narrower range
    // than 80..BF, so one byte of each value then 80s tries every way to complete it.
    bool cut = false;
    const std::string rest = bytes.substr(want);
    for (std::size_t extra = 1; !rest.empty() && rest.size() + extra <= 4 && !cut; ++extra) {
      for (int c = 0x80; c <= 0xBF && !cut; ++c) {
        cut = IsOneSequence(rest + static_cast<char>(c) + std::string(extra - 1, '\x80'));
      }
    }
    EXPECT_EQ(valid, want) << testing::PrintToString(bytes);
    EXPECT_EQ(incomplete, cut) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace morvane
