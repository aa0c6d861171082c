// Morvane::mergeFiles: the three-way merge of three text files read through Tcl channels,
// reporting line numbers counted from 1. Each file is read once; the text of its lines (after
// its substitution rules) is kept for the comparisons of the merge.
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "linediff/file_reader.h"
#include "linediff/line_tables.h"
#include "lines/lines.h"
#include "merge/merge.h"
#include "package/commands.h"

namespace morvane {

namespace {

// Table capacity guessed from a file's size: one line per 40 bytes, with a floor.
constexpr uint64_t kBytesPerLineGuess = 40;
constexpr uint64_t kLineCapacityFloor = 1000;
// The most text kept for one file: one request to Tcl's allocator.
constexpr uint64_t kMaxKeptText = UINT_MAX;

// The kept text of one file's lines, one after the other without line ends.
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

// Reads the lines of path into *lines and their texts into *kept, each line rewritten by rules
// (may be null) and hashed under ignoreFlags. Returns TCL_ERROR with the message of the open,
// a channel option, a read, or a refused size, or the guard's when the call was stopped or
// memory ran out.
int ReadFileLines(Tcl_Interp* interp, Tcl_Obj* path, uint64_t fileSize,
                  const MergeOptions& options, Tcl_Obj* rules, KeptText* keptText,
                  MergeLines* lines) {
  CallGuard* guard = options.compare.guard;
  auto outOfMemory = [&] {
    guard->NoteOutOfMemory();
    return guard->FailForPath(path);
  };
  const uint32_t maxLines = MaxSideLines(1);
  uint64_t capacity = std::max<uint64_t>(fileSize / kBytesPerLineGuess, kLineCapacityFloor);
  capacity = std::min<uint64_t>(capacity, uint64_t{maxLines} + 1);
  if (!lines->lines.TryResize(capacity)) return outOfMemory();
  keptText->room = std::min<uint64_t>(std::max<uint64_t>(fileSize, 1), kMaxKeptText);
  if (!keptText->bytes.TryResize(keptText->room)) return outOfMemory();

  FileLineReader reader;
  if (reader.Open(interp, path, options.channels) != TCL_OK) return TCL_ERROR;
  uint32_t count = 0;
  for (;;) {
    ReadStatus status = reader.Next(interp);
    if (status == ReadStatus::kError) return TCL_ERROR;
    if (status == ReadStatus::kEnd) break;
    if (guard->Poll()) return guard->FailForPath(path);
    if (count == maxLines) return RefuseFile(interp, path, "has too many lines to merge");
    if (count + 1 >= capacity) {
      capacity = std::min<uint64_t>(capacity * 3 / 2, uint64_t{maxLines} + 1);
      if (!lines->lines.TryResize(capacity)) return outOfMemory();
    }
    MergeLine& line = lines->lines[count];
    const char* text = reader.text();
    std::size_t length = reader.length();
    ObjRef rewritten;
    if (rules != nullptr) {
      rewritten = ObjRef::Adopt(SubstituteLine(reader.LineObject(), rules, &options.compare));
      int rewrittenLength = 0;
      text = Tcl_GetStringFromObj(rewritten.get(), &rewrittenLength);
      length = static_cast<std::size_t>(rewrittenLength);
    }
    KeepStatus kept = KeepBytes(text, length, keptText);
    if (kept == KeepStatus::kTooLarge) return RefuseFile(interp, path, "is too large to merge");
    if (kept == KeepStatus::kNoMemory) return outOfMemory();
    line.length = static_cast<uint32_t>(length);
    HashText(text, length, options.compare.ignoreFlags, &line.hash, &line.exactHash);
    ++count;
  }
  // The texts lie one after the other; the block no longer moves.
  const char* next = keptText->bytes.get();
  for (uint32_t k = 0; k < count; ++k) {
    lines->lines[k].text = next;
    next += lines->lines[k].length;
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
  MergeOptions options;
  CallGuard guard(interp);
  options.compare.guard = &guard;
  if (ParseMergeOptions(interp, objc, objv, MergeCommand::kFiles, &options) != TCL_OK) {
    return TCL_ERROR;
  }
  Tcl_Obj* const* paths = objv + objc - 3;
  uint64_t sizes[kMergeInputs] = {};
  for (int input = 0; input < kMergeInputs; ++input) {
    Tcl_StatBuf stat;
    if (Tcl_FSStat(paths[input], &stat) != 0) {
      Tcl_SetResult(interp, const_cast<char*>("bad file"), TCL_STATIC);
      return TCL_ERROR;
    }
    sizes[input] = stat.st_size < 0 ? 0 : static_cast<uint64_t>(stat.st_size);
  }
  KeptText kept[kMergeInputs];
  MergeLines inputs[kMergeInputs];
  for (int input = 0; input < kMergeInputs; ++input) {
    if (ReadFileLines(interp, paths[input], sizes[input], options, options.rules[input].get(),
                      &kept[input], &inputs[input]) != TCL_OK) {
      return TCL_ERROR;
    }
  }
  Tcl_Obj* result = nullptr;
  if (MergeInputs(interp, inputs, &options.compare, 1, "files", &result) != TCL_OK) {
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace morvane
