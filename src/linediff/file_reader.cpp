// Reading the lines of a file through a Tcl channel, in large blocks where the channel's line
// end translation allows it, else line by line.
#include "linediff/file_reader.h"

#include <climits>
#include <cstring>

namespace morvane {

namespace {

// Characters pulled by one Tcl_ReadChars. Measured on 1,000,000-line files: below 64K
// characters the per-call cost shows, above 256K nothing more is gained and the block
// stops fitting the cache.
constexpr int kBlockChars = 1 << 18;

// Bytes of the channel's own buffers; larger than Tcl's 4K default so that each system
// read brings more.
constexpr int kChannelBufferSize = 1 << 16;

// Room reserved in the line object when it is made, so that most lines need no growth.
constexpr int kLineRoom = 1000;

}  // namespace

FileLineReader::FileLineReader() : line_(Tcl_NewObj()) {
  Tcl_SetObjLength(line_.get(), kLineRoom);
  Tcl_SetObjLength(line_.get(), 0);
}

FileLineReader::~FileLineReader() { Close(); }

void FileLineReader::Close() {
  if (channel_ != nullptr) Tcl_Close(nullptr, std::exchange(channel_, nullptr));
}

int FileLineReader::Open(Tcl_Interp* interp, Tcl_Obj* path, const ChannelOptions& channels,
                         bool blockReads) {
  path_.reset(path);
  channel_ = Tcl_FSOpenFileChannel(interp, path, "r", 0);
  if (channel_ == nullptr) return TCL_ERROR;
  if (channels.encoding && Tcl_SetChannelOption(interp, channel_, "-encoding",
                                                Tcl_GetString(channels.encoding.get())) != TCL_OK) {
    Close();
    return TCL_ERROR;
  }
  if (channels.translation &&
      Tcl_SetChannelOption(interp, channel_, "-translation",
                           Tcl_GetString(channels.translation.get())) != TCL_OK) {
    Close();
    return TCL_ERROR;
  }
  Tcl_SetChannelBufferSize(channel_, kChannelBufferSize);

  // Under "auto" and "lf" (which "binary" sets) every line end reaches us as one newline and
  // no newline stands inside a line. Under "cr" and "crlf" a bare newline is line text: the
  // channel then passes the line ends through untranslated and the reader splits at them.
  blockReads_ = false;
  if (blockReads) {
    Tcl_DString mode;
    Tcl_DStringInit(&mode);
    if (Tcl_GetChannelOption(nullptr, channel_, "-translation", &mode) == TCL_OK) {
      const char* value = Tcl_DStringValue(&mode);
      if (std::strcmp(value, "auto") == 0 || std::strcmp(value, "lf") == 0) {
        blockReads_ = true;
        lineEnd_ = LineEnd::kNewline;
      } else if (std::strcmp(value, "cr") == 0 || std::strcmp(value, "crlf") == 0) {
        lineEnd_ = value[2] == '\0' ? LineEnd::kCr : LineEnd::kCrLf;
        blockReads_ = Tcl_SetChannelOption(nullptr, channel_, "-translation", "lf") == TCL_OK;
      }
    }
    Tcl_DStringFree(&mode);
  }
  if (blockReads_ && !block_) block_.reset(Tcl_NewObj());
  return TCL_OK;
}

ReadStatus FileLineReader::Next(Tcl_Interp* interp) {
  return blockReads_ ? NextFromBlocks(interp) : NextFromGets(interp);
}

int FileLineReader::SkipTo(Tcl_Interp* interp, int64_t firstLine) {
  for (int64_t line = 1; line < firstLine; ++line) {
    ReadStatus status = Next(interp);
    if (status == ReadStatus::kError) return TCL_ERROR;
    if (status == ReadStatus::kEnd) break;
  }
  return TCL_OK;
}

Tcl_Obj* FileLineReader::LineObject() {
  if (!lineInObject_) {
    Tcl_SetStringObj(line_.get(), text_, static_cast<int>(length_));
    lineInObject_ = true;
  }
  return line_.get();
}

ReadStatus FileLineReader::NextFromGets(Tcl_Interp* interp) {
  Tcl_Obj* line = line_.get();
  lineInObject_ = true;
  Tcl_SetObjLength(line, 0);
  if (Tcl_GetsObj(channel_, line) < 0) {
    // A failed read is not the end of the file: a truncated side would be compared silently.
    if (!Tcl_Eof(channel_)) return ReadError(interp);
    text_ = "";
    length_ = 0;
    return ReadStatus::kEnd;
  }
  int length = 0;
  text_ = Tcl_GetStringFromObj(line, &length);
  length_ = static_cast<std::size_t>(length);
  return ReadStatus::kLine;
}

ReadStatus FileLineReader::NextFromBlocks(Tcl_Interp* interp) {
  lineInObject_ = false;
  for (;;) {
    if (next_ < blockEnd_) {
      // A CR LF whose CR ended the carried part of the line: the newline opens this block.
      if (lineEnd_ == LineEnd::kCrLf && *next_ == '\n' && carryLength_ != 0 &&
          carry_[carryLength_ - 1] == '\r') {
        carry_[--carryLength_] = '\0';
        text_ = carry_.get();
        length_ = std::exchange(carryLength_, 0);
        ++next_;
        return ReadStatus::kLine;
      }
      char* end = nullptr;
      std::size_t endLength = 0;
      if (FindLineEnd(&end, &endLength)) {
        // Ending the text with a NUL, as Tcl's strings are ended, keeps the block's bytes
        // usable wherever a line object's text would be.
        *end = '\0';
        if (carryLength_ == 0) {
          text_ = next_;
          length_ = static_cast<std::size_t>(end - next_);
        } else {
          if (!AppendCarry(interp, next_, static_cast<std::size_t>(end - next_))) {
            return ReadStatus::kError;
          }
          text_ = carry_.get();
          length_ = std::exchange(carryLength_, 0);
        }
        next_ = end + endLength;
        return ReadStatus::kLine;
      }
      if (!AppendCarry(interp, next_, static_cast<std::size_t>(blockEnd_ - next_))) {
        return ReadStatus::kError;
      }
      next_ = blockEnd_;
    }
    if (atEnd_) {
      // A last line without a line end is a line; an empty remainder is none.
      if (carryLength_ != 0) {
        text_ = carry_.get();
        length_ = std::exchange(carryLength_, 0);
        return ReadStatus::kLine;
      }
      text_ = "";
      length_ = 0;
      return ReadStatus::kEnd;
    }
    int count = Tcl_ReadChars(channel_, block_.get(), kBlockChars, 0);
    if (count < 0) return ReadError(interp);
    if (count == 0) {
      atEnd_ = true;
      continue;
    }
    int length = 0;
    next_ = Tcl_GetStringFromObj(block_.get(), &length);
    blockEnd_ = next_ + length;
  }
}

bool FileLineReader::FindLineEnd(char** end, std::size_t* endLength) const {
  const auto size = static_cast<std::size_t>(blockEnd_ - next_);
  switch (lineEnd_) {
    case LineEnd::kNewline:
    case LineEnd::kCr:
      *end = static_cast<char*>(std::memchr(next_, lineEnd_ == LineEnd::kCr ? '\r' : '\n', size));
      *endLength = 1;
      return *end != nullptr;
    case LineEnd::kCrLf:
      for (char* at = next_; (at = static_cast<char*>(std::memchr(
                                  at, '\n', static_cast<std::size_t>(blockEnd_ - at)))) != nullptr;
           ++at) {
        if (at > next_ && at[-1] == '\r') {
          *end = at - 1;
          *endLength = 2;
          return true;
        }
      }
      return false;
  }
  return false;
}

ReadStatus FileLineReader::ReadError(Tcl_Interp* interp) {
  int error = Tcl_GetErrno();
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("error reading \"%s\": %s", Tcl_GetString(path_.get()),
                                         Tcl_ErrnoMsg(error)));
  return ReadStatus::kError;
}

// Appends count bytes to the carried part of a line, keeping it NUL-ended. Fails, with a
// message, for a line longer than a Tcl value can be.
bool FileLineReader::AppendCarry(Tcl_Interp* interp, const char* bytes, std::size_t count) {
  std::size_t needed = carryLength_ + count + 1;
  if (needed > static_cast<std::size_t>(INT_MAX)) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("error reading \"%s\": line too long",
                                           Tcl_GetString(path_.get())));
    return false;
  }
  if (needed > carryRoom_) {
    std::size_t room = carryRoom_ < 256 ? 256 : carryRoom_;
    while (room < needed) room = room > static_cast<std::size_t>(INT_MAX) / 2 ? INT_MAX : room * 2;
    carry_.resize(room);
    carryRoom_ = room;
  }
  std::memcpy(carry_.get() + carryLength_, bytes, count);
  carryLength_ += count;
  carry_[carryLength_] = '\0';
  return true;
}

}  // namespace morvane
