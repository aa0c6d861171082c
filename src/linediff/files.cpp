// Morvane::diffFiles: a line comparison of two files read through Tcl channels. Each file is
// read once: its lines are kept as read, hashed into the line tables, and after the engine
// has matched the lines every matched pair is confirmed from the kept text. Large native
// files are read at the same time, file1 on a thread of its own while the calling thread
// reads file2 and builds its tables.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#ifdef MORVANE_STAGE_TIMES
#include <chrono>
#include <cstdio>

#include "engine/candidates.h"
#endif

#include "engine/budget.h"
#include "engine/class_index.h"
#include "engine/engine.h"
#include "linediff/file_reader.h"
#include "linediff/line_tables.h"
#include "linediff/options.h"
#include "linediff/result.h"
#include "lines/lines.h"
#include "package/commands.h"
#include "package/large_block.h"
#include "package/worker_thread.h"
#include "placement/placement.h"

namespace morvane {

namespace {

// Table capacity guessed from a file's size: one line per 40 bytes, with a floor per side and
// a cap, beyond which the table grows as lines arrive (a sparse or mostly empty file may be
// far larger than its lines need).
constexpr uint64_t kBytesPerLineGuess = 40;
constexpr uint32_t kSide2CapacityFloor = 5000;
constexpr uint32_t kSide1CapacityFloor = 10000;
constexpr uint64_t kCapacityCap = 1 << 20;

// Files from this size on are read on two threads. Below it, starting a thread and its
// interpreter costs more than reading the smaller file takes. Measured in fresh processes
// (medians of 11, alternating): two files of 570 KB took 25.2 ms on two threads and 23.0 ms
// on one, where the calling thread waited 3 ms for file1's thread after reading file2 in
// 1.4 ms; two of 2.6 MB took 64.6 ms on two threads and 66.1 ms on one.
constexpr uint64_t kThreadedReadBytes = 1024 * 1024;

// From this size of file1 on, the thread that reads it also puts its lines in hash order, so
// that their classes are found by one merge along file2's class table instead of a lookup a
// line; below it the calling thread builds the table of those lookups while it waits for the
// thread. Measured on the first 200,000 and 400,000 lines of the 1,000,000-line pair at 1%
// (7.4 and 14.4 MB; shared machine, medians of 9 to 21 runs): at 200,000 the sort was not
// over when the tables of file2 were, and the wait for it ate what the merge saved; at
// 400,000 the call took 7 ms less, at 1,000,000 23 ms less (the lookups 5 ms instead of 16).
constexpr uint64_t kThreadSortBytes = 10 << 20;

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

// What reading one side needs, as plain values that any thread can use.
struct SideRead {
  const char* path;
  const char* encoding;     // null: the channel's default
  const char* translation;  // null: the channel's default
  DecodeProfile profile;
  uint64_t fileSize;
  uint32_t capacityFloor;
  int32_t firstLine;
  int32_t lastLine;  // 0: through the last line
  int leftSide;
};

// Why reading a side failed: a message in the reading interpreter, memory, or a stop.
enum class SideFailure { kNone, kMessage, kMemory, kStopped };

// One side as read: the kept text, the line entries (hash per line; serial: the line number
// on side 2, 0 on side 1, whose classes are looked up afterwards) and their number; for a long
// side 1 read on a thread of its own, also its lines in hash order (SortLinesByHash), made by
// that thread while the calling thread builds the tables of side 2 (none when memory ran out).
struct SideLines {
  LineStore text;
  LargeBlock<LineEntry> entries;
  uint32_t count = 0;
  LargeBlock<uint64_t> order;
  // When both sides are one stream read once: its lines, whole, and how many of them lie
  // before the side's first line; text stays empty.
  const LineStore* shared = nullptr;
  uint32_t sharedSkipped = 0;
  const LineStore& lineText() const { return shared != nullptr ? *shared : text; }
};

// Whether the thread that reads a side 1 also sorts its lines by hash (kThreadSortBytes).
bool SortsOnItsThread(const SideRead& side) { return side.fileSize >= kThreadSortBytes; }

// Refuses a file whose tables would not fit the engine's 32-bit counts.
void RefuseLongFile(Tcl_Interp* interp, const char* path, uint32_t maxLines) {
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("file \"%s\" has too many lines to compare (more than %u)",
                                         path, maxLines));
}

SideFailure FailureOf(ReadStatus status) {
  if (status == ReadStatus::kStopped) return SideFailure::kStopped;
  return status == ReadStatus::kNoMemory ? SideFailure::kMemory : SideFailure::kMessage;
}

// Opens the file of a side for reading, with the side's channel settings.
int OpenSide(Tcl_Interp* interp, const SideRead& side, const ReadStop& stop,
             FileLineReader* reader) {
  ReaderSettings settings;
  settings.path = side.path;
  settings.encoding = side.encoding;
  settings.translation = side.translation;
  settings.profile = side.profile;
  settings.stop = stop;
  return reader->Open(interp, settings);
}

// Reads every line of the file of a side into *store, for two sides that are one stream.
SideFailure ReadWholeStream(Tcl_Interp* interp, const SideRead& side, const ReadStop& stop,
                            LineStore* store) {
  FileLineReader reader;
  if (OpenSide(interp, side, stop, &reader) != TCL_OK) return SideFailure::kMessage;
  const uint32_t maxLines = MaxSideLines(1);
  for (;;) {
    ReadStatus status = reader.Next(interp, store);
    if (status == ReadStatus::kEnd) return SideFailure::kNone;
    if (status != ReadStatus::kLine) return FailureOf(status);
    if (store->count() > maxLines) {
      RefuseLongFile(interp, side.path, maxLines);
      return SideFailure::kMessage;
    }
  }
}

// Reads the lines of one side from firstLine on into *lines, hashing each from the kept text
// (through a Tcl object when the side has substitution rules: only on the calling thread).
// With lines->shared set, takes the lines from that text instead of the file. Returns kNone,
// or why it failed; for kMessage the interpreter holds the message of the open, a channel
// option, a read, or a refused size.
SideFailure ReadSide(Tcl_Interp* interp, const SideRead& side, const CompareOptions* options,
                     const ReadStop& stop, SideLines* lines) {
  const uint32_t maxLines = MaxSideLines(side.firstLine);
  uint64_t capacity = std::max<uint64_t>(side.fileSize / kBytesPerLineGuess, side.capacityFloor);
  capacity = std::min<uint64_t>({capacity, kCapacityCap, uint64_t{maxLines} + 1});
  if (!lines->entries.TryResize(capacity)) return SideFailure::kMemory;
  lines->text.ExpectBytes(side.fileSize);

  FileLineReader reader;
  const LineStore* shared = lines->shared;
  uint32_t taken = 0;  // lines of the shared text passed
  if (shared == nullptr) {
    if (OpenSide(interp, side, stop, &reader) != TCL_OK) return SideFailure::kMessage;
    ReadStatus skipped = reader.SkipTo(interp, &lines->text, side.firstLine);
    if (skipped != ReadStatus::kEnd) return FailureOf(skipped);
  } else {
    taken = static_cast<uint32_t>(std::min<int64_t>(side.firstLine - 1, shared->count()));
    lines->sharedSkipped = taken;
  }
  std::optional<LineStore::Cursor> sharedLines;
  if (shared != nullptr) sharedLines.emplace(*shared);

  Tcl_Obj* rules = side.leftSide ? options->substLeft.get() : options->substRight.get();
  ObjRef lineObject(rules != nullptr ? Tcl_NewObj() : nullptr);
  int64_t lineNumber = side.firstLine;
  uint32_t count = 0;
  for (;;) {
    if (stop.Stop()) return SideFailure::kStopped;
    uint32_t exactHash = 0;
    const char* text = nullptr;
    std::size_t length = 0;
    ReadStatus status = ReadStatus::kEnd;
    if (shared == nullptr) {
      status = reader.Next(interp, &lines->text, rules == nullptr ? &exactHash : nullptr);
    } else if (taken < shared->count()) {
      text = sharedLines->Line(++taken, &length);
      if (rules == nullptr) exactHash = ExactHash(text, length);
      status = ReadStatus::kLine;
    }
    if (status == ReadStatus::kEnd) break;
    if (status != ReadStatus::kLine) return FailureOf(status);
    if (count == maxLines) {
      RefuseLongFile(interp, side.path, maxLines);
      return SideFailure::kMessage;
    }
    ++count;
    if (count >= capacity) {
      uint64_t grown = std::min<uint64_t>(capacity * 3 / 2, uint64_t{maxLines} + 1);
      if (!lines->entries.TryResize(grown)) return SideFailure::kMemory;
      capacity = grown;
    }
    LineEntry& entry = lines->entries[count];
    entry.serial = side.leftSide ? 0 : count;
    entry.exactHash = exactHash;
    entry.hash = exactHash;
    if (rules != nullptr || options->ignoreFlags != 0) {
      if (text == nullptr) text = lines->text.LastLine(&length);
      if (rules == nullptr) {
        entry.hash = HashKnowingExact(text, length, options->ignoreFlags, exactHash);
      } else {
        if (Tcl_IsShared(lineObject.get())) lineObject.reset(Tcl_NewObj());
        Tcl_SetStringObj(lineObject.get(), text, static_cast<int>(length));
        HashLine(lineObject.get(), options, side.leftSide, &entry.hash, &entry.exactHash);
      }
    }
    // The stop test follows the hashing, so a last line below the first takes one line.
    if (side.lastLine != 0 && side.lastLine <= lineNumber) break;
    ++lineNumber;
  }
  lines->count = count;
  return SideFailure::kNone;
}

// A copy of a Tcl value's text in a block of its own, for another thread to read.
TclBlock<char> CopyText(const char* text) {
  std::size_t length = std::strlen(text);
  TclBlock<char> copy(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

// Reading file1 on a thread of its own. The thread opens and reads the file with an
// interpreter of its own, so that every failure leaves the message that Tcl gives for it;
// the calling thread takes the message over once the thread has ended. Whatever way the call
// ends, the destructor tells the thread to stop and joins it, and the thread closes its
// channel before it ends.
//
// Tcl ends the process when an allocation of Tcl_CreateInterp fails, so the thread first asks
// for the interpreter's room, and the caller waits until the interpreter is made: nothing else
// allocates meanwhile, and the room asked for is still there when the interpreter takes it.
class SideReadingThread {
 public:
  // The thread reads into *lines, which the caller leaves alone until the thread has ended.
  SideReadingThread(const SideRead& side, const CompareOptions* options, SideLines* lines)
      : side_(side), options_(options), lines_(lines) {}

  // Starts the thread and waits until it has its interpreter (or has found no room for one);
  // false when Tcl cannot create a thread (the caller then reads itself).
  bool Start() {
    if (!thread_.Start(Read, this)) return false;
    std::unique_lock<std::mutex> lock(startMutex_);
    startSignal_.wait(lock, [this] { return started_; });
    return true;
  }

  // Waits for the thread, asking the guard every few milliseconds whether the call must
  // stop; when it must, tells the thread to stop and returns false after joining it.
  bool Wait(CallGuard* guard) { return thread_.Wait(guard); }

  SideFailure failure() const { return failure_; }

  // Sets the message and errorCode of a kMessage failure in interp.
  void TakeMessage(Tcl_Interp* interp) const {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message_ ? message_.get() : "", -1));
    if (errorCode_) Tcl_SetObjErrorCode(interp, Tcl_NewStringObj(errorCode_.get(), -1));
  }

 private:
  static void Read(void* data, const std::atomic<bool>& stopFlag) {
    auto* self = static_cast<SideReadingThread*>(data);
    if (!HasRoomFor(kInterpreterRoom)) {
      self->failure_ = SideFailure::kMemory;
      self->SignalStarted();
      return;
    }
    Tcl_Interp* interp = Tcl_CreateInterp();
    self->SignalStarted();
    ReadStop stop;
    stop.flag = &stopFlag;
    self->failure_ = ReadSide(interp, self->side_, self->options_, stop, self->lines_);
    if (self->failure_ == SideFailure::kNone && SortsOnItsThread(self->side_) &&
        !stop.Stop()) {
      SideLines* lines = self->lines_;
      if (!SortLinesByHash(lines->entries.get(), lines->count, &lines->order)) {
        lines->order.reset();
      }
    }
    if (self->failure_ == SideFailure::kMessage) {
      self->message_ = CopyText(Tcl_GetStringResult(interp));
      // The errorCode lies in the return options: no script ran that would set the variable.
      ObjRef options(Tcl_GetReturnOptions(interp, TCL_ERROR));
      ObjRef key(Tcl_NewStringObj("-errorcode", -1));
      Tcl_Obj* code = nullptr;
      if (Tcl_DictObjGet(nullptr, options.get(), key.get(), &code) == TCL_OK && code != nullptr) {
        self->errorCode_ = CopyText(Tcl_GetString(code));
      }
    }
    Tcl_DeleteInterp(interp);
  }

  void SignalStarted() {
    {
      std::lock_guard<std::mutex> lock(startMutex_);
      started_ = true;
    }
    startSignal_.notify_one();
  }

  // The room for the thread's interpreter: a second interpreter took 300-520 KB of address
  // space with Tcl 8.6.13 (VmSize before and after interp create), and a new thread's
  // allocator caches take blocks of their own, so twice the most, rounded up.
  static constexpr std::size_t kInterpreterRoom = std::size_t{1} << 20;

  SideRead side_;
  const CompareOptions* options_;
  SideLines* lines_;
  std::mutex startMutex_;
  std::condition_variable startSignal_;
  bool started_ = false;
  SideFailure failure_ = SideFailure::kNone;
  TclBlock<char> message_;
  TclBlock<char> errorCode_;
  // Last, so that it is destroyed, and the thread joined, before what the thread writes.
  WorkerThread thread_;
};

// Turns a failure of the calling thread's own reading into the command's error.
int FailSide(SideFailure failure, CallGuard* guard, Tcl_Obj* path) {
  if (failure == SideFailure::kMemory) guard->NoteOutOfMemory();
  if (failure == SideFailure::kMemory || failure == SideFailure::kStopped) {
    return guard->FailForPath(path);
  }
  return TCL_ERROR;
}

// Whether a path lies in Tcl's native filesystem: only there may another thread open it (a
// virtual filesystem runs scripts in the interpreter that mounted it).
bool IsNativePath(Tcl_Obj* path) {
  const Tcl_Filesystem* filesystem = Tcl_FSGetFileSystemForPath(path);
  return filesystem != nullptr && std::strcmp(filesystem->typeName, "native") == 0;
}

// Whether reading the two files on two threads pays: both large (or not plain files, whose
// size says nothing, such as pipes), no substitution rules (their Tcl objects belong to the
// calling thread) and both in the native filesystem.
bool ReadOnTwoThreads(Tcl_Obj* file1, Tcl_Obj* file2, const Tcl_StatBuf& stat1,
                      const Tcl_StatBuf& stat2, const CompareOptions* options) {
  if (options->substLeft || options->substRight) return false;
  auto large = [](const Tcl_StatBuf& stat) {
    return !S_ISREG(stat.st_mode) || static_cast<uint64_t>(stat.st_size) >= kThreadedReadBytes;
  };
  return large(stat1) && large(stat2) && IsNativePath(file1) && IsNativePath(file2);
}

// Reads both files into *side1 and *side2 and builds the tables: the E vector of file2 and
// the P vector of file1 with the class of every line. file2 is read first in the order of
// failures, since the lines of file1 are looked up among its sorted lines. Returns TCL_ERROR
// with the message that reading the two files one after the other would give.
int ReadFileTables(Tcl_Interp* interp, Tcl_Obj* file1, Tcl_Obj* file2,
                   const CompareOptions* options, const ChannelOptions& channels,
                   SideLines* side1, SideLines* side2, LineTables* tables, StageClock* clock) {
  CallGuard* guard = options->guard;
  Tcl_StatBuf stat1;
  Tcl_StatBuf stat2;
  if (!ExamineOperand(interp, file1, "file1", &stat1) ||
      !ExamineOperand(interp, file2, "file2", &stat2)) {
    return TCL_ERROR;
  }
  auto sizeOf = [](const Tcl_StatBuf& stat) {
    return stat.st_size < 0 ? uint64_t{0} : static_cast<uint64_t>(stat.st_size);
  };
  const char* encoding = channels.encoding ? Tcl_GetString(channels.encoding.get()) : nullptr;
  const char* translation =
      channels.translation ? Tcl_GetString(channels.translation.get()) : nullptr;
  SideRead read1{Tcl_GetString(file1), encoding, translation, channels.profile, sizeOf(stat1),
                 kSide1CapacityFloor, options->firstLine1, options->lastLine1, 1};
  SideRead read2{Tcl_GetString(file2), encoding, translation, channels.profile, sizeOf(stat2),
                 kSide2CapacityFloor, options->firstLine2, options->lastLine2, 0};

  ReadStop stop;
  stop.guard = guard;
  // One stream given twice (standard input, a FIFO) is read once, whole, and both sides take
  // their lines from it: a second reading would find it used up.
  const bool oneStream = IsSameStream(file1, stat1, file2, stat2);
  if (oneStream) {
    SideFailure failure = ReadWholeStream(interp, read2, stop, &side2->text);
    if (failure != SideFailure::kNone) return FailSide(failure, guard, file2);
    side1->shared = side2->shared = &side2->text;
  }

  // The reading thread gets copies of the texts it needs.
  TclBlock<char> path1;
  TclBlock<char> encoding1;
  TclBlock<char> translation1;
  // Joined on every way out by its destructor.
  std::optional<SideReadingThread> reader1;
  if (!oneStream && ReadOnTwoThreads(file1, file2, stat1, stat2, options)) {
    path1 = CopyText(read1.path);
    read1.path = path1.get();
    if (encoding != nullptr) read1.encoding = (encoding1 = CopyText(encoding)).get();
    if (translation != nullptr) read1.translation = (translation1 = CopyText(translation)).get();
    reader1.emplace(read1, options, side1);
    if (!reader1->Start()) reader1.reset();
  }

  SideFailure failure = ReadSide(interp, read2, options, stop, side2);
  if (failure != SideFailure::kNone) return FailSide(failure, guard, file2);
  clock->Mark("read2");
  LargeBlock<ClassEntry> e;
  SortLineEntries(side2->entries.get(), side2->count);
  const bool built = BuildClassTable(side2->entries.get(), side2->count, &e);
  // The class lookups need E alone, so the sorted V vector can go before file1 is read.
  side2->entries.reset();
  if (!built) return FailSide(SideFailure::kMemory, guard, file2);
  // The lookups of the lines of a file1 read on its thread that no merge will do need this
  // table of file2's classes, built while the thread may still be reading.
  std::optional<ClassIndex> classIndex;
  if (reader1 && !SortsOnItsThread(read1)) classIndex.emplace(e.get(), side2->count);
  clock->Mark("tables2");

  if (reader1) {
    if (!reader1->Wait(guard)) return guard->Fail("files");
    failure = reader1->failure();
    if (failure == SideFailure::kMessage) reader1->TakeMessage(interp);
    if (failure != SideFailure::kNone) return FailSide(failure, guard, file1);
  } else {
    failure = ReadSide(interp, read1, options, stop, side1);
    if (failure != SideFailure::kNone) return FailSide(failure, guard, file1);
  }
  clock->Mark("read1");
  if (side1->order) {
    MergeLineClasses(e.get(), side2->count, side1->order.get(), side1->entries.get(),
                     side1->count);
    side1->order.reset();
  } else if (classIndex) {
    classIndex->FindClasses(side1->entries.get(), side1->count);
  } else {
    FindLineClasses(e.get(), side2->count, side1->entries.get(), side1->count);
  }
  clock->Mark("tables1");
  tables->n = side1->count;
  tables->m = side2->count;
  tables->p = std::move(side1->entries);
  tables->e = std::move(e);
  return TCL_OK;
}

// Confirms every matched pair of the J vector from the kept text, under the options (each
// side's substitution rules applied as in the hashing), and unmatches the pairs that the full
// comparison finds different. Every matched pair is reached once, in order, since the matched
// side-2 lines increase with the side-1 lines. Returns TCL_ERROR when the call must stop.
int ConfirmMatches(const CompareOptions* options, const SideLines& side1,
                   const SideLines& side2, uint32_t n, int32_t* j) {
  const bool rules = options->substLeft || options->substRight;
  ObjRef line1(rules ? Tcl_NewObj() : nullptr);
  ObjRef line2(rules ? Tcl_NewObj() : nullptr);
  LineStore::Cursor cursor1(side1.lineText());
  LineStore::Cursor cursor2(side2.lineText());
  for (uint32_t k = 1; k <= n; ++k) {
    auto match = static_cast<uint32_t>(j[k]);
    if (match == 0) continue;
    if (options->guard->Poll()) return TCL_ERROR;
    std::size_t length1 = 0;
    std::size_t length2 = 0;
    const char* text1Line = cursor1.Line(k + side1.sharedSkipped, &length1);
    const char* text2Line = cursor2.Line(match + side2.sharedSkipped, &length2);
    int differ;
    if (!rules) {
      differ = CompareTexts(text1Line, length1, text2Line, length2, options->ignoreFlags);
    } else {
      if (Tcl_IsShared(line1.get())) line1.reset(Tcl_NewObj());
      if (Tcl_IsShared(line2.get())) line2.reset(Tcl_NewObj());
      Tcl_SetStringObj(line1.get(), text1Line, static_cast<int>(length1));
      Tcl_SetStringObj(line2.get(), text2Line, static_cast<int>(length2));
      differ = CompareLines(line1.get(), line2.get(), options);
    }
    if (differ != 0) j[k] = 0;
  }
  return TCL_OK;
}

// The kept text of the two files as the readable placement reads it, compared as
// ConfirmMatches compares a matched pair.
struct FilePlacementLines {
  const CompareOptions* options;
  const LineStore* text[2];
  ObjRef line1;  // work objects for the substitution rules, when there are any
  ObjRef line2;

  static const char* Text(void* context, int side, uint32_t line, std::size_t* length) {
    return static_cast<FilePlacementLines*>(context)->text[side]->Line(line, length);
  }
  static bool Equal(void* context, uint32_t line1, uint32_t line2) {
    auto* files = static_cast<FilePlacementLines*>(context);
    std::size_t length1 = 0;
    std::size_t length2 = 0;
    const char* text1 = files->text[0]->Line(line1, &length1);
    const char* text2 = files->text[1]->Line(line2, &length2);
    if (!files->line1) {
      return CompareTexts(text1, length1, text2, length2, files->options->ignoreFlags) == 0;
    }
    if (Tcl_IsShared(files->line1.get())) files->line1.reset(Tcl_NewObj());
    if (Tcl_IsShared(files->line2.get())) files->line2.reset(Tcl_NewObj());
    Tcl_SetStringObj(files->line1.get(), text1, static_cast<int>(length1));
    Tcl_SetStringObj(files->line2.get(), text2, static_cast<int>(length2));
    return CompareLines(files->line1.get(), files->line2.get(), files->options) == 0;
  }
  static bool Stop(void* context) {
    return static_cast<FilePlacementLines*>(context)->options->guard->Poll();
  }
};

// Places the change groups of j readably (see placement/placement.h). Returns TCL_ERROR with
// the reason noted in the guard when the call must stop or memory ran out.
int PlaceFileMatches(const CompareOptions* options, const LineStore& text1,
                     const LineStore& text2, uint32_t n, uint32_t m, int32_t* j) {
  const bool rules = options->substLeft || options->substRight;
  FilePlacementLines files{options, {&text1, &text2}, ObjRef(rules ? Tcl_NewObj() : nullptr),
                           ObjRef(rules ? Tcl_NewObj() : nullptr)};
  PlacementLines lines{&files, FilePlacementLines::Text, FilePlacementLines::Equal,
                       FilePlacementLines::Stop};
  lines.slowEqual = rules;
  PlacementOutcome placed = PlaceReadably(n, m, j, lines, options->alignPairs,
                                          options->alignCount);
  if (placed == PlacementOutcome::kOutOfMemory) options->guard->NoteOutOfMemory();
  return placed == PlacementOutcome::kPlaced ? TCL_OK : TCL_ERROR;
}

// Compares file1 and file2 and stores the new result list (no reference held) in *result.
int CompareFiles(Tcl_Interp* interp, Tcl_Obj* file1, Tcl_Obj* file2,
                 const CompareOptions* options, const ChannelOptions& channels,
                 Tcl_Obj** result) {
  StageClock clock;
  uint32_t n = 0;
  uint32_t m = 0;
  TclBlock<int32_t> j;
  {
    // The kept lines and the tables go at the end of this block, before the result is made.
    LineTables tables;
    SideLines side1;
    SideLines side2;
    if (ReadFileTables(interp, file1, file2, options, channels, &side1, &side2, &tables,
                       &clock) != TCL_OK) {
      return TCL_ERROR;
    }
    n = tables.n;
    m = tables.m;
    if (n != 0 && m != 0) {
      j = TclBlock<int32_t>::Adopt(RunEngine(tables, options));
      if (!j) return options->guard->FailForPaths(file1, file2);
      tables.p.reset();
      tables.e.reset();
      clock.Mark("engine");
      if (ConfirmMatches(options, side1, side2, n, j.get()) != TCL_OK) {
        return options->guard->FailForPath(file1);
      }
      clock.Mark("confirm");
      if (options->placement == kPlacementReadable &&
          PlaceFileMatches(options, side1.text, side2.text, n, m, j.get()) != TCL_OK) {
        return options->guard->FailForPaths(file1, file2);
      }
      clock.Mark("placement");
    }
  }
  *result = n == 0 || m == 0 ? BuildEmptySideResult(options, n, m)
                             : BuildResult(options, n, m, j.get());
  if (*result == nullptr) return options->guard->FailForPaths(file1, file2);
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
  LargeBlockReuse reuse;  // first, so that it goes last, after every block of the call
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
