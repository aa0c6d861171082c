// Files read whole as bytes, with no translation: RawFile and ReadWholeFile, for the commands
// that take a file's bytes as they are (sameFiles, formatDiff -readfiles).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "linediff/file_reader.h"

namespace morvane {
namespace {

// The room a file of unknown size (a FIFO, a device) starts with, and how much a read asks
// for at least: a Tcl channel's buffer.
constexpr std::size_t kFirstRoom = 65536;

}  // namespace

RawFile::~RawFile() {
  if (fd_ >= 0) close(fd_);
  if (channel_ != nullptr) Tcl_Close(nullptr, channel_);
}

int RawFile::Open(Tcl_Interp* interp, Tcl_Obj* path) {
  path_ = path;
  const auto* native = static_cast<const char*>(Tcl_FSGetNativePath(path));
  if (native == nullptr) {
    channel_ = Tcl_FSOpenFileChannel(interp, path, "r", 0);
    if (channel_ == nullptr) return TCL_ERROR;
    return Tcl_SetChannelOption(interp, channel_, "-translation", "binary");
  }
  do {
    fd_ = open(native, O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ >= 0) return TCL_OK;
  Tcl_SetErrno(errno);
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(path),
                                         Tcl_PosixError(interp)));
  return TCL_ERROR;
}

int64_t RawFile::Read(Tcl_Interp* interp, char* to, std::size_t room) {
  // Tcl_ReadRaw takes an int count on Tcl 8.6.
  constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
  if (room > kMostAtOnce) room = kMostAtOnce;
  int64_t count = 0;
  if (fd_ >= 0) {
    ssize_t got = 0;
    do {
      got = read(fd_, to, room);
    } while (got < 0 && errno == EINTR);
    if (got < 0) Tcl_SetErrno(errno);
    count = got;
  } else {
    count = Tcl_ReadRaw(channel_, to, static_cast<Tcl_Size>(room));
  }
  if (count < 0) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("error reading \"%s\": %s", Tcl_GetString(path_),
                                           Tcl_PosixError(interp)));
  }
  return count;
}

int64_t RawFile::RegularSize() const {
  if (fd_ < 0) return -1;
  struct stat status;
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<int64_t>(status.st_size);
}

bool ReadWholeFile(Tcl_Interp* interp, Tcl_Obj* path, CallGuard* guard, LargeBytes* bytes,
                   std::size_t* length) {
  *length = 0;
  RawFile file;
  if (file.Open(interp, path) != TCL_OK) return false;
  // A regular file is read into a block of its size (and one byte more, to see its end in
  // the same block); one that grows meanwhile, or a stream, into a block that doubles.
  const int64_t size = file.RegularSize();
  std::size_t room = size >= 0 && static_cast<uint64_t>(size) < SIZE_MAX / 2
                         ? static_cast<std::size_t>(size) + 1
                         : kFirstRoom;
  if (!bytes->TryResize(room)) {
    guard->NoteOutOfMemory();
    return false;
  }
  for (;;) {
    if (guard->Poll()) return false;
    if (*length == room) {
      if (room > SIZE_MAX / 2 || !bytes->TryResize(room * 2)) {
        guard->NoteOutOfMemory();
        return false;
      }
      room *= 2;
    }
    const int64_t count =
        file.Read(interp, static_cast<char*>(bytes->get()) + *length, room - *length);
    if (count < 0) return false;
    if (count == 0) return true;
    *length += static_cast<std::size_t>(count);
  }
}

}  // namespace morvane
