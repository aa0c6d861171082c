// Reading the lines of a file through a Tcl channel, as Tcl_GetsObj gives them, into a store
// that keeps their text for the whole comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <string_view>

#include "package/call_guard.h"

#include "package/holders.h"
#include "package/large_block.h"
#include "package/tcl.h"

namespace morvane {

// kNoMemory: a block for the text could not be had; kStopped: the reader was told to stop.
// Neither touches the interpreter result.
enum class ReadStatus { kLine, kEnd, kError, kNoMemory, kStopped };

// Asked before every block a reader takes: true when the reading must stop. On the calling
// thread it polls the call's guard; on a reading thread it reads a flag that the calling
// thread raises.
struct ReadStop {
  CallGuard* guard = nullptr;
  const std::atomic<bool>* flag = nullptr;
  bool Stop(uint32_t steps = 1) const {
    if (guard != nullptr) return guard->Poll(steps);
    return flag != nullptr && flag->load(std::memory_order_relaxed);
  }
  // Asks at once, whatever the guard's countdown: between two waits for a device's bytes.
  bool StopNow() const {
    if (guard != nullptr) return guard->CheckNow();
    return flag != nullptr && flag->load(std::memory_order_relaxed);
  }
};

// The text of the lines of one side, in reading order, each line followed by a NUL. The text
// lies in chunks from AttemptLargeAlloc, a line never spanning two; a line is found by the
// 4-byte offset of its first byte within its chunk. Lines are counted from 1.
class LineStore {
 public:
  LineStore() = default;
  ~LineStore();
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  uint32_t count() const { return count_; }

  // Sizes the first chunk for about bytes of text (a file's size), so that a whole file
  // lies in one block and no line is moved; the chunks after it, if any, grow as usual. Only
  // before the first line is read; 0 (the size of a pipe) changes nothing.
  void ExpectBytes(uint64_t bytes);

  // Appends bytes to the line being read; false when memory runs out or the line would be
  // longer than a Tcl value can be (*tooLong set).
  bool AppendToLine(const char* bytes, std::size_t length, bool* tooLong);
  // Ends the line being read, which becomes line count(); false when memory runs out.
  bool EndLine();
  // Where a whole line may be written at the end of the store: its first byte, with *room
  // bytes there to write in; null when no line is open empty (nothing of it read yet) or the
  // next line needs more room for its offset. EndWrittenLine(length) then ends the line of
  // length bytes written there (length < *room).
  char* LineRoom(std::size_t* room) {
    if (openChunk_ == nullptr || openChunk_->used != openStart_ || count_ + 1 >= startsRoom_) {
      return nullptr;
    }
    *room = openChunk_->room - openChunk_->used;
    return openChunk_->data + openChunk_->used;
  }
  void EndWrittenLine(std::size_t length) {
    openChunk_->data[openChunk_->used + length] = '\0';
    openChunk_->used += static_cast<uint32_t>(length + 1);
    starts_[++count_] = openStart_;
    openStart_ = openChunk_->used;
  }
  // Forgets the last line (a line before the range is read and dropped).
  void DropLastLine();
  std::size_t openLength() const { return openChunk_ == nullptr ? 0 : openChunk_->used - openStart_; }
  // The last byte of the line being read (openLength() > 0), and taking it off again.
  char LastOpenByte() const { return openChunk_->data[openChunk_->used - 1]; }
  void TrimOpenByte() { --openChunk_->used; }

  // Line k (1 <= k <= count()): its text (NUL-ended) and length. Lines are best visited in
  // increasing order through a Cursor; Line() looks the chunk up by bisection.
  const char* Line(uint32_t k, std::size_t* length) const;
  const char* LastLine(std::size_t* length) const;

  // Forward visits of the lines: each call must name a line at or after the one before.
  class Cursor {
   public:
    explicit Cursor(const LineStore& store) : store_(store) {}
    const char* Line(uint32_t k, std::size_t* length);

   private:
    const LineStore& store_;
    uint32_t chunk_ = 0;
  };

  // Bytes of text and offsets held, for the benchmark's account of memory.
  std::size_t bytesHeld() const;

 private:
  struct Chunk {
    char* data;
    uint32_t used;
    uint32_t room;
    uint32_t firstLine;  // the first line whose text lies in this chunk
    bool mapped;         // from AttemptLargeAlloc: mapped, else from Tcl_AttemptAlloc
  };
  // Starts a chunk with room for at least needed bytes and moves the open line into it.
  bool NewChunk(std::size_t needed);
  const char* LineIn(uint32_t chunk, uint32_t k, std::size_t* length) const;

  TclBlock<Chunk> chunks_;
  uint32_t chunkCount_ = 0;
  uint32_t chunkRoom_ = 0;
  Chunk* openChunk_ = nullptr;  // the last chunk, which receives the open line
  uint32_t openStart_ = 0;
  LargeBlock<uint32_t> starts_;  // starts_[k]: offset of line k in its chunk
  uint32_t startsRoom_ = 0;
  uint32_t count_ = 0;
  std::size_t firstChunkBytes_ = 0;  // 0: the usual first chunk
};

// How the reader gets its characters. kLines reads line by line with Tcl_GetsObj and kDecoded
// takes large blocks from Tcl_ReadChars; both are there to check kFast, which takes the bytes
// of pure ASCII blocks directly from the device (Tcl_ReadRaw) where the encoding leaves them
// unchanged, and gives every other block to Tcl_ReadChars.
enum class ReadMode { kLines, kDecoded, kFast };

// How a byte that begins no valid sequence of the encoding is decoded (-profile).
enum class DecodeProfile {
  kLenient,  // as Tcl 8.6 decodes it, the character of its value (Tcl 9's tcl8 profile)
  kStrict,   // the read fails with the file, the byte's offset and its line
  kReplace,  // it becomes U+FFFD, one for each such byte
};

// The length of the longest prefix of [bytes, bytes + length) that is well-formed UTF-8 (no
// overlong form, no surrogate, nothing beyond U+10FFFF). *incomplete tells whether the bytes
// after it are the start of a well-formed sequence that the bytes end inside.
std::size_t ValidUtf8Prefix(const char* bytes, std::size_t length, bool* incomplete);

// What a reader opens: the path and channel settings as plain text, so that any thread can
// open it. Null fields are not applied.
struct ReaderSettings {
  const char* path = nullptr;
  const char* encoding = nullptr;
  const char* translation = nullptr;
  const char* eofChar = nullptr;  // only the tests set it: diffFiles has no such option
  ReadMode mode = ReadMode::kFast;
  DecodeProfile profile = DecodeProfile::kLenient;
  ReadStop stop;
};

// One file opened for reading, whose lines Next() appends to a LineStore. The channel is
// private to the reader, used only by the thread that opened it, and closed with the reader.
// The channel itself always passes line ends through untranslated ("lf"); the reader ends
// lines as the asked translation does: at a newline, a CR or a CR LF under "auto", at a
// newline under "lf" and "binary", at a CR under "cr", at a CR LF under "crlf".
class FileLineReader {
 public:
  FileLineReader() = default;
  ~FileLineReader();
  FileLineReader(const FileLineReader&) = delete;
  FileLineReader& operator=(const FileLineReader&) = delete;

  // Opens settings.path in mode "r" (once per reader) and applies the encoding, then the
  // translation. Returns TCL_ERROR with the message of the failing call; the channel is then
  // closed. Under the strict and replace profiles every block is taken raw from the device
  // and decoded by the reader itself, whatever the mode, so that it knows where each byte lies.
  int Open(Tcl_Interp* interp, const ReaderSettings& settings);

  // Reads the next line into store: kLine (the line is store->count()), kEnd at end of file,
  // kError with the message in the interpreter (a read error, a line too long), or kNoMemory.
  // With exactHash, also stores there the exactHash of the line's text (HashText's), which the
  // reader computes as it copies a line that it takes whole from a block.
  ReadStatus Next(Tcl_Interp* interp, LineStore* store, uint32_t* exactHash = nullptr);

  // Reads and drops the lines before line firstLine (counted from 1); stops at end of file.
  // Returns kEnd, kError or kNoMemory.
  ReadStatus SkipTo(Tcl_Interp* interp, LineStore* store, int64_t firstLine);

  // Bytes taken from the device without conversion so far (the tests check the fast path).
  uint64_t rawBytes() const { return rawBytes_; }

  void Close();

 private:
  enum class LineEnd { kAuto, kNewline, kCr, kCrLf };
  // How far the fast path may go for the channel's encoding: not at all; one way, from raw
  // blocks to Tcl's conversion for the rest of the file; or back to raw blocks whenever Tcl's
  // queue is empty, for encodings without state (UTF-8 and single-byte ones).
  enum class RawUse { kNone, kOneWay, kStateless };

  ReadStatus Refill(Tcl_Interp* interp);
  ReadStatus RefillRaw(Tcl_Interp* interp);
  ReadStatus DecodeImpure(Tcl_Interp* interp);
  // The strict and replace profiles: the next raw block, decoded by ValidUtf8Prefix and Tcl's
  // conversion of the channel's encoding, stopped at each invalid byte.
  ReadStatus RefillChecked(Tcl_Interp* interp);
  ReadStatus ReadRawBytes(Tcl_Interp* interp, Tcl_Size* count);
  bool UseCheckedDecoding();
  bool TakeEofByte();
  // The error for the invalid byte at offset (counted from 0) in the file; truncated: the bytes
  // from there are an incomplete sequence that the file ends inside.
  ReadStatus FailInvalidByte(Tcl_Interp* interp, uint64_t offset, unsigned char byte,
                             bool truncated, const char* decoded, std::size_t decodedLength);
  // Counts the line ends of decoded text (under the asked translation) into lineEndsSeen_.
  void CountLineEnds(const char* text, std::size_t length);
  ReadStatus ReadDecoded(Tcl_Interp* interp);
  ReadStatus NextSplit(Tcl_Interp* interp, LineStore* store);
  ReadStatus NextFromGets(Tcl_Interp* interp, LineStore* store);
  ReadStatus EndLine(Tcl_Interp* interp, LineStore* store);
  ReadStatus Append(Tcl_Interp* interp, LineStore* store, const char* bytes, std::size_t length);
  // Finds the end of the next line in [next_, end_): stores where it starts and its length.
  bool FindLineEnd(const char** at, std::size_t* length) const;
  // Makes [text, text + length) the block to split.
  void SetBlock(const char* text, std::size_t length);
  void SetRawUse();
  // Reads a device that may keep a read waiting (pipe, FIFO, socket, terminal) without
  // blocking, so that WaitForInput can ask the stop between its waits.
  void WatchDevice();
  // Waits until the watched device has bytes or has ended; false when the reading must stop.
  bool WaitForInput();
  // Whether a read that gave nothing only found no bytes yet on the watched device.
  bool MustWait() const { return waitFd_ >= 0 && Tcl_InputBlocked(channel_); }
  ReadStatus ReadError(Tcl_Interp* interp);

  Tcl_Channel channel_ = nullptr;
  int waitFd_ = -1;  // the watched device, read without blocking; -1: none
  ObjRef path_;
  ObjRef block_;  // the characters of the last Tcl_ReadChars, or of the last Tcl_GetsObj
  ReadMode mode_ = ReadMode::kFast;
  ReadStop stop_;
  LineEnd lineEnd_ = LineEnd::kNewline;
  RawUse rawUse_ = RawUse::kNone;
  int eofByte_ = -1;    // an ASCII eofchar, which ends the input
  bool raw_ = false;    // reading raw blocks now
  bool atEnd_ = false;  // no more characters will come
  bool skipNewline_ = false;  // "auto": a newline that follows the CR just ended is no line
  bool crPending_ = false;    // "crlf": the line being read ends in a CR from a block before

  const char* next_ = nullptr;  // the part of the current block not yet split
  const char* end_ = nullptr;
  bool blockHasCr_ = false;
  // The one byte that ends every line of the current block, or -1 when line ends there need
  // more than a search for one byte (CR LF).
  int blockLineEnd_ = -1;

  // Raw blocks: rawBuffer_[0, rawUsed_) holds bytes from the device, of which [scanStart_,
  // boundary_) is still to be split off, up to the block's last line end; the rest, a part of
  // a line, is carried to the front for the next read. [impureStart_, impureEnd_) waits for
  // Tcl's conversion.
  TclBlock<char> rawBuffer_;
  Tcl_Encoding encoding_ = nullptr;  // with kStateless: the channel's encoding
  TclBlock<char> decoded_;           // an impure line as Tcl_ExternalToUtf converted it
  std::size_t decodedRoom_ = 0;
  std::size_t rawUsed_ = 0;
  std::size_t scanStart_ = 0;
  std::size_t boundary_ = 0;
  std::size_t impureStart_ = 0;
  std::size_t impureEnd_ = 0;
  bool rawEof_ = false;
  uint64_t rawBytes_ = 0;

  // Checked decoding: rawBuffer_[0, rawUsed_) holds the bytes from file offset checkedOffset_
  // on (an incomplete sequence carried from the block before, then the new ones).
  DecodeProfile profile_ = DecodeProfile::kLenient;
  bool checked_ = false;
  bool checkUtf8_ = false;  // UTF-8 is checked by ValidUtf8Prefix, alike on both majors
  bool checkStarted_ = false;
  Tcl_EncodingState checkState_ = nullptr;
  uint64_t checkedOffset_ = 0;
  uint64_t lineEndsSeen_ = 0;  // line ends in the text decoded so far
  bool lastWasCr_ = false;     // that text ends in a CR
};

// Whether two operands, examined by Tcl_FSStat, are one stream that is not a plain file (the
// same pipe, FIFO or device, by its device and inode, or else by its path): reading it for one
// operand uses it up for the other.
bool IsSameStream(Tcl_Obj* path1, const Tcl_StatBuf& stat1, Tcl_Obj* path2,
                  const Tcl_StatBuf& stat2);

// Tcl_FSStat of a command's file operand (operand names it: "file1", "base"). On failure
// sets the result "bad file" with the errorCode of the failure, names the operand and its path
// in the error information, and returns false.
bool ExamineOperand(Tcl_Interp* interp, Tcl_Obj* path, const char* operand, Tcl_StatBuf* stat);

// A file read from start to end as bytes, with no translation: through its descriptor on the
// native file system, where a Tcl channel costs some 15 us a file to open and read through,
// else (a Tcl virtual file system) through a channel. Closed when the holder goes.
class RawFile {
 public:
  RawFile() = default;
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // Opens path for reading; TCL_ERROR with Tcl's message, 'couldn't open "PATH": REASON'.
  int Open(Tcl_Interp* interp, Tcl_Obj* path);
  // Reads up to room bytes to to: the count read, 0 at the end of the file, or -1 with Tcl's
  // message, 'error reading "PATH": REASON'.
  int64_t Read(Tcl_Interp* interp, char* to, std::size_t room);
  // The size of the open file when it is a regular file, else -1.
  int64_t RegularSize() const;

 private:
  Tcl_Obj* path_ = nullptr;
  int fd_ = -1;
  Tcl_Channel channel_ = nullptr;
};

// Reads the whole file path into *bytes, whose first *length bytes it fills. False with Tcl's
// message (as RawFile gives it), or when memory runs out with the guard told
// (NoteOutOfMemory) and the result left alone, or when the guard stops the call.
bool ReadWholeFile(Tcl_Interp* interp, Tcl_Obj* path, CallGuard* guard, LargeBytes* bytes,
                   std::size_t* length);

}  // namespace morvane
