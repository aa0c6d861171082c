// Morvane::formatDiff: two texts compared line by line and written as a diff, in the
// formats of the tools (unified, context, normal, side by side), with GNU diff's header lines
// and its rules for ignored changes.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "linediff/file_reader.h"
#include "linediff/options.h"
#include "output/diff_writer.h"
#include "output/format_common.h"
#include "output/git_style.h"
#include "moves/moves.h"
#include "moves/whitespace_words.h"
#include "output/word_diff.h"
#include "package/commands.h"

namespace morvane {

namespace {

constexpr char kSubject[] = "texts";

enum FormatOption {
  kOptFormat,
  kOptContext,
  kOptWidth,
  kOptLeftColumn,
  kOptSuppressCommon,
  kOptB,
  kOptW,
  kOptI,
  kOptNocase,
  kOptTrailingSpace,
  kOptTabExpansion,
  kOptCrlf,
  kOptStripCr,
  kOptBlankLines,
  kOptIgnore,
  kOptFunction,
  kOptNodigit,
  kOptNoempty,
  kOptRange,
  kOptAlign,
  kOptChunks,
  kOptLabel1,
  kOptLabel2,
  kOptName1,
  kOptName2,
  kOptFile1,
  kOptFile2,
  kOptAbsent1,
  kOptAbsent2,
  kOptColors,
  kOptHighlight,
  kOptChannel,
  kOptExpandTabs,
  kOptInitialTab,
  kOptTabSize,
  kOptLineFormats,
  kOptGroupFormats,
  kOptGitColors,
  kOptMoved,
  kOptDimmed,
  kOptEdited,
  kOptColorMoved,
  kOptMovedWs,
  kOptWordStyle,
  kOptReadFiles,
  kOptBinaryProbe,
};

const char* const formatOptionTable[] = {
    "-format",       "-context",    "-width",    "-leftcolumn", "-suppresscommon",
    "-b",            "-w",          "-i",        "-nocase",     "-trailingspace",
    "-tabexpansion", "-crlf",       "-stripcr",  "-blanklines", "-ignore",
    "-function",     "-nodigit",    "-noempty",  "-range",      "-align",
    "-chunks",       "-label1",     "-label2",   "-name1",      "-name2",
    "-file1",        "-file2",      "-absent1",  "-absent2",    "-colors",
    "-highlight",    "-channel",    "-expandtabs", "-initialtab", "-tabsize",
    "-lineformats",  "-groupformats", "-gitcolors", "-moved",     "-dimmed",
    "-edited",       "-colormoved", "-movedws",   "-wordstyle", "-readfiles", "-binaryprobe",
    nullptr,
};

bool TakesValue(int option) {
  switch (option) {
    case kOptLeftColumn:
    case kOptSuppressCommon:
    case kOptB:
    case kOptW:
    case kOptI:
    case kOptNocase:
    case kOptTrailingSpace:
    case kOptTabExpansion:
    case kOptCrlf:
    case kOptStripCr:
    case kOptBlankLines:
    case kOptNodigit:
    case kOptNoempty:
    case kOptAbsent1:
    case kOptAbsent2:
    case kOptExpandTabs:
    case kOptInitialTab:
    case kOptGitColors:
    case kOptDimmed:
    case kOptReadFiles:
      return false;
    default:
      return true;
  }
}

// kChunks writes nothing: the result is the chunks of the comparison, as -chunks takes them.
enum class Format {
  kUnified, kContext, kNormal, kSideBySide, kEd, kRcs, kMerged, kChunks, kWordDiff
};
const char* const formatTable[] = {"unified", "context", "normal", "side-by-side",
                                   "ed",      "rcs",     "merged", "chunks",
                                   "word-diff", nullptr};
// The -wordstyle values, in the order of WordStyle.
const char* const wordStyleTable[] = {"plain", "color", "porcelain", nullptr};

// The keys of -lineformats and -groupformats, in the order of MergedFormats' formats.
const char* const lineFormatTable[] = {"old", "new", "unchanged", nullptr};
const char* const groupFormatTable[] = {"old", "new", "changed", "unchanged", nullptr};

// -colormoved: the moves found in the call, as git colours them (default and dimmed-zebra
// are zebra's blocks, edited adds the moved-and-edited blocks); kMovedGiven: -moved and
// -edited give them.
enum ColorMoved { kMovedPlain, kMovedBlocks, kMovedZebra, kMovedDefault, kMovedDimmed,
                  kMovedEdited, kMovedGiven };
const char* const colorMovedTable[] = {"plain",        "blocks", "zebra", "default",
                                       "dimmed-zebra", "edited", nullptr};

// What a header line shows for one side.
struct SideHeader {
  ObjRef label;  // shown as it is when not empty
  ObjRef name;   // otherwise the name, quoted, and the time
  ObjRef file;   // the file whose modification time the header shows (else: now)
  bool absent = false;  // a missing file taken as empty: the header shows the epoch
};

struct FormatRequest {
  Format format = Format::kUnified;
  DiffLayout layout;
  KeyFolding folding;
  CompareOptions compare;
  ObjRef ignoreRes;
  ObjRef functionRes;
  ObjRef chunks;
  bool hasRange = false;
  int64_t range[4] = {};
  TclBlock<uint32_t> align;
  std::size_t alignCount = 0;
  SideHeader headers[2];
  DiffColours colours;
  ObjRef headerColour;
  ObjRef highlight;
  Tcl_Channel channel = nullptr;
  MergedFormats merged;
  bool gitColours = false;  // unified hunks in git's layout and colours (git_style.h)
  GitStyle git;
  ObjRef moved;             // git's moved blocks, for gitColours
  ObjRef edited;            // lines of moved-and-edited blocks, for gitColours
  int colorMoved = kMovedGiven;  // moves looked for here, in the order of colorMovedTable
  uint32_t movedWhitespace = 0;
  WordStyle wordStyle = WordStyle::kPlain;
  bool readFiles = false;  // the operands name files, read whole as bytes
  int64_t binaryProbe = -1;  // bytes at the start of each text looked at for a NUL (-1: none)
};

// Reads a -lineformats or -groupformats dict into formats (count of them, keys from table).
int ParseFormats(Tcl_Interp* interp, Tcl_Obj* value, const char* const* table, const char* what,
                 ObjRef* formats) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
  if (count % 2 != 0) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad %s value: give a dict {kind format ...}", what));
    return TCL_ERROR;
  }
  for (Tcl_Size k = 0; k < count; k += 2) {
    int kind = 0;
    if (Tcl_GetIndexFromObjStruct(interp, elements[k], table, sizeof(char*), "format kind", 0,
                                  &kind) != TCL_OK) {
      return TCL_ERROR;
    }
    std::size_t length = 0;
    if (TextBytes(interp, elements[k + 1], &length) == nullptr) return TCL_ERROR;
    formats[kind].reset(elements[k + 1]);
  }
  return TCL_OK;
}

// Fills in the merged formats not given, as GNU diff does: a line is "%l\n"; the group of
// removed (added) lines is the changed group's format, else "%<" ("%>"); the changed group is
// the two of them in a row; the unchanged group is "%=".
void CompleteMergedFormats(MergedFormats* formats) {
  for (ObjRef& line : formats->line) {
    if (!line) line.reset(Tcl_NewStringObj("%l\n", -1));
  }
  ObjRef* group = formats->group;
  const ObjRef& changed = group[MergedFormats::kChangedGroup];
  if (!group[MergedFormats::kOldGroup]) {
    group[MergedFormats::kOldGroup].reset(changed ? changed.get() : Tcl_NewStringObj("%<", -1));
  }
  if (!group[MergedFormats::kNewGroup]) {
    group[MergedFormats::kNewGroup].reset(changed ? changed.get() : Tcl_NewStringObj("%>", -1));
  }
  if (!group[MergedFormats::kUnchangedGroup]) {
    group[MergedFormats::kUnchangedGroup].reset(Tcl_NewStringObj("%=", -1));
  }
  if (!changed) {
    Tcl_Obj* both = Tcl_DuplicateObj(group[MergedFormats::kOldGroup].get());
    ObjRef hold(both);
    Tcl_Size length = 0;
    const unsigned char* added =
        Tcl_GetByteArrayFromObj(group[MergedFormats::kNewGroup].get(), &length);
    Tcl_Size oldLength = 0;
    Tcl_GetByteArrayFromObj(both, &oldLength);
    unsigned char* joined = Tcl_SetByteArrayLength(both, oldLength + length);
    std::memcpy(joined + oldLength, added, static_cast<std::size_t>(length));
    group[MergedFormats::kChangedGroup] = std::move(hold);
  }
}

// The bytes written, the size of the blocks handed to the channel: large enough that a
// write costs little beside making its lines, small enough that the output of large files
// is never held whole.
constexpr std::size_t kChannelBlockBytes = 1 << 20;

// Writes the output to a channel as puts -nonewline writes a byte array.
class ChannelSink : public ByteSink {
 public:
  explicit ChannelSink(Tcl_Channel channel) : channel_(channel) {}
  bool Write(const char* bytes, std::size_t length) override {
    ObjRef block(Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(bytes),
                                     static_cast<Tcl_Size>(length)));
    if (Tcl_WriteObj(channel_, block.get()) >= 0) return true;
    error_ = Tcl_GetErrno();
    return false;
  }
  // Sets Tcl's message for the failed write, as puts gives it.
  int Fail(Tcl_Interp* interp) const {
    Tcl_SetErrno(error_);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("error writing \"%s\": %s",
                                           Tcl_GetChannelName(channel_),
                                           Tcl_PosixError(interp)));
    return TCL_ERROR;
  }

 private:
  Tcl_Channel channel_;
  int error_ = 0;
};

// Reads the -colors dict: each key one of gitColourNames, each value the bytes of a sequence.
// The first five keys also colour the other formats; all are git's slots under -gitcolors.
int ParseColours(Tcl_Interp* interp, Tcl_Obj* value, FormatRequest* request) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
  if (count % 2 != 0) return FailWith(interp, "bad -colors value: give a dict {part sequence ...}");
  DiffColours& colours = request->colours;
  for (Tcl_Size k = 0; k < count; k += 2) {
    int part = 0;
    if (Tcl_GetIndexFromObjStruct(interp, elements[k], gitColourNames, sizeof(char*),
                                  "colour part", 0, &part) != TCL_OK) {
      return TCL_ERROR;
    }
    Tcl_Size length = 0;
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(elements[k + 1], &length);
    request->git.colours[part].assign(reinterpret_cast<const char*>(bytes),
                                      static_cast<std::size_t>(length));
    switch (part) {
      case kGitMeta: request->headerColour.reset(elements[k + 1]); break;
      case kGitFrag: colours.hunk.reset(elements[k + 1]); break;
      case kGitOld: colours.removed.reset(elements[k + 1]); break;
      case kGitNew: colours.added.reset(elements[k + 1]); break;
      case kGitReset: colours.reset.reset(elements[k + 1]); break;
      default: break;
    }
  }
  return TCL_OK;
}

// The -highlight command prefix, called as {*}prefix text1 text2 side.
class CommandHighlighter : public LineHighlighter {
 public:
  CommandHighlighter(Tcl_Interp* interp, Tcl_Obj* prefix) : interp_(interp), prefix_(prefix) {}
  bool Append(const char* text1, std::size_t length1, const char* text2, std::size_t length2,
              int side, ByteBuffer* out) override {
    ObjRef command(Tcl_DuplicateObj(prefix_));
    Tcl_Obj* words[] = {
        Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(text1),
                            static_cast<Tcl_Size>(length1)),
        Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(text2),
                            static_cast<Tcl_Size>(length2)),
        Tcl_NewIntObj(side)};
    if (Tcl_ListObjReplace(interp_, command.get(), INT_MAX, 0, 3, words) != TCL_OK) return false;
    if (Tcl_EvalObjEx(interp_, command.get(), TCL_EVAL_DIRECT) != TCL_OK) return false;
    Tcl_Size length = 0;
    const unsigned char* shown = Tcl_GetByteArrayFromObj(Tcl_GetObjResult(interp_), &length);
    out->Append(reinterpret_cast<const char*>(shown), static_cast<std::size_t>(length));
    Tcl_ResetResult(interp_);
    return true;
  }

 private:
  Tcl_Interp* interp_;
  Tcl_Obj* prefix_;
};

int ParseAlign(Tcl_Interp* interp, Tcl_Obj* value, FormatRequest* request) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
  if (count % 2 != 0) return FailWith(interp, "bad -align value: give pairs {line1 line2 ...}");
  request->align.reset();
  if (!request->align.TryResize(static_cast<std::size_t>(count))) {
    return FailWith(interp, "not enough memory for the -align pairs");
  }
  for (Tcl_Size k = 0; k < count; ++k) {
    int64_t line = 0;
    if (GetCount(interp, elements[k], 1, "bad -align value: line numbers count from 1",
                 &line) != TCL_OK) {
      return TCL_ERROR;
    }
    request->align[k] = static_cast<uint32_t>(std::min<int64_t>(line - 1, UINT32_MAX - 1));
  }
  auto* pairs = reinterpret_cast<std::pair<uint32_t, uint32_t>*>(request->align.get());
  std::stable_sort(pairs, pairs + count / 2);
  request->alignCount = static_cast<std::size_t>(count);
  return TCL_OK;
}

int ParseOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], FormatRequest* request) {
  for (int i = 1; i < objc - 2; ++i) {
    int option = 0;
    Tcl_Size count = 0;
    if (IsPlacementOption(objv[i]) || IsSearchOption(objv[i])) {
      if (TakePlacementOrSearch(interp, objv[i], i + 1 < objc - 2 ? objv[i + 1] : nullptr,
                                &request->compare) != TCL_OK) {
        return TCL_ERROR;
      }
      ++i;
      continue;
    }
    if (Tcl_GetIndexFromObjStruct(interp, objv[i], formatOptionTable, sizeof(char*), "option",
                                  0, &option) != TCL_OK) {
      return TCL_ERROR;
    }
    Tcl_Obj* value = nullptr;
    if (TakesValue(option)) {
      if (i + 1 >= objc - 2) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("missing value for %s", formatOptionTable[option]));
        return TCL_ERROR;
      }
      value = objv[++i];
    }
    DiffLayout& layout = request->layout;
    KeyFolding& folding = request->folding;
    switch (option) {
      case kOptFormat: {
        int format = 0;
        if (Tcl_GetIndexFromObjStruct(interp, value, formatTable, sizeof(char*), "format", 0,
                                      &format) != TCL_OK) {
          return TCL_ERROR;
        }
        request->format = static_cast<Format>(format);
        break;
      }
      case kOptContext:
        if (GetCount(interp, value, 0, "bad -context value: give a count of lines",
                     &layout.context) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptWidth:
        if (GetCount(interp, value, 1, "bad -width value: give a number of columns",
                     &layout.width) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptLeftColumn: layout.leftColumn = true; break;
      case kOptSuppressCommon: layout.suppressCommon = true; break;
      case kOptB: folding.spaceChange = true; break;
      case kOptW: folding.allSpace = true; break;
      case kOptI:
      case kOptNocase: folding.ignoreCase = true; break;
      case kOptTrailingSpace: folding.trailingSpace = true; break;
      case kOptTabExpansion: folding.tabExpansion = true; break;
      case kOptCrlf: folding.crlf = true; break;
      case kOptStripCr: folding.stripCr = true; break;
      case kOptBlankLines: layout.ignoreBlank = true; break;
      case kOptIgnore:
        if (CheckRegexps(interp, value, "-ignore") != TCL_OK) return TCL_ERROR;
        request->ignoreRes.reset(value);
        break;
      case kOptFunction:
        if (CheckRegexps(interp, value, "-function") != TCL_OK) return TCL_ERROR;
        request->functionRes.reset(value);
        break;
      case kOptNodigit: request->compare.ignoreFlags |= kIgnoreDigits; break;
      case kOptNoempty: request->compare.skipEmpty = 1; break;
      case kOptRange: {
        Tcl_Obj** elements = nullptr;
        if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
        if (count != 0 && count != 4) {
          return FailWith(interp, "bad -range value: give {first1 last1 first2 last2}");
        }
        request->hasRange = count == 4;
        for (Tcl_Size k = 0; k < count; ++k) {
          if (GetCount(interp, elements[k], 1, "bad -range value: line numbers count from 1",
                       &request->range[k]) != TCL_OK) {
            return TCL_ERROR;
          }
        }
        break;
      }
      case kOptAlign:
        if (ParseAlign(interp, value, request) != TCL_OK) return TCL_ERROR;
        break;
      case kOptChunks: request->chunks.reset(value); break;
      case kOptLabel1: request->headers[0].label.reset(value); break;
      case kOptLabel2: request->headers[1].label.reset(value); break;
      case kOptName1: request->headers[0].name.reset(value); break;
      case kOptName2: request->headers[1].name.reset(value); break;
      case kOptFile1: request->headers[0].file.reset(value); break;
      case kOptFile2: request->headers[1].file.reset(value); break;
      case kOptAbsent1: request->headers[0].absent = true; break;
      case kOptAbsent2: request->headers[1].absent = true; break;
      case kOptGitColors: request->gitColours = true; break;
      case kOptDimmed: request->git.dimmed = true; break;
      case kOptReadFiles: request->readFiles = true; break;
      case kOptBinaryProbe:
        if (GetCount(interp, value, 0, "bad -binaryprobe value: give a count of bytes",
                     &request->binaryProbe) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptMoved: request->moved.reset(value); break;
      case kOptEdited: request->edited.reset(value); break;
      case kOptColorMoved:
        if (Tcl_GetIndexFromObjStruct(interp, value, colorMovedTable, sizeof(char*),
                                      "moved colouring", 0, &request->colorMoved) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptMovedWs:
        if (ParseMovesWhitespace(interp, value, &request->movedWhitespace) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptColors:
        if (ParseColours(interp, value, request) != TCL_OK) return TCL_ERROR;
        break;
      case kOptChannel: {
        int mode = 0;
        request->channel = Tcl_GetChannel(interp, Tcl_GetString(value), &mode);
        if (request->channel == nullptr) return TCL_ERROR;
        if ((mode & TCL_WRITABLE) == 0) {
          Tcl_SetObjResult(interp, Tcl_ObjPrintf("channel \"%s\" wasn't opened for writing",
                                                 Tcl_GetString(value)));
          return TCL_ERROR;
        }
        break;
      }
      case kOptExpandTabs: layout.expandTabs = true; break;
      case kOptInitialTab: layout.initialTab = true; break;
      case kOptTabSize:
        if (GetCount(interp, value, 1, "bad -tabsize value: give a number of columns",
                     &layout.tabSize) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptLineFormats:
        if (ParseFormats(interp, value, lineFormatTable, "-lineformats",
                         request->merged.line) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptGroupFormats:
        if (ParseFormats(interp, value, groupFormatTable, "-groupformats",
                         request->merged.group) != TCL_OK) {
          return TCL_ERROR;
        }
        break;
      case kOptWordStyle: {
        int style = 0;
        if (Tcl_GetIndexFromObjStruct(interp, value, wordStyleTable, sizeof(char*), "word style",
                                      0, &style) != TCL_OK) {
          return TCL_ERROR;
        }
        request->wordStyle = static_cast<WordStyle>(style);
        break;
      }
      case kOptHighlight:
        if (Tcl_ListObjLength(interp, value, &count) != TCL_OK) return TCL_ERROR;
        request->highlight.reset(count != 0 ? value : nullptr);
        break;
    }
  }
  return TCL_OK;
}

// Reads the -chunks value (chunks counted from 1, in order) into *chunks, counted from 0.
int ParseChunks(Tcl_Interp* interp, Tcl_Obj* value, const TextSide& side1,
                const TextSide& side2, ChunkList* chunks) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
  int64_t end1 = 0;  // the lines (from 0) that the chunks so far reach
  int64_t end2 = 0;
  for (Tcl_Size k = 0; k < count; ++k) {
    Tcl_Size fields = 0;
    Tcl_Obj** numbers = nullptr;
    if (Tcl_ListObjGetElements(interp, elements[k], &fields, &numbers) != TCL_OK) {
      return TCL_ERROR;
    }
    int64_t values[4] = {};
    bool good = fields == 4;
    for (int f = 0; f < 4 && good; ++f) {
      good = GetCount(interp, numbers[f], f % 2 == 0 ? 1 : 0, "", &values[f]) == TCL_OK;
    }
    if (good) {
      const int64_t line1 = values[0] - 1;
      const int64_t line2 = values[2] - 1;
      good = line1 >= end1 && line2 >= end2 && line1 + values[1] <= side1.count &&
             line2 + values[3] <= side2.count;
      end1 = line1 + values[1];
      end2 = line2 + values[3];
    }
    if (!good) {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf(
                                   "bad chunk \"%s\": give {line1 count1 line2 count2} from 1, "
                                   "in order, within the texts",
                                   Tcl_GetString(elements[k])));
      return TCL_ERROR;
    }
    if (values[1] == 0 && values[3] == 0) continue;
    if (!chunks->Add({static_cast<uint32_t>(values[0] - 1), static_cast<uint32_t>(values[1]),
                      static_cast<uint32_t>(values[2] - 1), static_cast<uint32_t>(values[3])})) {
      return FailWith(interp, "not enough memory to compare texts");
    }
  }
  return TCL_OK;
}

// True when the time names in the local language: LC_ALL, else LC_TIME, else LANG names a
// locale other than C and POSIX (the order in which the C library picks it).
bool TimeLocaleIsNative() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && name[0] != '\0') break;
    name = nullptr;
  }
  return name != nullptr && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0;
}

// The modification time of the file at path, to the nanosecond when the system keeps it;
// false when it is no regular file.
bool FileTime(Tcl_Obj* path, struct timespec* when) {
  const char* native = static_cast<const char*>(Tcl_FSGetNativePath(path));
  struct stat status {};
  if (native != nullptr) {
    if (stat(native, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    *when = status.st_mtim;
    return true;
  }
  // A path of another Tcl filesystem: its time in whole seconds.
  Tcl_StatBuf* buffer = Tcl_AllocStatBuf();
  const bool regular = Tcl_FSStat(path, buffer) == 0 && S_ISREG(buffer->st_mode);
  if (regular) {
    when->tv_sec = buffer->st_mtime;
    when->tv_nsec = 0;
  }
  Tcl_Free(reinterpret_cast<char*>(buffer));
  return regular;
}

// The text of a header line for one side, without its marker and LF: the label, or the
// quoted name, a TAB and the time (the epoch for an absent file, the file's modification
// time, or the present time for a text that is no file), with nanoseconds and the local
// zone, as GNU diff writes them; the context format in the C locale has the POSIX form.
void AppendHeaderText(const SideHeader& header, bool posixTime, ByteBuffer* out) {
  if (header.label && Tcl_GetCharLength(header.label.get()) != 0) {
    AppendSystemBytes(header.label.get(), out);
    return;
  }
  ByteBuffer name;
  if (header.name) {
    AppendSystemBytes(header.name.get(), &name);
  } else if (header.file) {
    AppendSystemBytes(header.file.get(), &name);
  } else {
    name.AppendByte('-');
  }
  AppendQuotedName(name.data(), name.size(), out);
  out->AppendByte('\t');
  struct timespec when {};
  if (header.absent) {
    when = {};
  } else if (!header.file || !FileTime(header.file.get(), &when)) {
    clock_gettime(CLOCK_REALTIME, &when);
  }
  if (posixTime) {
    AppendLocalTime(when.tv_sec, "%a %b %e %T %Y", out);
    return;
  }
  AppendLocalTime(when.tv_sec, "%Y-%m-%d %H:%M:%S.", out);
  char nanoseconds[16];
  std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(when.tv_nsec));
  out->Append(nanoseconds);
  AppendLocalTime(when.tv_sec, " %z", out);
}

// Tests lines against the -ignore expressions.
class RegexpIgnoreTest : public IgnoreTest {
 public:
  RegexpIgnoreTest(Tcl_Interp* interp, Tcl_Obj* res) : matcher_(interp, res) {}
  bool Matches(const char* line, std::size_t length) const override {
    return matcher_.Matches(line, length);
  }

 private:
  RegexpMatcher matcher_;
};

// The function line of -function: searches back from a hunk's first line only to where the
// previous hunk's search began, and keeps the last line found.
class RegexpFunctionFinder : public FunctionLineFinder {
 public:
  RegexpFunctionFinder(Tcl_Interp* interp, Tcl_Obj* res, const TextSide& side)
      : matcher_(interp, res), side_(side) {}
  void Append(int64_t first, ByteBuffer* out) override {
    for (int64_t i = first - 1; i >= lastSearch_; --i) {
      const auto k = static_cast<uint32_t>(i);
      if (matcher_.Matches(side_.Line(k), side_.LineLength(k))) {
        lastSearch_ = first;
        lastMatch_ = i;
        AppendText(i, out);
        return;
      }
    }
    lastSearch_ = first;
    if (lastMatch_ >= 0) AppendText(lastMatch_, out);
  }

 private:
  // The line without leading white space, cut to 40 bytes, without trailing white space.
  void AppendText(int64_t i, ByteBuffer* out) const {
    const auto k = static_cast<uint32_t>(i);
    const char* line = side_.Line(k);
    std::size_t length = side_.LineLength(k);
    auto white = [](char c) {
      return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
    };
    while (length > 0 && white(*line)) {
      ++line;
      --length;
    }
    length = std::min<std::size_t>(length, 40);
    while (length > 0 && white(line[length - 1])) --length;
    out->AppendByte(' ');
    out->Append(line, length);
  }

  RegexpMatcher matcher_;
  const TextSide& side_;
  int64_t lastSearch_ = 0;
  int64_t lastMatch_ = -1;
};

// The moved lines of one comparison under -colormoved, found here from its chunks (as
// Morvane::moves finds them from the same lines and chunks) into the marks of style. False
// when the guard stopped the search.
bool FindMovedLines(const FormatRequest& request, const TextSide& side1, const TextSide& side2,
                    const ChunkList& chunks, CallGuard* guard, GitStyle* style) {
  std::vector<moves::ChangedLine> stream;
  std::vector<uint32_t> lineOf;
  uint32_t chunkNumber = 0;
  for (std::size_t c = 0; c < chunks.count; ++c) {
    const Chunk& chunk = chunks.items[c];
    if (chunk.count1 == 0 && chunk.count2 == 0) continue;
    for (int side = 1; side <= 2; ++side) {
      const TextSide& text = side == 1 ? side1 : side2;
      const uint32_t first = side == 1 ? chunk.line1 : chunk.line2;
      const uint32_t count = side == 1 ? chunk.count1 : chunk.count2;
      for (uint32_t k = first; k < first + count; ++k) {
        moves::ChangedLine line;
        line.text = text.Line(k);
        // The line as split at its LF, a CR kept: as git compares it.
        line.length = text.LineLength(k) + ((text.start[k] & TextSide::kFlag) != 0 ? 1 : 0);
        line.chunk = chunkNumber;
        line.run = 2 * chunkNumber + static_cast<uint32_t>(side - 1);
        line.side = static_cast<uint8_t>(side);
        stream.push_back(line);
        lineOf.push_back(k);
      }
    }
    ++chunkNumber;
  }
  style->marks1.assign(side1.count, 0);
  style->marks2.assign(side2.count, 0);
  if (stream.empty()) return true;
  moves::MoveOptions options;
  options.whitespace = request.movedWhitespace;
  options.guard = guard;
  const moves::GitMode mode = request.colorMoved == kMovedPlain    ? moves::GitMode::kPlain
                              : request.colorMoved == kMovedBlocks ? moves::GitMode::kBlocks
                                                                   : moves::GitMode::kZebra;
  moves::LineKeys keys;
  std::vector<moves::GitBlock> blocks;
  if (!moves::ComputeLineKeys(stream, options, &keys) ||
      !moves::FindGitBlocks(stream, keys, mode, options, &blocks)) {
    return false;
  }
  for (const moves::GitBlock& block : blocks) {
    const uint8_t mark = kMarkMoved | (block.alternate ? kMarkAlternate : 0);
    for (uint32_t p = block.first; p < block.first + block.count; ++p) {
      (stream[p].side == 1 ? style->marks1 : style->marks2)[lineOf[p]] = mark;
    }
  }
  if (request.colorMoved != kMovedEdited) return true;
  std::vector<moves::Move> found;
  if (!moves::FindMoves(stream, options, &found)) return false;
  style->partner1.assign(side1.count, -1);
  style->partner2.assign(side2.count, -1);
  for (const moves::Move& move : found) {
    if (!move.edited) continue;
    for (uint32_t side = 1; side <= 2; ++side) {
      const uint32_t first = side == 1 ? move.first1 : move.first2;
      const uint32_t count = side == 1 ? move.count1 : move.count2;
      for (uint32_t p = first; p < first + count; ++p) {
        uint8_t& mark = (side == 1 ? style->marks1 : style->marks2)[lineOf[p]];
        if ((mark & kMarkMoved) == 0) mark = kMarkMoved | kMarkEdited;
      }
    }
    for (std::size_t i = 0; i + 1 < move.pairs.size(); i += 2) {
      const uint32_t p1 = move.pairs[i];
      const uint32_t p2 = move.pairs[i + 1];
      style->partner1[lineOf[p1]] = static_cast<int32_t>(style->partners.size());
      style->partners.emplace_back(stream[p2].text, stream[p2].length);
      style->partner2[lineOf[p2]] = static_cast<int32_t>(style->partners.size());
      style->partners.emplace_back(stream[p1].text, stream[p1].length);
    }
  }
  return true;
}

// Compares (or takes the chunks of) the two texts, bytes1[0, length1) and bytes2[0, length2),
// and writes the whole output into *out.
int FormatDiff(Tcl_Interp* interp, FormatRequest* request, const char* bytes1,
               std::size_t length1, const char* bytes2, std::size_t length2, ByteBuffer* out,
               bool* differ) {
  CallGuard* guard = request->compare.guard;
  const bool withKeys = !request->chunks;
  request->folding.tabSize = static_cast<std::size_t>(request->layout.tabSize);
  TextSide sides[2];
  TextSide& side1 = sides[0];
  TextSide& side2 = sides[1];
  bool tooLong = false;
  const char* const bytes[] = {bytes1, bytes2};
  const std::size_t sizes[] = {length1, length2};
  if (!ReadTextSides(bytes, sizes, 2, request->folding, withKeys, guard, sides, &tooLong)) {
    if (tooLong) return FailWith(interp, "text too long to compare: too many lines");
    return guard->Fail(kSubject);
  }
  DiffLayout& layout = request->layout;
  CompareSpan span;
  span.to1 = side1.count;
  span.to2 = side2.count;
  if (request->hasRange) {
    const int64_t* range = request->range;
    span.from1 = static_cast<uint32_t>(std::min<int64_t>(side1.count, range[0] - 1));
    span.to1 = static_cast<uint32_t>(std::min<int64_t>(side1.count, std::max(range[1], range[0])));
    span.from2 = static_cast<uint32_t>(std::min<int64_t>(side2.count, range[2] - 1));
    span.to2 = static_cast<uint32_t>(std::min<int64_t>(side2.count, std::max(range[3], range[2])));
  }
  layout.from1 = span.from1;
  layout.to1 = span.to1;
  ChunkList chunks;
  if (request->chunks) {
    if (ParseChunks(interp, request->chunks.get(), side1, side2, &chunks) != TCL_OK) {
      return TCL_ERROR;
    }
  } else {
    span.alignPairs = request->align.get();
    span.alignCount = request->alignCount;
    if (!CompareSides(side1, side2, span, &request->compare, &chunks)) {
      return guard->Fail(kSubject);
    }
  }
  if (request->format == Format::kChunks) {
    ObjRef list(Tcl_NewListObj(0, nullptr));
    for (std::size_t c = 0; c < chunks.count; ++c) {
      if (guard->Poll()) return guard->Fail(kSubject);
      const Chunk& chunk = chunks.items[c];
      Tcl_Obj* item[] = {Tcl_NewWideIntObj(int64_t{chunk.line1} + 1),
                         Tcl_NewWideIntObj(chunk.count1),
                         Tcl_NewWideIntObj(int64_t{chunk.line2} + 1),
                         Tcl_NewWideIntObj(chunk.count2)};
      Tcl_ListObjAppendElement(nullptr, list.get(), Tcl_NewListObj(4, item));
    }
    Tcl_SetObjResult(interp, list.get());
    return TCL_OK;
  }
  if (request->gitColours && request->moved &&
      ParseMovedBlocks(interp, request->moved.get(), side1, side2, &request->git) != TCL_OK) {
    return TCL_ERROR;
  }
  if (request->gitColours && request->edited &&
      ParseEditedLines(interp, request->edited.get(), side1, side2, &request->git) != TCL_OK) {
    return TCL_ERROR;
  }
  if (request->gitColours && request->colorMoved != kMovedGiven) {
    request->git.dimmed = request->colorMoved == kMovedDimmed;
    if (!FindMovedLines(*request, side1, side2, chunks, guard, &request->git)) {
      return guard->Fail(kSubject);
    }
  }
  // -B and -ignore: which chunks may be ignored.
  TclBlock<uint8_t> ignorable;
  Tcl_Size ignoreCount = 0;
  if (request->ignoreRes &&
      Tcl_ListObjLength(interp, request->ignoreRes.get(), &ignoreCount) != TCL_OK) {
    return TCL_ERROR;
  }
  if (layout.ignoreBlank || ignoreCount != 0) {
    layout.spaceBlank = request->folding.whiteSpace();
    if (!ignorable.TryResize(chunks.count)) {
      guard->NoteOutOfMemory();
      return guard->Fail(kSubject);
    }
    RegexpIgnoreTest test(interp, request->ignoreRes.get());
    for (std::size_t c = 0; c < chunks.count; ++c) {
      if (guard->Poll()) return guard->Fail(kSubject);
      ignorable[c] = ChunkIsIgnorable(layout, chunks.items[c], side1, side2, test) ? 1 : 0;
    }
  }
  if (request->format != Format::kUnified && request->format != Format::kContext &&
      request->format != Format::kWordDiff) {
    layout.context = 0;
  }
  HunkList hunks;
  if (!GroupHunks(chunks, layout.context, ignorable.get(), &hunks)) {
    guard->NoteOutOfMemory();
    return guard->Fail(kSubject);
  }
  *differ = hunks.count != 0;
  if (request->format == Format::kMerged) {
    // The merged output is the whole of both texts, changed or not.
    CompleteMergedFormats(&request->merged);
    if (!MergedFormatsNestWithinBound(layout, request->merged)) {
      return FailWith(interp, "bad group format: conditionals nested more than 1000 deep");
    }
    if (!WriteMergedFormats(layout, side1, side2, chunks, hunks, request->merged, guard, out)) {
      if (!out->ok() && !out->sinkFailed()) guard->NoteOutOfMemory();
      if (out->sinkFailed()) return TCL_ERROR;
      return guard->Fail(kSubject);
    }
    return TCL_OK;
  }
  // Two columns show every line, changed or not, as GNU diff -y does.
  if (hunks.count == 0 && request->format != Format::kSideBySide) return TCL_OK;

  Tcl_Size functionCount = 0;
  if (request->functionRes &&
      Tcl_ListObjLength(interp, request->functionRes.get(), &functionCount) != TCL_OK) {
    return TCL_ERROR;
  }
  RegexpFunctionFinder finder(interp, request->functionRes.get(), side1);
  FunctionLineFinder* function = functionCount != 0 ? &finder : nullptr;
  CommandHighlighter highlighter(interp, request->highlight.get());
  if (request->gitColours) {
    request->git.keepCr = !request->folding.stripCr;
    // git's colours everywhere, -colors overriding them.
    auto colour = [&](int slot) {
      const std::string& sequence = request->git.colours[slot];
      return Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(sequence.data()),
                                 static_cast<Tcl_Size>(sequence.size()));
    };
    request->headerColour.reset(colour(kGitMeta));
    request->colours.hunk.reset(colour(kGitFrag));
    request->colours.removed.reset(colour(kGitOld));
    request->colours.added.reset(colour(kGitNew));
    request->colours.reset.reset(colour(kGitReset));
  }
  HunkWriter writer{&layout, &side1, &side2, &chunks, &hunks, &request->colours, function,
                    request->highlight ? &highlighter : nullptr, guard};
  // The two header lines: marker and text in the header colour.
  auto appendHeaders = [&](const char* marker1, const char* marker2) {
    for (int side = 0; side < 2; ++side) {
      AppendObjBytes(request->headerColour.get(), out);
      out->Append(side == 0 ? marker1 : marker2);
      AppendHeaderText(request->headers[side],
                       request->format == Format::kContext && !TimeLocaleIsNative(), out);
      AppendObjBytes(request->colours.reset.get(), out);
      out->AppendByte('\n');
    }
  };
  bool written = false;
  switch (request->format) {
    case Format::kUnified:
      appendHeaders("--- ", "+++ ");
      written = request->gitColours ? WriteGitUnifiedHunks(&writer, request->git, out)
                                    : WriteUnifiedHunks(&writer, out);
      if (writer.failed) return TCL_ERROR;
      break;
    case Format::kWordDiff:
      appendHeaders("--- ", "+++ ");
      written = WriteWordDiffHunks(&writer, request->wordStyle, out);
      break;
    case Format::kContext:
      appendHeaders("*** ", "--- ");
      written = WriteContextHunks(&writer, out);
      break;
    case Format::kNormal:
      written = WriteNormalHunks(&writer, out);
      break;
    case Format::kSideBySide:
      written = WriteSideBySide(layout, side1, side2, chunks, hunks, guard, out);
      break;
    case Format::kEd:
      written = WriteEdHunks(&writer, out);
      break;
    case Format::kRcs:
      written = WriteRcsHunks(&writer, out);
      break;
    case Format::kMerged:
    case Format::kChunks:
      break;
  }
  if (out->sinkFailed()) return TCL_ERROR;
  if (!written || !out->ok()) {
    if (!out->ok()) guard->NoteOutOfMemory();
    return guard->Fail(kSubject);
  }
  return TCL_OK;
}

}  // namespace

// Morvane::formatDiff ?options? text1 text2
int FormatDiffObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                     Tcl_Obj* const objv[]) {
  if (objc < 3) {
    Tcl_WrongNumArgs(interp, 1, objv, kFormatDiffUsage);
    return TCL_ERROR;
  }
  LargeBlockReuse reuse;  // first, so that it goes last, after every block of the call
  FormatRequest request;
  CallGuard guard(interp);
  request.compare.guard = &guard;
  if (ParseOptions(interp, objc, objv, &request) != TCL_OK) return TCL_ERROR;
  ByteBuffer out;
  ChannelSink sink(request.channel);
  if (request.channel != nullptr) out.SetSink(&sink, kChannelBlockBytes);
  // The texts: the operands' bytes, or under -readfiles the bytes of the files they name, read
  // here in C, where a Tcl channel and the value it fills took as long as the comparison.
  LargeBytes read[2];
  const char* bytes[2] = {};
  std::size_t lengths[2] = {};
  for (int side = 0; side < 2; ++side) {
    Tcl_Obj* operand = objv[objc - 2 + side];
    if (!request.readFiles) {
      bytes[side] = TextBytes(interp, operand, &lengths[side]);
      if (bytes[side] == nullptr) return TCL_ERROR;
      continue;
    }
    if (!ReadWholeFile(interp, operand, &guard, &read[side], &lengths[side])) {
      return guard.stopped() ? guard.FailForPath(operand) : TCL_ERROR;
    }
    bytes[side] = static_cast<const char*>(read[side].get());
  }
  // A text with a NUL byte near its start is binary, as the tools tell it: nothing is
  // written, and the caller reports it its own way.
  for (int side = 0; side < 2 && request.binaryProbe >= 0; ++side) {
    const std::size_t probed =
        std::min(lengths[side], static_cast<std::size_t>(std::min<int64_t>(request.binaryProbe, INT64_MAX)));
    if (probed != 0 && std::memchr(bytes[side], '\0', probed) != nullptr) {
      Tcl_Obj* operand = objv[objc - 2 + side];
      Tcl_SetObjResult(interp, request.readFiles
                                   ? Tcl_ObjPrintf("\"%s\" holds binary content",
                                                   Tcl_GetString(operand))
                                   : Tcl_ObjPrintf("text%d holds binary content", side + 1));
      Tcl_SetErrorCode(interp, "MORVANE", "FORMATDIFF", "BINARY", side == 0 ? "1" : "2",
                       nullptr);
      return TCL_ERROR;
    }
  }
  bool differ = false;
  int status = TCL_ERROR;
  try {
    status = FormatDiff(interp, &request, bytes[0], lengths[0], bytes[1], lengths[1], &out,
                        &differ);
  } catch (const std::bad_alloc&) {
    // The moved lines' tables (git_style.h) are standard containers.
    guard.NoteOutOfMemory();
    return guard.Fail(kSubject);
  }
  if (status != TCL_OK) return out.sinkFailed() ? sink.Fail(interp) : TCL_ERROR;
  if (request.format == Format::kChunks) return TCL_OK;
  if (request.channel == nullptr) return SetBytesResult(interp, out);
  // Written to the channel: the result tells whether the texts differ (in the merged
  // format the output is there either way).
  if (!out.Flush()) return sink.Fail(interp);
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(differ));
  return TCL_OK;
}

}  // namespace morvane
