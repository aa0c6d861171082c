// Fuzz target of the file reader: fuzzed bytes written to a file (often repeated, or behind a
// long run of plain ASCII, so that they fall across the reader's raw blocks), read under a
// fuzzed translation, encoding and eofchar by the reader, which takes pure ASCII blocks raw,
// and compared with the lines of the file's whole text as one Tcl_ReadChars gives it. Both
// must give the same lines. The strict and replace profiles, which decode every block
// themselves, are read too: replace never fails, and where strict reads the file (no invalid
// byte), both give the lines of the lenient read.
// The reader calls Tcl through the stub table, as the library does; the harness, compiled on
// its own, calls Tcl directly and initialises the table through Morvane_Init.
#define USE_TCL_STUBS
#include "linediff/file_reader.h"
#include "lines/lines.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

Tcl_Interp* interp = nullptr;
std::string path;

const char* const kTranslations[] = {"auto", "lf", "cr", "crlf", "binary"};
const char* const kEncodings[] = {"utf-8", "iso8859-1", "shiftjis", "cp1252",
                                  "euc-jp", "unicode", "ascii", "koi8-r"};
const char* const kEofChars[] = {nullptr, "\x1a", "z"};

// Raw blocks of the reader are 2^18 bytes and Tcl's buffers 2^16: filler lengths near their
// multiples put the fuzzed bytes across the boundaries.
constexpr std::size_t kBoundary = 1 << 16;

// The lines of the file's text read at once with Tcl_ReadChars, its line ends untranslated,
// split where the translation ends a line.
std::vector<std::string> LinesByReadChars(const char* translation, const char* encoding,
                                          const char* eofChar) {
  Tcl_Channel channel = Tcl_OpenFileChannel(interp, path.c_str(), "r", 0);
  if (channel == nullptr) std::abort();
  Tcl_SetChannelOption(interp, channel, "-encoding", encoding);
  Tcl_SetChannelOption(interp, channel, "-translation", translation);
  if (eofChar != nullptr) Tcl_SetChannelOption(interp, channel, "-eofchar", eofChar);
  Tcl_SetChannelOption(interp, channel, "-translation", "lf");
  Tcl_Obj* text = Tcl_NewObj();
  Tcl_IncrRefCount(text);
  if (Tcl_ReadChars(channel, text, -1, 0) < 0) std::abort();
  Tcl_Close(interp, channel);
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(text, &length);
  const std::string all(bytes, static_cast<std::size_t>(length));
  Tcl_DecrRefCount(text);

  const std::string mode = translation;
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < all.size(); ++at) {
    const char c = all[at];
    const bool crlf = c == '\r' && at + 1 < all.size() && all[at + 1] == '\n';
    bool ends = false;
    std::size_t skip = 0;
    if (mode == "auto") {
      ends = c == '\n' || c == '\r';
      skip = crlf ? 1 : 0;
    } else if (mode == "lf" || mode == "binary") {
      ends = c == '\n';
    } else if (mode == "cr") {
      ends = c == '\r';
    } else {
      ends = crlf;
      skip = 1;
    }
    if (ends) {
      lines.push_back(line);
      line.clear();
      at += skip;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The lines of the reader; false when the read failed (only a strict read may).
bool LinesByReader(const char* translation, const char* encoding, const char* eofChar,
                   morvane::DecodeProfile profile, std::vector<std::string>* lines) {
  morvane::ReaderSettings settings;
  settings.profile = profile;
  settings.path = path.c_str();
  settings.translation = translation;
  settings.encoding = encoding;
  settings.eofChar = eofChar;
  morvane::FileLineReader reader;
  morvane::LineStore store;
  if (reader.Open(interp, settings) != TCL_OK) std::abort();
  for (;;) {
    uint32_t exactHash = 0;
    morvane::ReadStatus status = reader.Next(interp, &store, &exactHash);
    if (status == morvane::ReadStatus::kEnd) break;
    if (status == morvane::ReadStatus::kError && profile == morvane::DecodeProfile::kStrict) {
      return false;
    }
    if (status != morvane::ReadStatus::kLine) {
      std::fprintf(stderr, "read failed: %s\n", Tcl_GetStringResult(interp));
      std::abort();
    }
    std::size_t length = 0;
    const char* text = store.LastLine(&length);
    lines->emplace_back(text, length);
    if (exactHash != morvane::ExactHash(text, length)) {
      std::fprintf(stderr, "*** invariant broken: the reader's hash of line %zu is wrong\n",
                   lines->size());
      std::abort();
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  interp = fuzz::Setup("Morvane::diffFiles");
  char folder[] = "/tmp/morvane-fuzz-reader-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  path = std::string(folder) + "/input";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const char* translation = provider.PickValueInArray(kTranslations);
  const char* encoding = provider.PickValueInArray(kEncodings);
  const char* eofChar = provider.PickValueInArray(kEofChars);
  const int layout = provider.ConsumeIntegralInRange(0, 2);
  const std::size_t filler = provider.ConsumeIntegralInRange<std::size_t>(1, 8) * kBoundary +
                             provider.ConsumeIntegralInRange<std::size_t>(0, 16) - 8;
  const int repeats = provider.ConsumeIntegralInRange(1, 300);
  const std::string piece = provider.ConsumeRemainingBytesAsString();
  std::string content;
  if (layout == 1) {
    // Plain ASCII lines up to about a boundary, then the fuzzed bytes.
    while (content.size() < filler) content += content.size() % 5 == 0 ? "ab\r\n" : "line\n";
    content.resize(filler);
    content += piece;
  } else {
    for (int k = 0; k < (layout == 0 ? repeats : 1); ++k) content += piece;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);

  const std::vector<std::string> expected = LinesByReadChars(translation, encoding, eofChar);
  std::vector<std::string> got;
  LinesByReader(translation, encoding, eofChar, morvane::DecodeProfile::kLenient, &got);
  if (got != expected) {
    std::size_t k = 0;
    while (k < got.size() && k < expected.size() && got[k] == expected[k]) ++k;
    std::fprintf(stderr,
                 "*** invariant broken: reader and Tcl_ReadChars differ (%s, %s, eofchar %s, "
                 "%zu bytes): %zu and %zu lines, first difference at line %zu\n",
                 translation, encoding, eofChar == nullptr ? "none" : eofChar, content.size(),
                 got.size(), expected.size(), k + 1);
    std::abort();
  }
  // The checked profiles read an eofchar only as a byte, which diffFiles never sets.
  if (eofChar != nullptr) return 0;
  std::vector<std::string> strict;
  std::vector<std::string> replaced;
  const bool valid =
      LinesByReader(translation, encoding, nullptr, morvane::DecodeProfile::kStrict, &strict);
  LinesByReader(translation, encoding, nullptr, morvane::DecodeProfile::kReplace, &replaced);
  if (valid && (strict != expected || replaced != expected)) {
    std::fprintf(stderr,
                 "*** invariant broken: a file without invalid bytes reads otherwise under "
                 "the strict or replace profile (%s, %s, %zu bytes)\n",
                 translation, encoding, content.size());
    std::abort();
  }
  return 0;
}
