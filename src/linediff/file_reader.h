// Reading the lines of a file through a Tcl channel, as Tcl_GetsObj gives them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linediff/options.h"
#include "package/holders.h"
#include "package/tcl.h"

namespace morvane {

enum class ReadStatus { kLine, kEnd, kError };

// One file opened for reading. The reader pulls large blocks with Tcl_ReadChars and splits
// them into lines itself, which gives the lines of Tcl_GetsObj at a fraction of the cost.
// Under "auto" and "lf" (and "binary") the channel already turns every line end into a
// newline. Under "cr" and "crlf" a bare newline is line text, so the channel is read
// untranslated ("lf") and the reader splits at CR, or at CR LF. The channel is private to the
// reader and closed with it.
class FileLineReader {
 public:
  // Makes the reader's line object, with room for most lines; no channel is open yet.
  FileLineReader();
  // Closes the channel, if open.
  ~FileLineReader();
  FileLineReader(const FileLineReader&) = delete;
  FileLineReader& operator=(const FileLineReader&) = delete;

  // Opens path in mode "r" and applies the channel options (encoding, then translation).
  // Returns TCL_ERROR with the message of the failing call; the channel is then closed.
  // blockReads false forces per-line reads (used to check that both ways agree).
  int Open(Tcl_Interp* interp, Tcl_Obj* path, const ChannelOptions& channels,
           bool blockReads = true);

  // Reads the next line: kLine with text() and length() holding it (without its line end,
  // valid until the next call), kEnd at end of file, or kError with the channel's error as
  // the interpreter result.
  ReadStatus Next(Tcl_Interp* interp);

  // Reads the lines before line firstLine (counted from 1); stops early at end of file.
  int SkipTo(Tcl_Interp* interp, int64_t firstLine);

  const char* text() const { return text_; }
  std::size_t length() const { return length_; }
  // The current line as a Tcl object that the reader owns and reuses for every line.
  Tcl_Obj* LineObject();
  bool blockReads() const { return blockReads_; }

  // Closes the channel (Tcl_Close, whose result is of no use here), if open.
  void Close();

 private:
  // Next() for block reads: splits the last block at newlines, reading another when it is
  // used up and carrying a line that spans blocks.
  ReadStatus NextFromBlocks(Tcl_Interp* interp);
  // Next() for per-line reads with Tcl_GetsObj.
  ReadStatus NextFromGets(Tcl_Interp* interp);
  // Sets the channel's error, with the path, as the interpreter result; returns kError.
  ReadStatus ReadError(Tcl_Interp* interp);
  // Appends to the carried part of a line; false, with a message, when it grows too long.
  bool AppendCarry(Tcl_Interp* interp, const char* bytes, std::size_t count);

  Tcl_Channel channel_ = nullptr;
  ObjRef path_;
  ObjRef line_;   // per-line reads, and the object handed out by LineObject()
  ObjRef block_;  // block reads: the characters of the last Tcl_ReadChars
  // Where block reads end a line: at a newline, a CR, or a CR followed by a newline.
  enum class LineEnd { kNewline, kCr, kCrLf };

  // Finds the end of the next line in [next_, blockEnd_): stores the first byte of the line
  // end in *end and its length in *endLength, or returns false when the block holds none.
  bool FindLineEnd(char** end, std::size_t* endLength) const;

  bool blockReads_ = false;
  LineEnd lineEnd_ = LineEnd::kNewline;
  bool atEnd_ = false;
  bool lineInObject_ = false;  // line_ holds the current line
  char* next_ = nullptr;  // first unread byte of the block
  char* blockEnd_ = nullptr;
  TclBlock<char> carry_;  // a line that spans blocks
  std::size_t carryLength_ = 0;
  std::size_t carryRoom_ = 0;
  const char* text_ = "";
  std::size_t length_ = 0;
};

}  // namespace morvane
