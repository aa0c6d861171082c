// Morvane::moves and Morvane::movesAcross: the Tcl side of moved-code detection. Reads the
// options, the lines and the chunks of one comparison or of several into the stream of changed
// lines, runs the passes of moves.h and turns their stream positions back into line numbers.
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "moves/moves.h"
#include "moves/whitespace_words.h"
#include "package/commands.h"
#include "package/holders.h"

namespace morvane {

namespace {

using moves::ChangedLine;

// The options, in the order of movesOptionTable.
enum MovesOption {
  kOptionExact,
  kOptionFirst,
  kOptionMinalnum,
  kOptionResult,
  kOptionSimilarity,
  kOptionTabwidth,
  kOptionWs,
};
const char* const movesOptionTable[] = {
    "-exact", "-first", "-minalnum", "-result", "-similarity", "-tabwidth", "-ws", nullptr,
};

// The result forms, in the order of resultFormTable: moves, or git's blocks of one of its
// colouring modes (default and dimmed-zebra find zebra's blocks).
enum ResultForm { kFormMoves, kFormPlain, kFormBlocks, kFormZebra, kFormDefault, kFormDimmed };
const char* const resultFormTable[] = {
    "moves", "plain", "blocks", "zebra", "default", "dimmed-zebra", nullptr,
};

// git's --color-moved-ws words, in the order of whitespaceTable; "no" clears the words before.
const char* const whitespaceTable[] = {
    "ignore-space-at-eol", "ignore-space-change", "ignore-all-space",
    "allow-indentation-change", "no", nullptr,
};
constexpr uint32_t kWhitespaceBits[] = {
    moves::kIgnoreSpaceAtEol, moves::kIgnoreSpaceChange, moves::kIgnoreAllSpace,
    moves::kAllowIndentationChange, 0,
};

constexpr char kMemorySubject[] = "moved lines";

int Fail(Tcl_Interp* interp, const char* message) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
  return TCL_ERROR;
}

// Sets "PREFIXMESSAGE" as the result and returns TCL_ERROR.
int FailWithPrefix(Tcl_Interp* interp, const char* prefix, const char* message) {
  Tcl_Obj* text = Tcl_NewStringObj(prefix, -1);
  Tcl_AppendToObj(text, message, -1);
  Tcl_SetObjResult(interp, text);
  return TCL_ERROR;
}

// Sets "PREFIX "VALUE"SUFFIX" as the result and returns TCL_ERROR.
int FailWithValue(Tcl_Interp* interp, const char* prefix, Tcl_Obj* value, const char* suffix) {
  Tcl_Obj* message = Tcl_NewStringObj(prefix, -1);
  Tcl_AppendStringsToObj(message, "\"", Tcl_GetString(value), "\"", suffix,
                         static_cast<char*>(nullptr));
  Tcl_SetObjResult(interp, message);
  return TCL_ERROR;
}

struct MovesCall {
  moves::MoveOptions options;
  int64_t first = 0;
  int form = kFormMoves;
};

int GetCount(Tcl_Interp* interp, Tcl_Obj* value, int64_t low, int64_t high, const char* what,
             int64_t* out) {
  Tcl_WideInt number = 0;
  if (Tcl_GetWideIntFromObj(interp, value, &number) != TCL_OK) return TCL_ERROR;
  if (number < low || number > high) {
    char message[160];
    std::snprintf(message, sizeof message, "bad %s \"%.40s\": must be an integer from %lld to %lld",
                  what, Tcl_GetString(value), static_cast<long long>(low),
                  static_cast<long long>(high));
    return Fail(interp, message);
  }
  *out = number;
  return TCL_OK;
}

int ParseWhitespace(Tcl_Interp* interp, Tcl_Obj* value, uint32_t* whitespace) {
  Tcl_Size count = 0;
  Tcl_Obj** words = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &words) != TCL_OK) return TCL_ERROR;
  uint32_t bits = 0;
  for (Tcl_Size i = 0; i < count; ++i) {
    int index = 0;
    if (Tcl_GetIndexFromObj(interp, words[i], whitespaceTable, "whitespace mode", TCL_EXACT,
                            &index) != TCL_OK) {
      return TCL_ERROR;
    }
    bits = kWhitespaceBits[index] == 0 ? 0 : bits | kWhitespaceBits[index];
  }
  if ((bits & moves::kAllowIndentationChange) && bits != moves::kAllowIndentationChange) {
    return Fail(interp,
                "allow-indentation-change cannot be combined with other whitespace modes");
  }
  *whitespace = bits;
  return TCL_OK;
}

// Reads the options before the last operandCount words.
int ParseMovesOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], int operandCount,
                      MovesCall* call) {
  const int optionEnd = objc - operandCount;
  for (int i = 1; i < optionEnd; ++i) {
    int index = 0;
    if (Tcl_GetIndexFromObj(interp, objv[i], movesOptionTable, "option", 0, &index) != TCL_OK) {
      return TCL_ERROR;
    }
    if (index == kOptionExact) {
      call->options.findEdited = false;
      continue;
    }
    if (i + 1 >= optionEnd) return Fail(interp, "missing value");
    Tcl_Obj* value = objv[++i];
    int64_t number = 0;
    switch (index) {
      case kOptionFirst:
        if (GetCount(interp, value, 0, INT32_MAX / 2, "first line", &number) != TCL_OK) {
          return TCL_ERROR;
        }
        call->first = number;
        break;
      case kOptionMinalnum:
        if (GetCount(interp, value, 0, INT32_MAX, "letter and digit count", &number) != TCL_OK) {
          return TCL_ERROR;
        }
        call->options.minAlnum = static_cast<uint32_t>(number);
        break;
      case kOptionResult:
        if (Tcl_GetIndexFromObj(interp, value, resultFormTable, "result form", 0,
                                &call->form) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptionSimilarity: {
        double similarity = 0;
        if (Tcl_GetDoubleFromObj(interp, value, &similarity) != TCL_OK) return TCL_ERROR;
        if (!(similarity > 0 && similarity <= 1)) {
          return FailWithValue(interp, "bad similarity ", value,
                               ": must be a number above 0 and at most 1");
        }
        call->options.minSimilarity = similarity;
        break;
      }
      case kOptionTabwidth:
        if (GetCount(interp, value, 1, 256, "tab width", &number) != TCL_OK) return TCL_ERROR;
        call->options.tabWidth = static_cast<uint32_t>(number);
        break;
      case kOptionWs:
        if (ParseWhitespace(interp, value, &call->options.whitespace) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      default:
        break;
    }
  }
  return TCL_OK;
}

// The changed lines of every comparison, and where each came from.
struct Stream {
  std::vector<ChangedLine> lines;
  std::vector<uint32_t> comparison;  // per stream line
  std::vector<uint32_t> line;        // its position in its list, from 0
  std::vector<ObjRef> held;          // the objects of the texts
  uint32_t chunks = 0;
};

// Appends the changed lines of one comparison (lines1, lines2 and the chunks of a diff of
// them) to *stream. errorPrefix names the comparison in messages ("" for a single one).
// The chunks are read before the lines: reading a number can change the type of an object that
// is also a list of lines, which would free the element array of that list.
int ReadComparison(Tcl_Interp* interp, const MovesCall& call, uint32_t comparison,
                   Tcl_Obj* lines1, Tcl_Obj* lines2, Tcl_Obj* chunks, const char* errorPrefix,
                   Stream* stream) {
  Tcl_Size chunkCount = 0;
  Tcl_Obj** chunkList = nullptr;
  if (Tcl_ListObjGetElements(interp, chunks, &chunkCount, &chunkList) != TCL_OK) {
    return TCL_ERROR;
  }
  // Fail with errorPrefix, then prefix "CHUNK" suffix.
  auto failChunk = [&](Tcl_Size k, const char* prefix, const char* suffix) {
    Tcl_Obj* message = Tcl_NewStringObj(errorPrefix, -1);
    Tcl_AppendStringsToObj(message, prefix, "\"", Tcl_GetString(chunkList[k]), "\"", suffix,
                           static_cast<char*>(nullptr));
    Tcl_SetObjResult(interp, message);
    return TCL_ERROR;
  };
  std::vector<Tcl_WideInt> values(4 * static_cast<std::size_t>(chunkCount));
  for (Tcl_Size k = 0; k < chunkCount; ++k) {
    Tcl_Size fieldCount = 0;
    Tcl_Obj** fields = nullptr;
    Tcl_WideInt* value = &values[4 * static_cast<std::size_t>(k)];
    bool good = Tcl_ListObjGetElements(nullptr, chunkList[k], &fieldCount, &fields) == TCL_OK &&
                fieldCount == 4;
    for (int f = 0; good && f < 4; ++f) {
      good = Tcl_GetWideIntFromObj(nullptr, fields[f], &value[f]) == TCL_OK;
    }
    good = good && value[1] >= 0 && value[3] >= 0 && value[1] <= INT32_MAX &&
           value[3] <= INT32_MAX && value[0] >= INT32_MIN && value[0] <= INT32_MAX &&
           value[2] >= INT32_MIN && value[2] <= INT32_MAX;
    if (!good) {
      // The chunk list may have changed type meanwhile: its elements are read again.
      Tcl_ListObjGetElements(nullptr, chunks, &chunkCount, &chunkList);
      return failChunk(k, "bad chunk ", ": must be {line1 count1 line2 count2}");
    }
  }
  Tcl_Size count1 = 0;
  Tcl_Size count2 = 0;
  Tcl_Obj** elements1 = nullptr;
  Tcl_Obj** elements2 = nullptr;
  if (Tcl_ListObjGetElements(interp, lines1, &count1, &elements1) != TCL_OK) return TCL_ERROR;
  if (Tcl_ListObjGetElements(interp, lines2, &count2, &elements2) != TCL_OK) return TCL_ERROR;
  // lines2 may be lines1 read as a list again: take both arrays afresh.
  Tcl_ListObjGetElements(nullptr, lines1, &count1, &elements1);
  Tcl_ListObjGetElements(nullptr, chunks, &chunkCount, &chunkList);

  const int64_t first = call.first;
  int64_t end1 = first;
  int64_t end2 = first;
  for (Tcl_Size k = 0; k < chunkCount; ++k) {
    const Tcl_WideInt* value = &values[4 * static_cast<std::size_t>(k)];
    const int64_t start1 = value[0];
    const int64_t start2 = value[2];
    if (start1 < end1 || start2 < end2) {
      return failChunk(k, "chunk ", " overlaps the chunk before it or starts before the first line");
    }
    end1 = start1 + value[1];
    end2 = start2 + value[3];
    if (end1 > first + count1 || end2 > first + count2) {
      return failChunk(k, "chunk ", " goes past the last line");
    }
    if (value[1] == 0 && value[3] == 0) continue;
    const uint32_t chunk = stream->chunks++;
    for (int side = 1; side <= 2; ++side) {
      Tcl_Obj** elements = side == 1 ? elements1 : elements2;
      const int64_t start = (side == 1 ? start1 : start2) - first;
      const int64_t count = side == 1 ? value[1] : value[3];
      for (int64_t i = start; i < start + count; ++i) {
        Tcl_Size length = 0;
        ChangedLine line;
        // Held, so that the text stays while later comparisons are read.
        stream->held.emplace_back(elements[i]);
        line.text = Tcl_GetStringFromObj(elements[i], &length);
        // The passes count the characters of a line in 32 bits; a Tcl 9 string can be longer.
        if (length > static_cast<Tcl_Size>(INT32_MAX)) {
          return FailWithPrefix(interp, errorPrefix,
                                "line too long to look for moves: more than 2147483647 bytes");
        }
        line.length = static_cast<std::size_t>(length);
        line.chunk = chunk;
        line.run = 2 * chunk + static_cast<uint32_t>(side - 1);
        line.side = static_cast<uint8_t>(side);
        line.comparison = comparison;
        stream->lines.push_back(line);
        stream->comparison.push_back(comparison);
        stream->line.push_back(static_cast<uint32_t>(i));
      }
    }
  }
  return TCL_OK;
}

void AppendWide(Tcl_Obj* list, int64_t value) {
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(value));
}

// The moves as Tcl lists; across adds the comparison of each end.
Tcl_Obj* BuildMovesResult(const Stream& stream, const MovesCall& call,
                          const std::vector<moves::Move>& found, bool across) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (const moves::Move& move : found) {
    Tcl_Obj* item = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, item, Tcl_NewStringObj(move.edited ? "edited" : "moved", -1));
    if (across) AppendWide(item, stream.comparison[move.first1]);
    AppendWide(item, stream.line[move.first1] + call.first);
    AppendWide(item, move.count1);
    if (across) AppendWide(item, stream.comparison[move.first2]);
    AppendWide(item, stream.line[move.first2] + call.first);
    AppendWide(item, move.count2);
    Tcl_ListObjAppendElement(nullptr, item,
                             Tcl_NewDoubleObj(std::round(move.similarity * 1000) / 1000));
    Tcl_Obj* pairs = Tcl_NewListObj(0, nullptr);
    for (uint32_t position : move.pairs) AppendWide(pairs, stream.line[position] + call.first);
    Tcl_ListObjAppendElement(nullptr, item, pairs);
    Tcl_ListObjAppendElement(nullptr, result, item);
  }
  return result;
}

// git's blocks as Tcl lists: {side start count otherStart alternate}, across with the
// comparison before each start.
Tcl_Obj* BuildBlocksResult(const Stream& stream, const MovesCall& call,
                           const std::vector<moves::GitBlock>& blocks, bool across) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  for (const moves::GitBlock& block : blocks) {
    Tcl_Obj* item = Tcl_NewListObj(0, nullptr);
    AppendWide(item, stream.lines[block.first].side);
    if (across) AppendWide(item, stream.comparison[block.first]);
    AppendWide(item, stream.line[block.first] + call.first);
    AppendWide(item, block.count);
    if (across) AppendWide(item, stream.comparison[block.otherFirst]);
    AppendWide(item, stream.line[block.otherFirst] + call.first);
    AppendWide(item, block.alternate ? 1 : 0);
    Tcl_ListObjAppendElement(nullptr, result, item);
  }
  return result;
}

// Runs the passes the call asks for over stream and sets the result.
int FindAndReport(Tcl_Interp* interp, MovesCall* call, CallGuard* guard, const Stream& stream,
                  bool across) {
  // The passes number the stream's lines with 32-bit integers.
  if (stream.lines.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    return Fail(interp, "too many changed lines to look for moves: more than 1073741823");
  }
  call->options.guard = guard;
  if (call->form == kFormMoves) {
    std::vector<moves::Move> found;
    if (!moves::FindMoves(stream.lines, call->options, &found)) return guard->Fail(kMemorySubject);
    Tcl_SetObjResult(interp, BuildMovesResult(stream, *call, found, across));
    return TCL_OK;
  }
  moves::LineKeys keys;
  std::vector<moves::GitBlock> blocks;
  const moves::GitMode mode = call->form == kFormPlain    ? moves::GitMode::kPlain
                              : call->form == kFormBlocks ? moves::GitMode::kBlocks
                                                          : moves::GitMode::kZebra;
  if (!moves::ComputeLineKeys(stream.lines, call->options, &keys) ||
      !moves::FindGitBlocks(stream.lines, keys, mode, call->options, &blocks)) {
    return guard->Fail(kMemorySubject);
  }
  Tcl_SetObjResult(interp, BuildBlocksResult(stream, *call, blocks, across));
  return TCL_OK;
}

}  // namespace

int ParseMovesWhitespace(Tcl_Interp* interp, Tcl_Obj* value, uint32_t* whitespace) {
  return ParseWhitespace(interp, value, whitespace);
}

// Morvane::moves ?options? lines1 lines2 chunks
int MovesObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                Tcl_Obj* const objv[]) {
  if (objc < 4) {
    Tcl_WrongNumArgs(interp, 1, objv, kMovesUsage);
    return TCL_ERROR;
  }
  MovesCall call;
  if (ParseMovesOptions(interp, objc, objv, 3, &call) != TCL_OK) return TCL_ERROR;
  CallGuard guard(interp);
  try {
    Stream stream;
    if (ReadComparison(interp, call, 0, objv[objc - 3], objv[objc - 2], objv[objc - 1], "",
                       &stream) != TCL_OK) {
      return TCL_ERROR;
    }
    return FindAndReport(interp, &call, &guard, stream, false);
  } catch (const std::bad_alloc&) {
    guard.NoteOutOfMemory();
    return guard.Fail(kMemorySubject);
  }
}

// Morvane::movesAcross ?options? comparisons
int MovesAcrossObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                      Tcl_Obj* const objv[]) {
  if (objc < 2) {
    Tcl_WrongNumArgs(interp, 1, objv, kMovesAcrossUsage);
    return TCL_ERROR;
  }
  MovesCall call;
  if (ParseMovesOptions(interp, objc, objv, 1, &call) != TCL_OK) return TCL_ERROR;
  CallGuard guard(interp);
  Tcl_Size count = 0;
  Tcl_Obj** comparisons = nullptr;
  if (Tcl_ListObjGetElements(interp, objv[objc - 1], &count, &comparisons) != TCL_OK) {
    return TCL_ERROR;
  }
  // Comparisons are numbered in 32 bits; a Tcl 9 list can hold more.
  if (count > static_cast<Tcl_Size>(INT32_MAX)) {
    return Fail(interp, "too many comparisons to look for moves: more than 2147483647");
  }
  try {
    Stream stream;
    for (Tcl_Size c = 0; c < count; ++c) {
      Tcl_Size parts = 0;
      Tcl_Obj** part = nullptr;
      if (Tcl_ListObjGetElements(nullptr, comparisons[c], &parts, &part) != TCL_OK ||
          parts != 3) {
        return FailWithValue(interp, "bad comparison ", comparisons[c],
                             ": must be {lines1 lines2 chunks}");
      }
      char prefix[48];
      std::snprintf(prefix, sizeof prefix, "comparison %lld: ", static_cast<long long>(c));
      if (ReadComparison(interp, call, static_cast<uint32_t>(c), part[0], part[1], part[2],
                         prefix, &stream) != TCL_OK) {
        return TCL_ERROR;
      }
    }
    return FindAndReport(interp, &call, &guard, stream, true);
  } catch (const std::bad_alloc&) {
    guard.NoteOutOfMemory();
    return guard.Fail(kMemorySubject);
  }
}

}  // namespace morvane
