// Reading the lines of a file through a Tcl channel into a LineStore: pure ASCII blocks
// straight from the device where the encoding leaves them unchanged, every other block through
// Tcl's own conversion, and lines ended by the reader as the asked translation ends them.
#include "linediff/file_reader.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "lines/lines.h"

namespace morvane {

namespace {

// Characters pulled by one Tcl_ReadChars, and bytes by one raw read. Measured on
// 1,000,000-line files: below 64K the per-call cost shows, above 256K nothing more is gained
// and the block stops fitting the cache.
constexpr int kBlockChars = 1 << 18;
constexpr std::size_t kRawBlock = 1 << 18;

// How long one wait for a watched device's bytes lasts before the stop is asked again: a time
// limit or a cancel ends a read from a silent writer within this time, at 20 wake-ups a second.
constexpr int kWaitMilliseconds = 50;

// Bytes of the channel's own buffers; larger than Tcl's 4K default so that each system
// read brings more.
constexpr int kChannelBufferSize = 1 << 16;

// The room asked for (HasRoomFor) before each call into Tcl's reading, whose channel buffers
// and decoded text come from allocators that end the process when memory runs out: a block
// of kBlockChars characters decoded (at most 3 bytes each, twice while its object grows), and
// a few channel buffers.
constexpr std::size_t kReadRoomBytes = 2 * 3 * kBlockChars + 8 * kChannelBufferSize;

// Text chunks of a LineStore start at 64 KB and double up to 4 MB: a small file takes little,
// a large one few allocations (a 40 MB file takes 15 chunks).
constexpr std::size_t kFirstChunkBytes = 1 << 16;
constexpr std::size_t kLargestChunkBytes = 1 << 22;
// The first chunk of a store told the size of its file holds that many bytes and a little
// more, up to this size (a chunk's offsets are 32-bit).
constexpr uint64_t kLargestExpectedBytes = uint64_t{1} << 31;
constexpr std::size_t kExpectedSlackBytes = 4096;

// The longest line a Tcl value can hold.
constexpr std::size_t kMaxLineBytes = INT_MAX - 1;

constexpr uint64_t kLowBytes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Index of the first byte in [0, length) that is NUL, not ASCII, or eofByte (-1: none), or
// length when there is none. Such bytes are the ones Tcl's conversion may change: a NUL
// becomes two bytes in Tcl's strings, a byte above 0x7f depends on the encoding, an eofchar
// ends the input.
std::size_t FirstImpureByte(const char* bytes, std::size_t length, int eofByte) {
  std::size_t at = 0;
  // Eight bytes at a time: a byte that is 0 or has its top bit set shows in the top bits of
  // (word - 0x01...) | word; a hit is then found byte by byte.
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    if (((word - kLowBytes) | word) & kHighBits) break;
  }
  for (; at < length; ++at) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0 || byte >= 0x80) break;
  }
  if (eofByte >= 0) {
    const void* eof = std::memchr(bytes, eofByte, at);
    if (eof != nullptr) at = static_cast<std::size_t>(static_cast<const char*>(eof) - bytes);
  }
  return at;
}

// Position after the last newline or CR in [from, to), or 0 when there is none.
std::size_t AfterLastLineEnd(const char* bytes, std::size_t from, std::size_t to) {
  for (std::size_t at = to; at > from; --at) {
    if (bytes[at - 1] == '\n' || bytes[at - 1] == '\r') return at;
  }
  return 0;
}

}  // namespace

// ---- LineStore ----

LineStore::~LineStore() {
  for (uint32_t c = 0; c < chunkCount_; ++c) {
    FreeLargeBlock(chunks_[c].data, chunks_[c].room, chunks_[c].mapped);
  }
}

void LineStore::ExpectBytes(uint64_t bytes) {
  // Each line end becomes the NUL after the line, and a last line without one gains a NUL;
  // text that decoding makes longer goes on in further chunks.
  // A size of 0 says nothing (a pipe, a FIFO, a device): the chunks grow as usual.
  if (chunkCount_ == 0 && bytes != 0 && bytes < kLargestExpectedBytes) {
    firstChunkBytes_ = static_cast<std::size_t>(bytes) + kExpectedSlackBytes;
  }
}

bool LineStore::NewChunk(std::size_t needed) {
  const std::size_t open = openLength();
  std::size_t room = chunkCount_ == 0 ? kFirstChunkBytes
                                      : std::min<std::size_t>(kLargestChunkBytes,
                                                              std::size_t{openChunk_->room} * 2);
  // A long line grows by doubling, so that it is moved a few times, not once per block.
  room = std::max({room, needed, open * 2});
  if (room > UINT_MAX) room = needed;
  bool mapped = false;
  char* data = nullptr;
  if (chunkCount_ == 0 && firstChunkBytes_ >= needed) {
    // Without memory for the expected size, the chunks grow as usual.
    data = static_cast<char*>(AttemptLargeAlloc(firstChunkBytes_, &mapped));
    if (data != nullptr) room = firstChunkBytes_;
  }
  if (data == nullptr) data = static_cast<char*>(AttemptLargeAlloc(room, &mapped));
  if (data == nullptr) return false;
  const char* openText = openChunk_ == nullptr ? nullptr : openChunk_->data + openStart_;
  if (open != 0) std::memcpy(data, openText, open);
  if (openChunk_ != nullptr && openStart_ == 0) {
    // The last chunk held only the open line: it is replaced, not kept empty.
    FreeLargeBlock(openChunk_->data, openChunk_->room, openChunk_->mapped);
    *openChunk_ = Chunk{data, static_cast<uint32_t>(open), static_cast<uint32_t>(room),
                        count_ + 1, mapped};
    return true;
  }
  if (chunkCount_ == chunkRoom_) {
    uint32_t grown = chunkRoom_ < 8 ? 8 : chunkRoom_ * 2;
    if (!chunks_.TryResize(grown)) {
      FreeLargeBlock(data, room, mapped);
      return false;
    }
    chunkRoom_ = grown;
  }
  if (chunkCount_ != 0) chunks_[chunkCount_ - 1].used = openStart_;
  chunks_[chunkCount_] = Chunk{data, static_cast<uint32_t>(open), static_cast<uint32_t>(room),
                               count_ + 1, mapped};
  openChunk_ = &chunks_[chunkCount_++];
  openStart_ = 0;
  return true;
}

bool LineStore::AppendToLine(const char* bytes, std::size_t length, bool* tooLong) {
  const std::size_t open = openLength();
  if (length > kMaxLineBytes - open) {
    *tooLong = true;
    return false;
  }
  if (openChunk_ == nullptr || openChunk_->room - openChunk_->used < length + 1) {
    if (!NewChunk(open + length + 1)) return false;
  }
  std::memcpy(openChunk_->data + openChunk_->used, bytes, length);
  openChunk_->used += static_cast<uint32_t>(length);
  return true;
}

bool LineStore::EndLine() {
  if (openChunk_ == nullptr || openChunk_->room == openChunk_->used) {
    if (!NewChunk(openLength() + 1)) return false;
  }
  if (count_ + 1 >= startsRoom_) {
    if (count_ == UINT32_MAX - 1) return false;
    uint64_t grown = startsRoom_ < 1024 ? 1024 : uint64_t{startsRoom_} * 3 / 2;
    grown = std::min<uint64_t>(grown, UINT32_MAX);
    if (!starts_.TryResize(grown)) return false;
    startsRoom_ = static_cast<uint32_t>(grown);
  }
  openChunk_->data[openChunk_->used++] = '\0';
  starts_[++count_] = openStart_;
  openStart_ = openChunk_->used;
  return true;
}

void LineStore::DropLastLine() {
  if (count_ == 0) return;
  openStart_ = starts_[count_--];
  openChunk_->used = openStart_;
}

const char* LineStore::LineIn(uint32_t chunk, uint32_t k, std::size_t* length) const {
  const Chunk& c = chunks_[chunk];
  uint32_t start = starts_[k];
  uint32_t end;
  if (k < count_ && (chunk + 1 == chunkCount_ || chunks_[chunk + 1].firstLine > k + 1)) {
    end = starts_[k + 1];
  } else if (chunk + 1 == chunkCount_) {
    end = openStart_;
  } else {
    end = c.used;
  }
  *length = end - start - 1;
  return c.data + start;
}

const char* LineStore::Line(uint32_t k, std::size_t* length) const {
  // The last chunk whose first line is at or before k.
  uint32_t low = 0;
  uint32_t high = chunkCount_;
  while (high - low > 1) {
    uint32_t middle = low + (high - low) / 2;
    if (chunks_[middle].firstLine <= k) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return LineIn(low, k, length);
}

const char* LineStore::LastLine(std::size_t* length) const {
  return LineIn(chunkCount_ - 1, count_, length);
}

const char* LineStore::Cursor::Line(uint32_t k, std::size_t* length) {
  while (chunk_ + 1 < store_.chunkCount_ && store_.chunks_[chunk_ + 1].firstLine <= k) ++chunk_;
  return store_.LineIn(chunk_, k, length);
}

std::size_t LineStore::bytesHeld() const {
  std::size_t bytes = std::size_t{startsRoom_} * sizeof(uint32_t);
  for (uint32_t c = 0; c < chunkCount_; ++c) bytes += chunks_[c].room;
  return bytes;
}

// ---- FileLineReader ----

FileLineReader::~FileLineReader() { Close(); }

void FileLineReader::Close() {
  // The device may be shared with another channel of the process (a /dev/fd/N that duplicates
  // a descriptor): it is handed back blocking, as it was found.
  if (channel_ != nullptr && waitFd_ >= 0) {
    Tcl_SetChannelOption(nullptr, channel_, "-blocking", "1");
  }
  waitFd_ = -1;
  if (channel_ != nullptr) Tcl_Close(nullptr, std::exchange(channel_, nullptr));
  if (encoding_ != nullptr) Tcl_FreeEncoding(std::exchange(encoding_, nullptr));
}

int FileLineReader::Open(Tcl_Interp* interp, const ReaderSettings& settings) {
  mode_ = settings.mode;
  stop_ = settings.stop;
  path_.reset(Tcl_NewStringObj(settings.path, -1));
  channel_ = Tcl_FSOpenFileChannel(interp, path_.get(), "r", 0);
  if (channel_ == nullptr) return TCL_ERROR;
  const char* const options[][2] = {{"-encoding", ChannelEncoding(settings.encoding)},
                                    {"-translation", settings.translation},
                                    {"-eofchar", settings.eofChar},
                                    {"-profile", kChannelProfile}};
  for (const auto& option : options) {
    if (option[1] != nullptr &&
        Tcl_SetChannelOption(interp, channel_, option[0], option[1]) != TCL_OK) {
      Close();
      return TCL_ERROR;
    }
  }
  Tcl_SetChannelBufferSize(channel_, kChannelBufferSize);
  WatchDevice();
  block_.reset(Tcl_NewObj());
  profile_ = settings.profile;
  const bool checked = profile_ != DecodeProfile::kLenient;
  if (mode_ == ReadMode::kLines && !checked) return TCL_OK;

  // The channel passes every line end through untranslated and the reader ends the lines.
  Tcl_DString value;
  Tcl_DStringInit(&value);
  bool known = Tcl_GetChannelOption(nullptr, channel_, "-translation", &value) == TCL_OK;
  const std::string_view translation = Tcl_DStringValue(&value);
  if (translation == "auto") {
    lineEnd_ = LineEnd::kAuto;
  } else if (translation == "lf" || translation == "binary") {
    lineEnd_ = LineEnd::kNewline;
  } else if (translation == "cr") {
    lineEnd_ = LineEnd::kCr;
  } else if (translation == "crlf") {
    lineEnd_ = LineEnd::kCrLf;
  } else {
    known = false;
  }
  Tcl_DStringFree(&value);
  if (!known || Tcl_SetChannelOption(nullptr, channel_, "-translation", "lf") != TCL_OK) {
    if (checked) {
      // Every translation a channel takes is known: this is no read to go on with leniently.
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("cannot check the encoding of \"%s\"",
                                             settings.path));
      Close();
      return TCL_ERROR;
    }
    mode_ = ReadMode::kLines;  // a translation the reader does not know: Tcl ends the lines
    return TCL_OK;
  }
  if (checked) {
    if (!UseCheckedDecoding()) {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("cannot check the encoding of \"%s\"",
                                             settings.path));
      Close();
      return TCL_ERROR;
    }
    return TCL_OK;
  }
  if (mode_ == ReadMode::kFast) SetRawUse();
  return TCL_OK;
}

// Takes the channel's eofchar as eofByte_ when it is ASCII; false when it is a character
// beyond ASCII, which only Tcl's own conversion can find.
bool FileLineReader::TakeEofByte() {
  Tcl_DString value;
  Tcl_DStringInit(&value);
  bool ascii = true;
  if (Tcl_GetChannelOption(nullptr, channel_, "-eofchar", &value) == TCL_OK) {
    // A read-only channel reports one list element: {} for none, else the character.
    const std::string_view eof = Tcl_DStringValue(&value);
    if (eof.size() == 1 && static_cast<unsigned char>(eof[0]) < 0x80) {
      eofByte_ = static_cast<unsigned char>(eof[0]);
    } else if (!eof.empty() && eof != "{}") {
      ascii = false;
    }
  }
  Tcl_DStringFree(&value);
  return ascii;
}

// Takes the channel's encoding (a binary channel's as iso8859-1 decodes it) and its eofchar for
// the reader's own decoding, and the raw block. False when either cannot be had.
bool FileLineReader::UseCheckedDecoding() {
  mode_ = ReadMode::kDecoded;
  TakeEofByte();  // here an eofchar counts only as an ASCII byte
  Tcl_DString value;
  Tcl_DStringInit(&value);
  bool ready = Tcl_GetChannelOption(nullptr, channel_, "-encoding", &value) == TCL_OK;
  if (ready) {
    const std::string_view name = Tcl_DStringValue(&value);
    checkUtf8_ = name == "utf-8";
    encoding_ =
        Tcl_GetEncoding(nullptr, name == "binary" ? "iso8859-1" : Tcl_DStringValue(&value));
    ready = encoding_ != nullptr && rawBuffer_.TryResize(kRawBlock);
  }
  Tcl_DStringFree(&value);
  checked_ = ready;
  return ready;
}

void FileLineReader::WatchDevice() {
  const Tcl_ChannelType* type = Tcl_GetChannelType(channel_);
  ClientData handle = nullptr;
  // Only Tcl's own file channels have a descriptor for a handle.
  if (type == nullptr || std::strcmp(type->typeName, "file") != 0 ||
      Tcl_GetChannelHandle(channel_, TCL_READABLE, &handle) != TCL_OK) {
    return;
  }
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
  struct stat info;
  // Plain files, folders and disks never keep a read waiting.
  if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ||
      S_ISBLK(info.st_mode)) {
    return;
  }
  if (Tcl_SetChannelOption(nullptr, channel_, "-blocking", "0") == TCL_OK) waitFd_ = fd;
}

bool FileLineReader::WaitForInput() {
  for (;;) {
    if (stop_.StopNow()) return false;
    pollfd ready{waitFd_, POLLIN, 0};
    // Bytes, the writer's end, an error or a signal: the next read tells which.
    if (poll(&ready, 1, kWaitMilliseconds) != 0) return true;
  }
}

// Decides whether raw blocks can be taken for the channel's encoding: every ASCII byte other
// than NUL must decode to itself. UTF-8 and the encodings whose every byte is one character
// keep no state between characters, so raw reads may start again where Tcl's queue runs dry.
void FileLineReader::SetRawUse() {
  rawUse_ = RawUse::kNone;
  if (!TakeEofByte()) return;  // an eofchar beyond ASCII: Tcl converts everything
  Tcl_DString value;
  Tcl_DStringInit(&value);
  if (Tcl_GetChannelOption(nullptr, channel_, "-encoding", &value) != TCL_OK) {
    Tcl_DStringFree(&value);
    return;
  }
  const std::string_view name = Tcl_DStringValue(&value);
  if (name != "identity" && name.substr(0, 7) != "iso2022") {
    // A binary channel's characters are its bytes, as iso8859-1 decodes them.
    Tcl_Encoding encoding =
        Tcl_GetEncoding(nullptr, name == "binary" ? "iso8859-1" : Tcl_DStringValue(&value));
    if (encoding != nullptr) {
      bool asciiSafe = true;
      bool singleByte = true;
      for (int code = 1; code < 0x100; ++code) {
        char byte = static_cast<char>(code);
        char decoded[16];
        int read = 0;
        int wrote = 0;
        int chars = 0;
        int flags =
            TCL_ENCODING_START | (code < 0x80 ? TCL_ENCODING_END : 0) | kDecodeProfileFlags;
        int status = Tcl_ExternalToUtf(nullptr, encoding, &byte, 1, flags, nullptr, decoded,
                                       sizeof decoded, &read, &wrote, &chars);
        if (code < 0x80) {
          asciiSafe = asciiSafe && status == TCL_OK && read == 1 && wrote == 1 &&
                      decoded[0] == byte;
        } else {
          singleByte = singleByte && status == TCL_OK && read == 1 && chars == 1;
        }
      }
      if (asciiSafe) {
        rawUse_ = name == "utf-8" || singleByte ? RawUse::kStateless : RawUse::kOneWay;
      }
      if (rawUse_ == RawUse::kStateless) {
        encoding_ = encoding;
      } else {
        Tcl_FreeEncoding(encoding);
      }
    }
  }
  Tcl_DStringFree(&value);
  raw_ = rawUse_ != RawUse::kNone;
  // Without room for the raw block, Tcl converts everything.
  if (raw_ && !rawBuffer_.TryResize(kRawBlock)) {
    raw_ = false;
    rawUse_ = RawUse::kNone;
  }
}

ReadStatus FileLineReader::SkipTo(Tcl_Interp* interp, LineStore* store, int64_t firstLine) {
  for (int64_t line = 1; line < firstLine; ++line) {
    ReadStatus status = Next(interp, store);
    if (status != ReadStatus::kLine) return status;
    store->DropLastLine();
  }
  return ReadStatus::kEnd;
}

ReadStatus FileLineReader::EndLine(Tcl_Interp* /*interp*/, LineStore* store) {
  return store->EndLine() ? ReadStatus::kLine : ReadStatus::kNoMemory;
}

ReadStatus FileLineReader::Append(Tcl_Interp* interp, LineStore* store, const char* bytes,
                                  std::size_t length) {
  bool tooLong = false;
  if (store->AppendToLine(bytes, length, &tooLong)) return ReadStatus::kLine;
  if (!tooLong) return ReadStatus::kNoMemory;
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("error reading \"%s\": line too long",
                                         Tcl_GetString(path_.get())));
  return ReadStatus::kError;
}

ReadStatus FileLineReader::NextFromGets(Tcl_Interp* interp, LineStore* store) {
  if (stop_.Stop()) return ReadStatus::kStopped;
  // Asked when gets will read into new buffers, not for every line.
  if (Tcl_InputBuffered(channel_) == 0 && !HasRoomFor(kReadRoomBytes)) return ReadStatus::kNoMemory;
  Tcl_Obj* line = block_.get();
  Tcl_SetObjLength(line, 0);
  Tcl_Size got = 0;
  while ((got = Tcl_GetsObj(channel_, line)) < 0 && MustWait()) {
    if (!WaitForInput()) return ReadStatus::kStopped;
  }
  if (got < 0) {
    // A failed read is not the end of the file: a truncated side would be compared silently.
    if (!Tcl_Eof(channel_)) return ReadError(interp);
    return ReadStatus::kEnd;
  }
  Tcl_Size length = 0;
  const char* text = Tcl_GetStringFromObj(line, &length);
  ReadStatus appended = Append(interp, store, text, static_cast<std::size_t>(length));
  return appended == ReadStatus::kLine ? EndLine(interp, store) : appended;
}

ReadStatus FileLineReader::Next(Tcl_Interp* interp, LineStore* store, uint32_t* exactHash) {
  if (blockLineEnd_ >= 0 && next_ < end_ && !skipNewline_) {
    // The common case: a line that lies whole in the block, copied and hashed in one pass.
    std::size_t room = 0;
    char* to = store->LineRoom(&room);
    std::size_t length = 0;
    uint32_t hash = 0;
    if (to != nullptr &&
        CopyHashedLine(next_, static_cast<std::size_t>(end_ - next_),
                       static_cast<char>(blockLineEnd_), to, room, &length, &hash)) {
      store->EndWrittenLine(length);
      next_ += length + 1;
      if (exactHash != nullptr) *exactHash = hash;
      return ReadStatus::kLine;
    }
  }
  const ReadStatus status =
      mode_ == ReadMode::kLines ? NextFromGets(interp, store) : NextSplit(interp, store);
  if (status == ReadStatus::kLine && exactHash != nullptr) {
    std::size_t length = 0;
    const char* text = store->LastLine(&length);
    *exactHash = ExactHash(text, length);
  }
  return status;
}

ReadStatus FileLineReader::NextSplit(Tcl_Interp* interp, LineStore* store) {
  for (;;) {
    if (next_ < end_) {
      if (skipNewline_) {
        skipNewline_ = false;
        if (*next_ == '\n') {
          ++next_;
          continue;
        }
      }
      if (crPending_) {
        // A CR LF whose CR ended the part of the line from the block before.
        crPending_ = false;
        if (*next_ == '\n') {
          store->TrimOpenByte();
          ++next_;
          return EndLine(interp, store);
        }
      }
      const char* at = nullptr;
      std::size_t endLength = 0;
      if (FindLineEnd(&at, &endLength)) {
        ReadStatus appended = Append(interp, store, next_, static_cast<std::size_t>(at - next_));
        if (appended != ReadStatus::kLine) return appended;
        next_ = at + endLength;
        // Under "auto" a lone CR that ends a block may be the first half of a CR LF; a CR LF
        // already taken whole leaves the next newline a line end of its own.
        if (lineEnd_ == LineEnd::kAuto && *at == '\r' && endLength == 1 && next_ == end_) {
          skipNewline_ = true;
        }
        return EndLine(interp, store);
      }
      ReadStatus appended = Append(interp, store, next_, static_cast<std::size_t>(end_ - next_));
      if (appended != ReadStatus::kLine) return appended;
      if (lineEnd_ == LineEnd::kCrLf && end_[-1] == '\r') crPending_ = true;
      next_ = end_;
    }
    if (atEnd_) {
      // A last line without a line end is a line; an empty remainder is none.
      if (store->openLength() != 0) return EndLine(interp, store);
      return ReadStatus::kEnd;
    }
    ReadStatus refilled = Refill(interp);
    if (refilled != ReadStatus::kLine) return refilled;
  }
}

void FileLineReader::SetBlock(const char* text, std::size_t length) {
  next_ = text;
  end_ = text + length;
  // Under "auto" a block without a CR is split at its newlines alone, one search a line.
  blockHasCr_ = lineEnd_ == LineEnd::kAuto && std::memchr(text, '\r', length) != nullptr;
  switch (lineEnd_) {
    case LineEnd::kAuto:
      blockLineEnd_ = blockHasCr_ ? -1 : '\n';
      break;
    case LineEnd::kNewline:
      blockLineEnd_ = '\n';
      break;
    case LineEnd::kCr:
      blockLineEnd_ = '\r';
      break;
    case LineEnd::kCrLf:
      blockLineEnd_ = -1;
      break;
  }
}

bool FileLineReader::FindLineEnd(const char** at, std::size_t* endLength) const {
  const auto size = static_cast<std::size_t>(end_ - next_);
  switch (lineEnd_) {
    case LineEnd::kNewline:
    case LineEnd::kCr:
      *at = static_cast<const char*>(
          std::memchr(next_, lineEnd_ == LineEnd::kCr ? '\r' : '\n', size));
      *endLength = 1;
      return *at != nullptr;
    case LineEnd::kAuto: {
      const char* newline = static_cast<const char*>(std::memchr(next_, '\n', size));
      if (!blockHasCr_) {
        *at = newline;
        *endLength = 1;
        return newline != nullptr;
      }
      const auto before = static_cast<std::size_t>((newline == nullptr ? end_ : newline) - next_);
      const char* cr = static_cast<const char*>(std::memchr(next_, '\r', before));
      if (cr == nullptr) {
        *at = newline;
        *endLength = 1;
        return newline != nullptr;
      }
      *at = cr;
      *endLength = cr + 1 == newline ? 2 : 1;
      return true;
    }
    case LineEnd::kCrLf:
      for (const char* from = next_;
           (from = static_cast<const char*>(std::memchr(
                from, '\n', static_cast<std::size_t>(end_ - from)))) != nullptr;
           ++from) {
        if (from > next_ && from[-1] == '\r') {
          *at = from - 1;
          *endLength = 2;
          return true;
        }
      }
      return false;
  }
  return false;
}

ReadStatus FileLineReader::Refill(Tcl_Interp* interp) {
  // A block is about 256K characters, a few hundred microseconds of work: each counts as
  // many steps, so that a long line is stopped as soon as many short ones.
  if (stop_.Stop(kBlockChars / 64)) return ReadStatus::kStopped;
  if (!HasRoomFor(kReadRoomBytes)) return ReadStatus::kNoMemory;
  if (checked_) return RefillChecked(interp);
  if (impureStart_ < impureEnd_) return DecodeImpure(interp);
  if (raw_) return RefillRaw(interp);
  return ReadDecoded(interp);
}

ReadStatus FileLineReader::ReadDecoded(Tcl_Interp* interp) {
  Tcl_Size count = 0;
  while ((count = Tcl_ReadChars(channel_, block_.get(), kBlockChars, 0)) <= 0 && MustWait()) {
    if (!WaitForInput()) return ReadStatus::kStopped;
  }
  if (count < 0) return ReadError(interp);
  if (count == 0) {
    atEnd_ = true;
    return ReadStatus::kLine;
  }
  Tcl_Size length = 0;
  const char* text = Tcl_GetStringFromObj(block_.get(), &length);
  SetBlock(text, static_cast<std::size_t>(length));
  // With nothing left in Tcl's queue, the device stands where the converted characters end,
  // and in an encoding without state raw blocks can be taken again.
  if (rawUse_ == RawUse::kStateless && Tcl_InputBuffered(channel_) == 0) {
    raw_ = true;
    rawUsed_ = boundary_ = scanStart_ = 0;
  }
  return ReadStatus::kLine;
}

// Reads what the channel has after the raw bytes held, up to a block, into *count, waiting on
// a non-blocking channel: kLine with the count (0 and rawEof_ set at the end of the file), or
// the stop or the read's error.
ReadStatus FileLineReader::ReadRawBytes(Tcl_Interp* interp, Tcl_Size* count) {
  for (;;) {
    *count = Tcl_ReadRaw(channel_, rawBuffer_.get() + rawUsed_,
                         static_cast<Tcl_Size>(kRawBlock - rawUsed_));
    if (*count <= 0 && MustWait()) {
      if (!WaitForInput()) return ReadStatus::kStopped;
      continue;
    }
    if (*count < 0) return ReadError(interp);
    if (*count == 0) rawEof_ = true;
    return ReadStatus::kLine;
  }
}

// Splits off the next part of the raw block: its pure bytes become the block to split, and
// the line that holds the first impure byte, from that byte to its line end, is left to
// DecodeImpure. When the block is used up, reads the next after the tail of the one before:
// up to its last line end, or all of it when it holds none or the file ends.
ReadStatus FileLineReader::RefillRaw(Tcl_Interp* interp) {
  char* buffer = rawBuffer_.get();
  if (scanStart_ >= boundary_) {
    const std::size_t tail = rawUsed_ - boundary_;
    std::memmove(buffer, buffer + boundary_, tail);
    rawUsed_ = tail;
    scanStart_ = 0;
    boundary_ = 0;
    while (!rawEof_ && rawUsed_ < kRawBlock) {
      Tcl_Size count = 0;
      const ReadStatus status = ReadRawBytes(interp, &count);
      if (status != ReadStatus::kLine) return status;
      if (rawEof_) break;
      boundary_ = AfterLastLineEnd(buffer, rawUsed_, rawUsed_ + static_cast<std::size_t>(count));
      rawUsed_ += static_cast<std::size_t>(count);
      if (boundary_ != 0) break;
    }
    if (rawEof_ || boundary_ == 0) boundary_ = rawUsed_;
    if (rawUsed_ == 0) {
      atEnd_ = true;
      return ReadStatus::kLine;
    }
  }
  const std::size_t pure =
      scanStart_ + FirstImpureByte(buffer + scanStart_, boundary_ - scanStart_, eofByte_);
  SetBlock(buffer + scanStart_, pure - scanStart_);
  rawBytes_ += pure - scanStart_;
  if (pure == boundary_) {
    scanStart_ = boundary_;
    return ReadStatus::kLine;
  }
  std::size_t lineEnd = pure;
  while (lineEnd < boundary_ && buffer[lineEnd] != '\n' && buffer[lineEnd] != '\r') ++lineEnd;
  if (lineEnd < boundary_) ++lineEnd;
  impureStart_ = pure;
  impureEnd_ = lineEnd;
  scanStart_ = lineEnd;
  return ReadStatus::kLine;
}

// Converts the line that holds an impure byte, from that byte to its line end, with Tcl's
// conversion of the channel's encoding (Tcl_ExternalToUtf), as the channel would convert it,
// and goes on with raw blocks after it. The conversion sees the three bytes after the line
// end too: it decides a lead byte just before the line end by the bytes that follow, as the
// channel does with the buffer that follows. Where that cannot be had (the end of the file,
// a line longer than a block, an encoding with state, an eofchar), Tcl converts the rest of
// the file through the channel's own input queue instead; raw reads cannot go on after that,
// since Tcl may read ahead from the device and raw reads do not see Tcl's queue. Only when
// the queue is empty again does ReadDecoded go back to raw blocks.
ReadStatus FileLineReader::DecodeImpure(Tcl_Interp* interp) {
  char* buffer = rawBuffer_.get();
  const std::size_t start = impureStart_;
  const std::size_t lineEnd = impureEnd_;
  impureStart_ = impureEnd_ = 0;
  constexpr std::size_t kLookahead = 3;
  const bool endsLine = lineEnd > start && (buffer[lineEnd - 1] == '\n' || buffer[lineEnd - 1] == '\r');
  // An eofchar ends the input: the channel finds it.
  const bool eofChar = eofByte_ >= 0 && std::memchr(buffer + start, eofByte_, lineEnd - start);
  if (rawUse_ == RawUse::kStateless && endsLine && !eofChar && lineEnd + kLookahead <= rawUsed_) {
    const std::size_t length = lineEnd + kLookahead - start;
    const std::size_t room = 3 * length + 16;
    if (room > decodedRoom_) {
      if (!decoded_.TryResize(room)) return ReadStatus::kNoMemory;
      decodedRoom_ = room;
    }
    int read = 0;
    int wrote = 0;
    int chars = 0;
    Tcl_ExternalToUtf(nullptr, encoding_, buffer + start, static_cast<int>(length),
                      kDecodeProfileFlags, nullptr,
                      decoded_.get(), static_cast<int>(room), &read, &wrote, &chars);
    // The line end is ASCII and never part of another character: the first CR or newline of
    // the converted text is the one that ends the line.
    const char* converted = decoded_.get();
    const auto* cut = static_cast<const char*>(
        std::memchr(converted, buffer[lineEnd - 1], static_cast<std::size_t>(wrote)));
    const char* other = static_cast<const char*>(std::memchr(
        converted, buffer[lineEnd - 1] == '\n' ? '\r' : '\n', static_cast<std::size_t>(wrote)));
    if (cut != nullptr && (other == nullptr || other > cut)) {
      SetBlock(converted, static_cast<std::size_t>(cut + 1 - converted));
      scanStart_ = lineEnd;
      return ReadStatus::kLine;
    }
  }
  Tcl_Ungets(channel_, buffer + start, static_cast<int>(rawUsed_ - start), 0);
  raw_ = false;
  rawUsed_ = boundary_ = scanStart_ = 0;
  return ReadDecoded(interp);
}

std::size_t ValidUtf8Prefix(const char* bytes, std::size_t length, bool* incomplete) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  *incomplete = false;
  while (at < length) {
    const unsigned char lead = text[at];
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // The sequences of well-formed UTF-8: the length a lead byte begins and the range its
    // second byte must lie in (the others lie in 80..BF).
    std::size_t size = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong form
      if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
      return at;
    }
    for (std::size_t k = 1; k < size; ++k) {
      if (at + k == length) {
        *incomplete = true;
        return at;
      }
      const unsigned char next = text[at + k];
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return at;
    }
    at += size;
  }
  return at;
}

void FileLineReader::CountLineEnds(const char* text, std::size_t length) {
  for (std::size_t at = 0; at < length; ++at) {
    const char byte = text[at];
    if (byte == '\n') {
      if (lineEnd_ == LineEnd::kNewline || (lineEnd_ == LineEnd::kAuto && !lastWasCr_) ||
          (lineEnd_ == LineEnd::kCrLf && lastWasCr_)) {
        ++lineEndsSeen_;
      }
    } else if (byte == '\r' && (lineEnd_ == LineEnd::kCr || lineEnd_ == LineEnd::kAuto)) {
      ++lineEndsSeen_;
    }
    lastWasCr_ = byte == '\r';
  }
}

ReadStatus FileLineReader::FailInvalidByte(Tcl_Interp* interp, uint64_t offset,
                                           unsigned char byte, bool truncated,
                                           const char* decoded, std::size_t decodedLength) {
  CountLineEnds(decoded, decodedLength);
  const char* encoding = Tcl_GetEncodingName(encoding_);
  // Tcl_ObjPrintf has no 64-bit unsigned conversion.
  char at[24];
  char line[24];
  std::snprintf(at, sizeof at, "%llu", static_cast<unsigned long long>(offset));
  std::snprintf(line, sizeof line, "%llu", static_cast<unsigned long long>(lineEndsSeen_ + 1));
  if (truncated) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("error reading \"%s\": incomplete %s sequence at the "
                                           "end of the file, at byte offset %s (line %s)",
                                           Tcl_GetString(path_.get()), encoding, at, line));
  } else {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("error reading \"%s\": invalid %s byte 0x%02X at "
                                           "byte offset %s (line %s)",
                                           Tcl_GetString(path_.get()), encoding,
                                           static_cast<unsigned>(byte), at, line));
  }
  Tcl_SetErrorCode(interp, "MORVANE", "ENCODING", encoding, at, line, nullptr);
  return ReadStatus::kError;
}

// Reads the next raw block after the bytes carried from the one before and decodes it into
// decoded_: runs of valid bytes as the channel would decode them, each invalid byte an error
// (strict) or U+FFFD (replace). An incomplete sequence at the end of the block is carried to
// the next; at the end of the file it is invalid.
ReadStatus FileLineReader::RefillChecked(Tcl_Interp* interp) {
  char* buffer = rawBuffer_.get();
  while (!rawEof_ && rawUsed_ < kRawBlock) {
    Tcl_Size count = 0;
    const ReadStatus status = ReadRawBytes(interp, &count);
    if (status != ReadStatus::kLine) return status;
    if (rawEof_) break;
    const void* eof = eofByte_ < 0 ? nullptr
                                   : std::memchr(buffer + rawUsed_, eofByte_,
                                                 static_cast<std::size_t>(count));
    if (eof != nullptr) {
      rawUsed_ = static_cast<std::size_t>(static_cast<const char*>(eof) - buffer);
      rawEof_ = true;
      break;
    }
    rawUsed_ += static_cast<std::size_t>(count);
    break;
  }
  if (rawUsed_ == 0) {
    atEnd_ = true;
    return ReadStatus::kLine;
  }
  // A byte becomes at most 3 bytes of Tcl's text (U+FFFD, a character of a table encoding).
  const std::size_t room = 3 * rawUsed_ + 16;
  if (room > decodedRoom_) {
    if (!decoded_.TryResize(room)) return ReadStatus::kNoMemory;
    decodedRoom_ = room;
  }
  char* out = decoded_.get();
  std::size_t from = 0;
  std::size_t written = 0;
  while (from < rawUsed_) {
    const std::size_t left = rawUsed_ - from;
    std::size_t taken = 0;  // bytes converted from the block
    bool incomplete = false;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    if (checkUtf8_) {
      taken = ValidUtf8Prefix(buffer + from, left, &incomplete);
      if (taken != 0) {
        Tcl_ExternalToUtf(nullptr, encoding_, buffer + from, static_cast<int>(taken),
                          kDecodeProfileFlags | TCL_ENCODING_START | TCL_ENCODING_END, nullptr,
                          out + written, static_cast<int>(room - written), &read, &wrote,
                          &chars);
      }
    } else {
      // Never TCL_ENCODING_END: a sequence the file ends inside is then left unconverted on
      // both majors (Tcl 9 would call its first byte invalid, Tcl 8.6 incomplete).
      const int flags = kStopOnErrorFlags | (checkStarted_ ? 0 : TCL_ENCODING_START);
      checkStarted_ = true;
      const int status = Tcl_ExternalToUtf(nullptr, encoding_, buffer + from,
                                           static_cast<int>(left), flags, &checkState_,
                                           out + written, static_cast<int>(room - written),
                                           &read, &wrote, &chars);
      taken = static_cast<std::size_t>(read);
      incomplete = status == TCL_CONVERT_MULTIBYTE || (status == TCL_OK && taken < left);
    }
    written += static_cast<std::size_t>(wrote);
    from += taken;
    if (from == rawUsed_) break;
    if (incomplete && !rawEof_) break;  // the sequence goes on in the next block
    const auto byte = static_cast<unsigned char>(buffer[from]);
    if (profile_ == DecodeProfile::kStrict) {
      return FailInvalidByte(interp, checkedOffset_ + from, byte, incomplete, out, written);
    }
    std::memcpy(out + written, "\xEF\xBF\xBD", 3);
    written += 3;
    ++from;
  }
  std::memmove(buffer, buffer + from, rawUsed_ - from);
  rawUsed_ -= from;
  checkedOffset_ += from;
  CountLineEnds(out, written);
  SetBlock(out, written);
  return ReadStatus::kLine;
}

ReadStatus FileLineReader::ReadError(Tcl_Interp* interp) {
  // Tcl_PosixError sets the errorCode of the failure, as Tcl's own read does.
  const char* reason = Tcl_PosixError(interp);
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("error reading \"%s\": %s", Tcl_GetString(path_.get()),
                                         reason));
  return ReadStatus::kError;
}

bool IsSameStream(Tcl_Obj* path1, const Tcl_StatBuf& stat1, Tcl_Obj* path2,
                  const Tcl_StatBuf& stat2) {
  // A plain file reads the same each time; anything else may be used up by one reading.
  if (S_ISREG(stat1.st_mode) || S_ISREG(stat2.st_mode)) return false;
  if (stat1.st_ino != 0 && stat1.st_dev == stat2.st_dev && stat1.st_ino == stat2.st_ino) {
    return true;
  }
  return std::strcmp(Tcl_GetString(path1), Tcl_GetString(path2)) == 0;
}

bool ExamineOperand(Tcl_Interp* interp, Tcl_Obj* path, const char* operand, Tcl_StatBuf* stat) {
  if (Tcl_FSStat(path, stat) == 0) return true;
  // The errorCode tells a missing file from one that cannot be reached; the message stays
  // "bad file" (callers match it), and the error information names the operand.
  Tcl_PosixError(interp);
  Tcl_SetResult(interp, const_cast<char*>("bad file"), TCL_STATIC);
  Tcl_AppendObjToErrorInfo(
      interp, Tcl_ObjPrintf("\n    (while examining %s \"%s\")", operand, Tcl_GetString(path)));
  return false;
}


}  // namespace morvane
