// Large blocks mapped with transparent huge pages, and the Tcl_AttemptAlloc path for the rest.
#include "package/large_block.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "package/tcl.h"

#if defined(__linux__) || defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define MORVANE_SANITIZED 1
#endif
#endif

#if defined(__linux__) && defined(MREMAP_MAYMOVE) && defined(MADV_HUGEPAGE) && \
    !defined(MORVANE_SANITIZED)
#define MORVANE_MAP_LARGE_BLOCKS 1
#endif

namespace morvane {

namespace {

// Bytes from Tcl's allocator: at least one, so that null always means no memory.
void* TclAttempt(std::size_t bytes) {
  if (bytes > UINT_MAX) return nullptr;
  return Tcl_AttemptAlloc(static_cast<unsigned int>(bytes == 0 ? 1 : bytes));
}

void* TclAttemptResize(void* data, std::size_t bytes) {
  if (bytes > UINT_MAX) return nullptr;
  return Tcl_AttemptRealloc(static_cast<char*>(data),
                            static_cast<unsigned int>(bytes == 0 ? 1 : bytes));
}

// Largest piece HasRoomFor asks for at once; more is asked for as several pieces, held together.
constexpr std::size_t kRoomPieceBytes = std::size_t{1} << 30;
constexpr int kRoomPieces = 16;

// Needs below this are asked of malloc itself: a block below its least mmap threshold
// (glibc: 128 KB, raised but never lowered at run time) comes from the heap that Tcl's
// allocator fills its buckets and objects from. A mapping made and removed costs two system
// calls, 8 of the 12 us of a 100-character diffStrings2 call (perf); malloc and free of the
// same room take a small fraction of a microsecond.
constexpr std::size_t kHeapRoomBytes = std::size_t{112} << 10;

// Whether malloc can give bytes (below kHeapRoomBytes) now. Tcl_AttemptAlloc would not do
// for blocks up to 16 KB: Tcl's allocator serves them from free blocks it holds, which says
// nothing of the blocks it must ask for next. malloc answers null where it has no room and
// never ends the process, and its answer holds for what follows: a block it finds in its free
// memory is back there after free, for Tcl's allocations (made by the same thread); a block
// for which it grows the heap shows that the limits allowed that much now, as a mapping does.
// It also counts what a mapping misses: a heap that cannot grow in place takes a mapping of
// 1 MB. The block goes through a volatile pointer, since a compiler may drop a malloc whose
// block is only freed.
bool AttemptHeapRoom(std::size_t bytes) {
  void* volatile block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

// HasRoomFor without the release of kept mappings. Small needs ask malloc (AttemptHeapRoom);
// larger ones ask for address space, which malloc's large blocks and the mappings of
// LargeBytes share, and which a block left free in the heap would not give to a mapping.
// Where there is mmap that room is one mapping, made and unmapped again: it counts against
// the same limits as the blocks that follow (the address space, and the commit limit without
// overcommit), costs two system calls, and is not seen by a sanitizer's allocator, for which
// each large block costs far more (a reader asks before every block it reads).
bool AttemptRoom(std::size_t bytes) {
  if (bytes < kHeapRoomBytes) return AttemptHeapRoom(bytes);
#if defined(__unix__)
  void* area = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  munmap(area, bytes == 0 ? 1 : bytes);
  return true;
#endif
  if (bytes > kRoomPieceBytes * kRoomPieces) return false;
  void* pieces[kRoomPieces];
  int taken = 0;
  bool room = true;
  while (bytes > 0) {
    const std::size_t piece = bytes < kRoomPieceBytes ? bytes : kRoomPieceBytes;
    pieces[taken] = TclAttempt(piece);
    if (pieces[taken] == nullptr) {
      room = false;
      break;
    }
    ++taken;
    bytes -= piece;
  }
  while (taken > 0) Tcl_Free(static_cast<char*>(pieces[--taken]));
  return room;
}

#if MORVANE_MAP_LARGE_BLOCKS

// The size and alignment of a transparent huge page on the machines that have them (x86-64,
// and arm64 with 4 KB pages); elsewhere the advice is only a hint and the alignment harmless.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The length of a new mapping for bytes. The kernel puts a huge page only where one fits the
// mapping whole, so the tail of a block past its last huge page takes small pages, one fault
// each. The length is rounded up to whole huge pages where that adds at most a quarter of the
// block (a text of 3.98 MB gains 22 KB and takes two huge pages instead of one and 500 small
// ones), or where the block grows (its tail would take small pages at every step); else to
// small pages, so that a block of 2 MB and a few bytes holds 2 MB and 4 KB, not 4 MB (on
// small inputs that would be a large share of the memory). Zero when that would overflow.
std::size_t MapLength(std::size_t bytes, bool growing) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes > SIZE_MAX - kHugePage) return 0;
  const std::size_t huge = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (growing || huge - bytes <= bytes / 4) return huge;
  return (bytes + page - 1) / page * page;
}

// A fresh anonymous mapping of length bytes (whole pages) starting on a huge-page
// boundary, with huge pages asked for; null when the system refuses. The kernel aligns only
// some mappings itself, so a huge page more is mapped and the parts around the aligned range
// are given back.
void* MapAligned(std::size_t length) {
  if (length == 0 || length > SIZE_MAX - kHugePage) return nullptr;
  const std::size_t padded = length + kHugePage;
  void* area = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(area);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  const std::size_t head = aligned - start;
  const std::size_t tail = padded - head - length;
  if (head != 0) munmap(area, head);
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without it (huge pages off) the block still works with small pages.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

// Mappings kept for reuse while a LargeBlockReuse lives; the lock guards all of it, since
// blocks are taken and given back on reading threads too.
constexpr int kKeptMappings = 8;
struct KeptMappings {
  void* data[kKeptMappings];
  std::size_t length[kKeptMappings];
  int count = 0;
  int users = 0;  // LargeBlockReuse holders alive
};
KeptMappings kept;
Tcl_Mutex keptLock;

// Removes and returns the kept mapping that best serves length bytes (the smallest that holds
// them, else the largest), or null; *keptLength is its length.
void* TakeKept(std::size_t length, std::size_t* keptLength) {
  Tcl_MutexLock(&keptLock);
  int best = -1;
  for (int i = 0; i < kept.count; ++i) {
    if (best < 0) {
      best = i;
      continue;
    }
    const bool holds = kept.length[i] >= length;
    if (holds != (kept.length[best] >= length)) {
      if (holds) best = i;
    } else if (holds ? kept.length[i] < kept.length[best] : kept.length[i] > kept.length[best]) {
      best = i;
    }
  }
  void* data = nullptr;
  if (best >= 0) {
    data = kept.data[best];
    *keptLength = kept.length[best];
    --kept.count;
    kept.data[best] = kept.data[kept.count];
    kept.length[best] = kept.length[kept.count];
  }
  Tcl_MutexUnlock(&keptLock);
  return data;
}

// Grows or shrinks a mapping from oldLength to newLength (whole pages), keeping
// its pages: in place where the addresses after it are free, else by moving its pages to the
// start of a new aligned mapping (no copy). Null, with the mapping as it was, when the system
// refuses.
void* Remap(void* data, std::size_t oldLength, std::size_t newLength) {
  if (newLength == 0) return nullptr;
  void* grown = mremap(data, oldLength, newLength, 0);
  if (grown != MAP_FAILED) {
    if (newLength > oldLength) {
      madvise(static_cast<char*>(grown) + oldLength, newLength - oldLength, MADV_HUGEPAGE);
    }
    return grown;
  }
  void* target = MapAligned(newLength);
  if (target == nullptr) return nullptr;
  void* moved = mremap(data, oldLength, oldLength, MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    munmap(target, newLength);
    return nullptr;
  }
  // The moved pages keep their advice; the rest of the target has it from MapAligned.
  return moved;
}

// A mapping of length bytes (whole pages) on a huge-page boundary: a kept one where there is
// one, made to fit, else a fresh one. Null when the system refuses.
void* TakeMapping(std::size_t length) {
  std::size_t keptLength = 0;
  void* data = TakeKept(length, &keptLength);
  if (data != nullptr) {
    if (keptLength == length) return data;
    void* fitted = Remap(data, keptLength, length);
    if (fitted != nullptr) return fitted;
    munmap(data, keptLength);
  }
  void* fresh = MapAligned(length);
  if (fresh != nullptr) return fresh;
  // The addresses the other kept mappings hold may be the ones missing.
  ReleaseKeptMappings();
  return MapAligned(length);
}

// Gives a mapping back: kept for reuse while a LargeBlockReuse lives and there is room, else
// unmapped.
void GiveBackMapping(void* data, std::size_t length) {
  Tcl_MutexLock(&keptLock);
  const bool keep = kept.users > 0 && kept.count < kKeptMappings;
  if (keep) {
    kept.data[kept.count] = data;
    kept.length[kept.count] = length;
    ++kept.count;
  }
  Tcl_MutexUnlock(&keptLock);
  if (!keep) munmap(data, length);
}

#endif  // MORVANE_MAP_LARGE_BLOCKS

}  // namespace

LargeBlockReuse::LargeBlockReuse() {
#if MORVANE_MAP_LARGE_BLOCKS
  Tcl_MutexLock(&keptLock);
  ++kept.users;
  Tcl_MutexUnlock(&keptLock);
#endif
}

LargeBlockReuse::~LargeBlockReuse() {
#if MORVANE_MAP_LARGE_BLOCKS
  KeptMappings released;
  Tcl_MutexLock(&keptLock);
  if (--kept.users == 0) {
    released = kept;
    kept.count = 0;
  }
  Tcl_MutexUnlock(&keptLock);
  for (int i = 0; i < released.count; ++i) munmap(released.data[i], released.length[i]);
#endif
}

void ReleaseKeptMappings() {
#if MORVANE_MAP_LARGE_BLOCKS
  KeptMappings released;
  Tcl_MutexLock(&keptLock);
  released = kept;
  kept.count = 0;
  Tcl_MutexUnlock(&keptLock);
  for (int i = 0; i < released.count; ++i) munmap(released.data[i], released.length[i]);
#endif
}

bool HasRoomFor(std::size_t bytes) {
  if (AttemptRoom(bytes)) return true;
  ReleaseKeptMappings();
  return AttemptRoom(bytes);
}

bool MapsLargeBlocks() {
#if MORVANE_MAP_LARGE_BLOCKS
  return true;
#else
  return false;
#endif
}

void* AttemptLargeAlloc(std::size_t bytes, bool* mapped) {
#if MORVANE_MAP_LARGE_BLOCKS
  if (bytes >= kLargeBlockBytes) {
    void* block = TakeMapping(MapLength(bytes, false));
    if (block != nullptr) {
      *mapped = true;
      return block;
    }
  }
#endif
  *mapped = false;
  return TclAttempt(bytes);
}

void FreeLargeBlock(void* data, std::size_t bytes, bool mapped) {
  if (data == nullptr) return;
#if MORVANE_MAP_LARGE_BLOCKS
  if (mapped) {
    GiveBackMapping(data, MapLength(bytes, false));
    return;
  }
#else
  (void)bytes;
  (void)mapped;
#endif
  Tcl_Free(static_cast<char*>(data));
}

bool LargeBytes::TryResize(std::size_t bytes) {
#if MORVANE_MAP_LARGE_BLOCKS
  if (length_ != 0) {
    // Grows in whole huge pages; shrinks only where whole huge pages are left over.
    const std::size_t wanted = MapLength(bytes, true);
    if (wanted == 0) return false;
    if (wanted > length_ || wanted + kHugePage <= length_) {
      void* block = Remap(data_, length_, wanted);
      if (block == nullptr) {
        if (wanted > length_) return false;
      } else {
        data_ = block;
        length_ = wanted;
      }
    }
    bytes_ = bytes;
    return true;
  }
  if (bytes >= kLargeBlockBytes) {
    // A new block, or a Tcl block that grows large, moves into a mapping, which grows in
    // place after that.
    const std::size_t length = MapLength(bytes, data_ != nullptr);
    void* block = length == 0 ? nullptr : TakeMapping(length);
    if (block != nullptr) {
      if (data_ != nullptr) {
        std::memcpy(block, data_, bytes_ < bytes ? bytes_ : bytes);
        Tcl_Free(static_cast<char*>(data_));
      }
      data_ = block;
      bytes_ = bytes;
      length_ = length;
      return true;
    }
  }
#endif
  void* block = data_ == nullptr ? TclAttempt(bytes) : TclAttemptResize(data_, bytes);
  if (block == nullptr) return false;
  data_ = block;
  bytes_ = bytes;
  return true;
}

void LargeBytes::reset() {
  void* data = std::exchange(data_, nullptr);
  bytes_ = 0;
  if (data == nullptr) return;
#if MORVANE_MAP_LARGE_BLOCKS
  if (length_ != 0) {
    GiveBackMapping(data, std::exchange(length_, 0));
    return;
  }
#endif
  Tcl_Free(static_cast<char*>(data));
}

}  // namespace morvane
