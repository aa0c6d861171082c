// Morvane::mergeFiles: the three-way merge of three text files read through Tcl channels,
// reporting line numbers counted from 1. Each file is read once; the text of its lines (and,
// with substitution rules, their rewritten text) is kept for the comparisons of the merge.
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "linediff/file_reader.h"
#include "linediff/line_tables.h"
#include "lines/lines.h"
#include "merge/merge.h"
#include "package/commands.h"
#include "package/large_block.h"

namespace morvane {

namespace {

// Table capacity guessed from a file's size: one line per 40 bytes, with a floor.
constexpr uint64_t kBytesPerLineGuess = 40;
constexpr uint64_t kLineCapacityFloor = 1000;
// The most text kept for one file: one request to Tcl's allocator.
constexpr uint64_t kMaxKeptText = UINT_MAX;

// The rewritten text of one file's lines, one after the other without line ends.
struct KeptText {
  TclBlock<char> bytes;
  uint64_t used = 0;
  uint64_t room = 0;
};

int RefuseFile(Tcl_Interp* interp, Tcl_Obj* path, const char* what) {
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("file \"%s\" %s", Tcl_GetString(path), what));
  return TCL_ERROR;
}

// How KeepBytes ended.
enum class KeepStatus { kKept, kTooLarge, kNoMemory };

// Appends length bytes to *kept, growing it by half as needed: kTooLarge when the text would
// pass kMaxKeptText, kNoMemory when the block cannot grow.
KeepStatus KeepBytes(const char* text, uint64_t length, KeptText* kept) {
  if (kept->used + length > kept->room) {
    if (kept->used + length > kMaxKeptText) return KeepStatus::kTooLarge;
    uint64_t room = std::max<uint64_t>(kept->room + kept->room / 2, kept->used + length);
    room = std::min<uint64_t>(room, kMaxKeptText);
    if (!kept->bytes.TryResize(room)) return KeepStatus::kNoMemory;
    kept->room = room;
  }
  std::copy(text, text + length, kept->bytes.get() + kept->used);
  kept->used += length;
  return KeepStatus::kKept;
}

// How a file's read ended, in the terms of the command's error.
int FailRead(ReadStatus status, CallGuard* guard, Tcl_Obj* path) {
  if (status == ReadStatus::kNoMemory) guard->NoteOutOfMemory();
  if (status == ReadStatus::kNoMemory || status == ReadStatus::kStopped) {
    return guard->FailForPath(path);
  }
  return TCL_ERROR;
}

// Reads the lines of path into *store and *lines, each line rewritten by rules (may be null;
// the rewritten texts are kept in *rewrittenText) and hashed under the ignore flags. With
// shared (the lines of an earlier input that is the same stream), takes the lines from there
// and leaves *store empty. Returns TCL_ERROR with the message of the open, a channel option,
// a read, or a refused size, or the guard's when the call was stopped or memory ran out.
int ReadFileLines(Tcl_Interp* interp, Tcl_Obj* path, uint64_t fileSize,
                  const MergeOptions& options, Tcl_Obj* rules, const LineStore* shared,
                  LineStore* store, KeptText* rewrittenText, MergeLines* lines) {
  CallGuard* guard = options.compare.guard;
  auto outOfMemory = [&] {
    guard->NoteOutOfMemory();
    return guard->FailForPath(path);
  };
  const uint32_t maxLines = MaxSideLines(1);
  uint64_t capacity = std::max<uint64_t>(fileSize / kBytesPerLineGuess, kLineCapacityFloor);
  capacity = std::min<uint64_t>(capacity, uint64_t{maxLines} + 1);
  if (!lines->lines.TryResize(capacity)) return outOfMemory();
  if (rules != nullptr) {
    // Never empty, so that every rewritten text points into a block.
    rewrittenText->room = std::min<uint64_t>(std::max<uint64_t>(fileSize, 1), kMaxKeptText);
    if (!rewrittenText->bytes.TryResize(rewrittenText->room)) return outOfMemory();
  }

  FileLineReader reader;
  ReaderSettings settings;
  settings.path = Tcl_GetString(path);
  if (options.channels.encoding) settings.encoding = Tcl_GetString(options.channels.encoding.get());
  if (options.channels.translation) {
    settings.translation = Tcl_GetString(options.channels.translation.get());
  }
  settings.profile = options.channels.profile;
  settings.stop.guard = guard;
  if (shared == nullptr && reader.Open(interp, settings) != TCL_OK) return TCL_ERROR;
  store->ExpectBytes(fileSize);
  const LineStore& lineText = shared != nullptr ? *shared : *store;
  LineStore::Cursor sharedLines(lineText);
  ObjRef lineObject(rules != nullptr ? Tcl_NewObj() : nullptr);
  uint32_t count = 0;
  for (;;) {
    ReadStatus status = ReadStatus::kEnd;
    if (shared == nullptr) {
      status = reader.Next(interp, store);
    } else if (count < shared->count()) {
      status = ReadStatus::kLine;
    }
    if (status == ReadStatus::kEnd) break;
    if (status != ReadStatus::kLine) return FailRead(status, guard, path);
    if (guard->Poll()) return guard->FailForPath(path);
    if (count == maxLines) return RefuseFile(interp, path, "has too many lines to merge");
    if (count + 1 >= capacity) {
      capacity = std::min<uint64_t>(capacity * 3 / 2, uint64_t{maxLines} + 1);
      if (!lines->lines.TryResize(capacity)) return outOfMemory();
    }
    MergeLine& line = lines->lines[count];
    std::size_t length = 0;
    const char* text =
        shared == nullptr ? store->LastLine(&length) : sharedLines.Line(count + 1, &length);
    ObjRef rewritten;  // holds the rewritten text until it is hashed
    if (rules != nullptr) {
      if (Tcl_IsShared(lineObject.get())) lineObject.reset(Tcl_NewObj());
      Tcl_SetStringObj(lineObject.get(), text, static_cast<Tcl_Size>(length));
      rewritten = ObjRef::Adopt(SubstituteLine(lineObject.get(), rules, &options.compare));
      Tcl_Size rewrittenLength = 0;
      text = Tcl_GetStringFromObj(rewritten.get(), &rewrittenLength);
      length = static_cast<std::size_t>(rewrittenLength);
      KeepStatus kept = KeepBytes(text, length, rewrittenText);
      if (kept == KeepStatus::kTooLarge) return RefuseFile(interp, path, "is too large to merge");
      if (kept == KeepStatus::kNoMemory) return outOfMemory();
    }
    line.length = static_cast<uint32_t>(length);
    HashText(text, length, options.compare.ignoreFlags, &line.hash, &line.exactHash);
    ++count;
  }
  // The texts no longer move: the store's lines stay where they are once read, and the
  // rewritten texts lie one after the other in their block.
  if (rules != nullptr) {
    const char* next = rewrittenText->bytes.get();
    for (uint32_t k = 0; k < count; ++k) {
      lines->lines[k].text = next;
      next += lines->lines[k].length;
    }
  } else {
    LineStore::Cursor cursor(lineText);
    for (uint32_t k = 0; k < count; ++k) {
      std::size_t length = 0;
      lines->lines[k].text = cursor.Line(k + 1, &length);
    }
  }
  lines->count = count;
  return TCL_OK;
}

}  // namespace

// Morvane::mergeFiles ?opts? base file1 file2
int MergeFilesObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                     Tcl_Obj* const objv[]) {
  if (objc < 4) {
    Tcl_WrongNumArgs(interp, 1, objv, kMergeFileUsage);
    return TCL_ERROR;
  }
  LargeBlockReuse reuse;  // first, so that it goes last, after every block of the call
  MergeOptions options;
  CallGuard guard(interp);
  options.compare.guard = &guard;
  if (ParseMergeOptions(interp, objc, objv, MergeCommand::kFiles, &options) != TCL_OK) {
    return TCL_ERROR;
  }
  Tcl_Obj* const* paths = objv + objc - 3;
  uint64_t sizes[kMergeInputs] = {};
  Tcl_StatBuf stats[kMergeInputs];
  for (int input = 0; input < kMergeInputs; ++input) {
    static const char* const kOperands[kMergeInputs] = {"base", "file1", "file2"};
    if (!ExamineOperand(interp, paths[input], kOperands[input], &stats[input])) return TCL_ERROR;
    sizes[input] = stats[input].st_size < 0 ? 0 : static_cast<uint64_t>(stats[input].st_size);
  }
  RegionList regions;
  {
    // The lines read go at the end of this block, before the result is made.
    LineStore stores[kMergeInputs];
    KeptText rewritten[kMergeInputs];
    MergeLines inputs[kMergeInputs];
    for (int input = 0; input < kMergeInputs; ++input) {
      // A stream given again (standard input, a FIFO) is read once: later inputs take its lines.
      const LineStore* shared = nullptr;
      for (int earlier = 0; earlier < input && shared == nullptr; ++earlier) {
        if (IsSameStream(paths[earlier], stats[earlier], paths[input], stats[input])) {
          shared = &stores[earlier];
        }
      }
      if (ReadFileLines(interp, paths[input], sizes[input], options, options.rules[input].get(),
                        shared, &stores[input], &rewritten[input], &inputs[input]) != TCL_OK) {
        return TCL_ERROR;
      }
    }
    if (MergeInputs(inputs, &options.compare, "files", &regions) != TCL_OK) return TCL_ERROR;
  }
  Tcl_Obj* result = BuildMergeResult(interp, regions, 1, &guard, "files");
  if (result == nullptr) return TCL_ERROR;
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace morvane
