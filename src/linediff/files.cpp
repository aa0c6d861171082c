// Morvane::diffFiles: a line comparison of two files read through Tcl channels. A first pass
// keeps two hashes per line and builds the line tables; after the engine has matched the
// lines, a second pass reads both files again in step and confirms every matched pair.
#include <sys/stat.h>

#include <algorithm>
#ifdef MORVANE_STAGE_TIMES
#include <chrono>
#include <cstdio>

#include "engine/candidates.h"
#endif

#include "engine/budget.h"
#include "engine/engine.h"
#include "linediff/file_reader.h"
#include "linediff/line_tables.h"
#include "linediff/options.h"
#include "linediff/result.h"
#include "lines/lines.h"
#include "package/commands.h"

namespace morvane {

namespace {

// Table capacity guessed from a file's size: one line per 40 bytes, with a floor per side.
constexpr uint64_t kBytesPerLineGuess = 40;
constexpr uint32_t kSide2CapacityFloor = 5000;
constexpr uint32_t kSide1CapacityFloor = 10000;

// The substitution rules of a side, or null.
Tcl_Obj* SideRules(const CompareOptions* options, int leftSide) {
  return leftSide ? options->substLeft.get() : options->substRight.get();
}

// Hashes the reader's current line into entry. Without rules for the side the bytes are
// hashed where they lie; with rules the line goes through a Tcl object.
void HashCurrentLine(FileLineReader* reader, const CompareOptions* options, int leftSide,
                     LineEntry* entry) {
  if (SideRules(options, leftSide) == nullptr) {
    HashText(reader->text(), reader->length(), options->ignoreFlags, &entry->hash,
             &entry->exactHash);
  } else {
    HashLine(reader->LineObject(), options, leftSide, &entry->hash, &entry->exactHash);
  }
}

// Benchmark builds (MORVANE_STAGE_TIMES defined) print the seconds of every stage of a
// comparison to standard error; other builds compile it away.
struct StageClock {
#ifdef MORVANE_STAGE_TIMES
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  void Mark(const char* stage) {
    auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%s %.6f\n", stage,
                 std::chrono::duration<double>(now - last).count());
    last = now;
  }
#else
  void Mark(const char* /*stage*/) {}
#endif
};

// Runs the engine; benchmark builds also print how many class members the exact search visits
// and, when it runs (within the work budget), how many candidates it made, which show the cost
// of repeated lines. Beyond the budget the guarded search runs, as in every other build.
int32_t* RunEngine(const LineTables& tables, const CompareOptions* options) {
#ifdef MORVANE_STAGE_TIMES
  const uint64_t work = CountSearchWork(tables.n, tables.p.get(), tables.e.get(),
                                        options->skipEmpty != 0);
  if (work > kSearchBudget) {
    std::fprintf(stderr, "members %llu\ncandidates guarded\n",
                 static_cast<unsigned long long>(work));
    return BuildJVector(tables.n, tables.m, tables.p.get(), tables.e.get(), options);
  }
  EngineStats stats;
  int32_t* j = BuildJVectorCounted(tables.n, tables.m, tables.p.get(), tables.e.get(), options,
                                   &stats);
  std::fprintf(stderr, "members %llu\ncandidates %llu\n",
               static_cast<unsigned long long>(stats.equalPairs),
               static_cast<unsigned long long>(stats.candidates));
  return j;
#else
  return BuildJVector(tables.n, tables.m, tables.p.get(), tables.e.get(), options);
#endif
}

// Refuses a file whose tables would not fit the engine's 32-bit counts.
int RefuseLongFile(Tcl_Interp* interp, Tcl_Obj* path, uint32_t maxLines) {
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("file \"%s\" has too many lines to compare (more than %u)",
                                         Tcl_GetString(path), maxLines));
  return TCL_ERROR;
}

// What the first pass needs to read one side.
struct SideRead {
  Tcl_Obj* path;
  uint64_t fileSize;
  uint32_t capacityFloor;
  int32_t firstLine;
  int32_t lastLine;  // 0: through the last line
  int leftSide;
};

// Reads the lines of one side from firstLine on into entries (grown as needed), hashing each;
// the serial word gets the line number on side 2 and 0 on side 1, whose classes are looked up
// afterwards. Stores the number of lines in *count. Returns TCL_ERROR with the message of the
// open, a channel option, a read, or a refused size.
int ReadSideEntries(Tcl_Interp* interp, const SideRead& side, const CompareOptions* options,
                    const ChannelOptions& channels, TclBlock<LineEntry>* entries,
                    uint32_t* count) {
  uint32_t maxLines = MaxSideLines(side.firstLine);
  uint64_t capacity = std::max<uint64_t>(side.fileSize / kBytesPerLineGuess, side.capacityFloor);
  capacity = std::min<uint64_t>(capacity, uint64_t{maxLines} + 1);
  entries->resize(capacity);

  FileLineReader reader;
  if (reader.Open(interp, side.path, channels) != TCL_OK) return TCL_ERROR;
  if (reader.SkipTo(interp, side.firstLine) != TCL_OK) return TCL_ERROR;
  int64_t lineNumber = side.firstLine;
  uint32_t lines = 0;
  for (;;) {
    ReadStatus status = reader.Next(interp);
    if (status == ReadStatus::kError) return TCL_ERROR;
    if (status == ReadStatus::kEnd) break;
    if (lines == maxLines) return RefuseLongFile(interp, side.path, maxLines);
    ++lines;
    if (lines >= capacity) {
      capacity = std::min<uint64_t>(capacity * 3 / 2, uint64_t{maxLines} + 1);
      entries->resize(capacity);
    }
    LineEntry& entry = (*entries)[lines];
    entry.serial = side.leftSide ? 0 : lines;
    HashCurrentLine(&reader, options, side.leftSide, &entry);
    // The stop test follows the hashing, so a last line below the first takes one line.
    if (side.lastLine != 0 && side.lastLine <= lineNumber) break;
    ++lineNumber;
  }
  *count = lines;
  return TCL_OK;
}

// First pass: builds the P vector of file1 and the E vector of file2 into *tables. file2 is
// read first, since the lines of file1 are looked up among its sorted lines.
int ReadFileTables(Tcl_Interp* interp, Tcl_Obj* file1, Tcl_Obj* file2,
                   const CompareOptions* options, const ChannelOptions& channels,
                   LineTables* tables, StageClock* clock) {
  Tcl_StatBuf stat1;
  Tcl_StatBuf stat2;
  if (Tcl_FSStat(file1, &stat1) != 0 || Tcl_FSStat(file2, &stat2) != 0) {
    Tcl_SetResult(interp, const_cast<char*>("bad file"), TCL_STATIC);
    return TCL_ERROR;
  }
  auto sizeOf = [](const Tcl_StatBuf& stat) {
    return stat.st_size < 0 ? uint64_t{0} : static_cast<uint64_t>(stat.st_size);
  };

  TclBlock<LineEntry> v;
  uint32_t m = 0;
  SideRead side2{file2, sizeOf(stat2), kSide2CapacityFloor, options->firstLine2,
                 options->lastLine2, 0};
  if (ReadSideEntries(interp, side2, options, channels, &v, &m) != TCL_OK) return TCL_ERROR;
  clock->Mark("read2");
  SortLineEntries(v.get(), m);
  TclBlock<ClassEntry> e = TclBlock<ClassEntry>::Adopt(BuildClassTable(v.get(), m));
  // The class lookups need E alone, so the sorted V vector can go before file1 is read.
  v.reset();
  if (!e) {
    options->guard->NoteOutOfMemory();
    return options->guard->FailForPath(file2);
  }
  clock->Mark("tables2");

  TclBlock<LineEntry> p;
  uint32_t n = 0;
  SideRead side1{file1, sizeOf(stat1), kSide1CapacityFloor, options->firstLine1,
                 options->lastLine1, 1};
  if (ReadSideEntries(interp, side1, options, channels, &p, &n) != TCL_OK) return TCL_ERROR;
  clock->Mark("read1");
  FindLineClasses(e.get(), m, p.get(), n);
  clock->Mark("tables1");
  tables->n = n;
  tables->m = m;
  tables->p = std::move(p);
  tables->e = std::move(e);
  return TCL_OK;
}

// Tells whether the current lines of the two readers are equal under the options (0).
int CompareCurrentLines(FileLineReader* reader1, FileLineReader* reader2,
                        const CompareOptions* options) {
  if (!options->substLeft && !options->substRight) {
    return CompareTexts(reader1->text(), reader1->length(), reader2->text(), reader2->length(),
                        options->ignoreFlags);
  }
  return CompareLines(reader1->LineObject(), reader2->LineObject(), options);
}

// Second pass: reads both files again in step with the J vector and unmatches every pair
// that the full comparison finds different. Returns TCL_ERROR when a file cannot be opened
// or read again.
int ConfirmFileMatches(Tcl_Interp* interp, Tcl_Obj* file1, Tcl_Obj* file2,
                       const CompareOptions* options, const ChannelOptions& channels, uint32_t n,
                       int32_t* j) {
  FileLineReader reader1;
  FileLineReader reader2;
  if (reader1.Open(interp, file1, channels) != TCL_OK) return TCL_ERROR;
  if (reader2.Open(interp, file2, channels) != TCL_OK) return TCL_ERROR;
  if (reader1.SkipTo(interp, options->firstLine1) != TCL_OK) return TCL_ERROR;
  if (reader2.SkipTo(interp, options->firstLine2) != TCL_OK) return TCL_ERROR;

  // Every matched pair is reached once, in order, since the matched side-2 lines increase with
  // the side-1 lines. A file that shrank since the first pass gives empty lines.
  uint32_t line2 = 0;  // side-2 lines read so far
  for (uint32_t line1 = 1; line1 <= n; ++line1) {
    if (reader1.Next(interp) == ReadStatus::kError) return TCL_ERROR;
    auto match = static_cast<uint32_t>(j[line1]);
    if (match == 0) continue;
    while (line2 < match) {
      if (reader2.Next(interp) == ReadStatus::kError) return TCL_ERROR;
      ++line2;
    }
    if (CompareCurrentLines(&reader1, &reader2, options) != 0) j[line1] = 0;
  }
  return TCL_OK;
}

// Compares file1 and file2 and stores the new result list (no reference held) in *result.
int CompareFiles(Tcl_Interp* interp, Tcl_Obj* file1, Tcl_Obj* file2,
                 const CompareOptions* options, const ChannelOptions& channels,
                 Tcl_Obj** result) {
  StageClock clock;
  LineTables tables;
  if (ReadFileTables(interp, file1, file2, options, channels, &tables, &clock) != TCL_OK) {
    return TCL_ERROR;
  }
  uint32_t n = tables.n;
  uint32_t m = tables.m;
  if (n == 0 || m == 0) {
    *result = BuildEmptySideResult(interp, options, n, m);
    return TCL_OK;
  }
  TclBlock<int32_t> j = TclBlock<int32_t>::Adopt(RunEngine(tables, options));
  if (!j) return options->guard->FailForPaths(file1, file2);
  tables.p.reset();
  tables.e.reset();
  clock.Mark("engine");
  if (ConfirmFileMatches(interp, file1, file2, options, channels, n, j.get()) != TCL_OK) {
    return TCL_ERROR;
  }
  clock.Mark("confirm");
  *result = BuildResult(interp, options, n, m, j.get());
  clock.Mark("result");
  return TCL_OK;
}

}  // namespace

// Morvane::diffFiles ?opts? file1 file2
int DiffFilesObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                    Tcl_Obj* const objv[]) {
  if (objc < 3) {
    Tcl_WrongNumArgs(interp, 1, objv, kFileUsage);
    return TCL_ERROR;
  }
  CompareOptions options;
  CallGuard guard(interp);
  options.guard = &guard;
  ChannelOptions channels;
  if (ParseLineOptions(interp, objc, objv, LineCommand::kFiles, &options, &channels) != TCL_OK) {
    return TCL_ERROR;
  }
  NormalizeAlignPairs(&options);
  Tcl_Obj* result = nullptr;
  if (CompareFiles(interp, objv[objc - 2], objv[objc - 1], &options, channels, &result) !=
      TCL_OK) {
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace morvane
