// Morvane::saveFile path data: replaces a file with new bytes so that no failure (a full disk,
// the file-size limit, an I/O error) can leave it cut short. The bytes go to a new file in the
// same folder, which is flushed to the disk and then renamed over the target: a reader sees
// either the old file or the new one, and after a crash the name holds one of them whole.
//
// Under a file-size limit (ulimit -f) a write past it raises SIGXFSZ, whose default action ends
// the process; a Tcl script cannot ignore a signal, so the signal is blocked on the calling
// thread while the bytes are written, the write then fails with EFBIG, and the pending signal
// is taken before the thread's mask is given back.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "package/byte_operand.h"
#include "package/commands.h"
#include "package/tcl.h"

namespace morvane {
namespace {

// As many links as the kernel follows in one path lookup before it gives ELOOP.
constexpr int kMaxLinkHops = 40;
// Names tried for the temporary file before giving up; one is taken only by a file left
// behind by a process of the same id, or by another thread of this one saving at once.
constexpr int kTemporaryNameTries = 100;
// The part of the target's name kept in the temporary file's name, so that the name with its
// prefix and suffix stays within the 255 bytes a name may have on the usual file systems.
constexpr std::size_t kKeptNameBytes = 200;
// Bytes handed to one write(): Linux writes at most 0x7ffff000 at a time anyway.
constexpr std::size_t kWriteChunk = std::size_t{1} << 30;

// A file descriptor, closed when the holder goes (unless Close was called first).
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Takes over fd, which no other holder owns, in place of an empty holder's nothing.
  void Adopt(int fd) { fd_ = fd; }
  // Closes the descriptor; returns 0 or the errno of close, which on some file systems (NFS)
  // is where a failed write is first reported.
  int Close() {
    int result = close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The name of the temporary file, removed when the holder goes unless Keep was called.
class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  void Hold(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }
  // The file now has its final name: nothing to remove.
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// Blocks SIGXFSZ on the calling thread while it lives, so that a write past the file-size
// limit fails with EFBIG instead of ending the process. A signal that such a write made
// pending is taken before the old mask comes back, since unblocking would deliver it.
class FileSizeSignalBlock {
 public:
  FileSizeSignalBlock() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    sigemptyset(&previous_);
    pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
  }
  ~FileSizeSignalBlock() {
    // A thread that had it blocked already keeps what is pending, as it asked.
    if (!sigismember(&previous_, SIGXFSZ)) {
      sigset_t pending;
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
        const timespec noWait = {0, 0};
        sigtimedwait(&signal_, nullptr, &noWait);
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
  FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

 private:
  sigset_t signal_;
  sigset_t previous_;
};

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string TailOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from path to the file they lead to, which may not exist yet (a link
// to a missing file is saved through, as open would). Returns 0 or an errno.
int FollowLinks(std::string* path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status;
    if (lstat(path->c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 64) + 1,
                     '\0');
    for (;;) {
      ssize_t length = readlink(path->c_str(), &link[0], link.size());
      if (length < 0) return errno;
      if (static_cast<std::size_t>(length) < link.size()) {
        link.resize(static_cast<std::size_t>(length));
        break;
      }
      // The link grew since lstat.
      link.resize(link.size() * 2);
    }
    *path = (!link.empty() && link[0] == '/') ? link : FolderOf(*path) + "/" + link;
  }
  return ELOOP;
}

// Writes all length bytes; returns 0 or an errno (EFBIG past the file-size limit).
int WriteAll(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length < kWriteChunk ? length : kWriteChunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Writes the bytes to the file and flushes them to the disk; returns 0 or an errno. A file
// system that cannot flush (EINVAL) has nothing to lose by it.
int WriteAndFlush(int fd, const unsigned char* bytes, std::size_t length) {
  FileSizeSignalBlock block;
  int error = WriteAll(fd, bytes, length);
  if (error == 0 && fsync(fd) != 0 && errno != EINVAL) error = errno;
  return error;
}

// Creates the temporary file beside target, readable by its owner only when it will take an
// existing file's permissions (so the new bytes are never more open than the old ones), with
// the permissions that open gives a new file otherwise. Returns 0 or an errno.
int CreateTemporary(const std::string& target, bool replacing, TemporaryName* name,
                    FileDescriptor* fd) {
  static std::atomic<unsigned> sequence{0};
  std::string prefix = FolderOf(target) + "/." + TailOf(target).substr(0, kKeptNameBytes) + ".";
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%ld-%u.tmp", static_cast<long>(getpid()),
                  sequence.fetch_add(1));
    std::string candidate = prefix + suffix;
    int created = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                       replacing ? 0600 : 0666);
    if (created >= 0) {
      name->Hold(std::move(candidate));
      fd->Adopt(created);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives the new file the old one's owner, group and permissions. Only the superuser may give a
// file away, and a user only to a group of theirs; where that is refused, the file stays the
// user's own, as it would be had they written it anew. Returns 0 or an errno.
int TakeAttributes(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// Makes the rename itself last through a crash. The file is already in place and whole, so a
// folder that cannot be flushed changes nothing for the caller.
void FlushFolder(const std::string& folder) {
  FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)fsync(fd.get());
}

// Replaces the file at target (links followed) with the bytes; returns 0 or an errno.
int SaveBytes(std::string target, const unsigned char* bytes, std::size_t length) {
  int error = FollowLinks(&target);
  if (error != 0) return error;
  struct stat old;
  bool replacing = stat(target.c_str(), &old) == 0;
  if (!replacing && errno != ENOENT) return errno;
  if (replacing && S_ISDIR(old.st_mode)) return EISDIR;
  if (replacing && !S_ISREG(old.st_mode)) {
    // A device or a FIFO cannot be renamed over (replacing /dev/null with a file would break
    // the system): its bytes are written to it.
    FileDescriptor fd(open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    FileSizeSignalBlock block;
    error = WriteAll(fd.get(), bytes, length);
    int closed = fd.Close();
    return error != 0 ? error : closed;
  }
  TemporaryName temporary;
  FileDescriptor fd;
  error = CreateTemporary(target, replacing, &temporary, &fd);
  if (error == 0 && replacing) error = TakeAttributes(fd.get(), old);
  if (error == 0) error = WriteAndFlush(fd.get(), bytes, length);
  int closed = fd.Close();
  if (error == 0) error = closed;
  if (error == 0 && rename(temporary.path().c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) return error;
  temporary.Keep();
  FlushFolder(FolderOf(target));
  return 0;
}

// Fails with the reason of the errno, errorCode {POSIX NAME reason} as Tcl's file commands
// give it.
int FailWithErrno(Tcl_Interp* interp, Tcl_Obj* path, int error) {
  Tcl_ResetResult(interp);  // first, since it clears the errorCode too
  Tcl_SetErrno(error);
  const char* reason = Tcl_PosixError(interp);
  Tcl_AppendResult(interp, "couldn't save \"", Tcl_GetString(path), "\": ", reason, nullptr);
  return TCL_ERROR;
}

}  // namespace

// Morvane::saveFile path data: see the file comment. Returns the empty string.
int SaveFileObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                   Tcl_Obj* const objv[]) {
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, kSaveFileUsage);
    return TCL_ERROR;
  }
  std::size_t length = 0;
  const unsigned char* bytes = ByteOperand(interp, objv[2], &length);
  if (bytes == nullptr) return TCL_ERROR;
  // The name as Tcl's own file commands read it (relative to the current folder, in the
  // system encoding); the empty name has none, nor has a path of another file system (a
  // virtual one).
  const char* native = static_cast<const char*>(Tcl_FSGetNativePath(objv[1]));
  if (native == nullptr) {
    return FailWithErrno(interp, objv[1], *Tcl_GetString(objv[1]) == '\0' ? ENOENT : EXDEV);
  }
  int error = ENOMEM;
  try {
    error = SaveBytes(native, bytes, length);
  } catch (const std::bad_alloc&) {
    // Left as ENOMEM: the names are the only blocks taken here.
  }
  if (error != 0) return FailWithErrno(interp, objv[1], error);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace morvane
