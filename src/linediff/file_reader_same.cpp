// Morvane::sameFiles file1 file2: whether two files hold the same bytes. A folder comparison
// meets mostly files that did not change; this tells them in C, reading both side by side in
// blocks and stopping at the first difference, where reading them into Tcl values and
// comparing those took most of the comparison's time. The files are RawFiles: through a Tcl
// channel the 1,338 unchanged files of two checkouts of a large project took 60 ms, through
// their descriptors 29.
#include <sys/stat.h>

#include <cstring>

#include "linediff/file_reader.h"
#include "package/call_guard.h"
#include "package/commands.h"
#include "package/holders.h"
#include "package/tcl.h"

namespace morvane {
namespace {

constexpr const char kSameFilesUsage[] = "file1 file2";
constexpr const char kSubject[] = "sameFiles";
// Bytes read from each file at a time: the size of a Tcl channel buffer, big enough that the
// calls cost little beside the reading.
constexpr int kBlockBytes = 65536;

// One file being read and its current block.
struct SameFilesSide {
  RawFile file;
  TclBlock<char> block;
  int used = 0;
  bool ended = false;

  // Fills the block up to its size or the end of the file; fails with Tcl's message.
  int Fill(Tcl_Interp* interp) {
    used = 0;
    while (!ended && used < kBlockBytes) {
      const int64_t count = file.Read(interp, block.get() + used,
                                      static_cast<std::size_t>(kBlockBytes - used));
      if (count < 0) return TCL_ERROR;
      if (count == 0) ended = true;
      used += static_cast<int>(count);
    }
    return TCL_OK;
  }
};

// Sets *regular and *size from the file path (links followed); *regular is false when it
// cannot be examined.
void RegularSize(Tcl_Obj* path, bool* regular, Tcl_WideInt* size) {
  Tcl_StatBuf* status = Tcl_AllocStatBuf();
  *regular = Tcl_FSStat(path, status) == 0 && S_ISREG(Tcl_GetModeFromStat(status));
  *size = *regular ? Tcl_GetSizeFromStat(status) : 0;
  Tcl_Free(reinterpret_cast<char*>(status));
}

// Whether path1 and path2 are regular files of different sizes, examined by their names.
bool DifferentRegularSizes(Tcl_Obj* path1, Tcl_Obj* path2) {
  bool regular1 = false;
  bool regular2 = false;
  Tcl_WideInt size1 = 0;
  Tcl_WideInt size2 = 0;
  RegularSize(path1, &regular1, &size1);
  RegularSize(path2, &regular2, &size2);
  return regular1 && regular2 && size1 != size2;
}

}  // namespace

// Morvane::sameFiles file1 file2
int SameFilesObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                    Tcl_Obj* const objv[]) {
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, kSameFilesUsage);
    return TCL_ERROR;
  }
  CallGuard guard(interp);
  SameFilesSide sides[2];
  for (auto& side : sides) {
    if (!side.block.TryResize(kBlockBytes)) {
      guard.NoteOutOfMemory();
      return guard.Fail(kSubject);
    }
  }
  // Two regular files of different sizes differ without a byte read, even when one cannot be
  // opened. The sizes come from the open files' descriptors: examining each name first, a
  // second walk of its path, took a fifth of the call for the small files of a checkout.
  for (int k = 0; k < 2; ++k) {
    if (sides[k].file.Open(interp, objv[1 + k]) != TCL_OK) {
      if (!DifferentRegularSizes(objv[1], objv[2])) return TCL_ERROR;
      Tcl_ResetResult(interp);
      Tcl_SetObjResult(interp, Tcl_NewBooleanObj(0));
      return TCL_OK;
    }
  }
  const int64_t size1 = sides[0].file.RegularSize();
  const int64_t size2 = sides[1].file.RegularSize();
  if (size1 >= 0 && size2 >= 0 && size1 != size2) {
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(0));
    return TCL_OK;
  }
  for (;;) {
    if (guard.Poll(kBlockBytes / 64)) return guard.Fail(kSubject);
    for (int k = 0; k < 2; ++k) {
      if (sides[k].Fill(interp) != TCL_OK) return TCL_ERROR;
    }
    // A block is short only at the end of its file.
    if (sides[0].used != sides[1].used ||
        std::memcmp(sides[0].block.get(), sides[1].block.get(), static_cast<std::size_t>(sides[0].used)) != 0) {
      Tcl_SetObjResult(interp, Tcl_NewBooleanObj(0));
      return TCL_OK;
    }
    if (sides[0].ended && sides[1].ended) break;
  }
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(1));
  return TCL_OK;
}

}  // namespace morvane
