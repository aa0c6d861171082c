// The memory that Tcl's own allocations for a command's result take, counted from above, so
// that a command can ask for that room (HasRoomFor) before it makes any of them: Tcl makes
// objects, lists and strings with allocators that end the process when memory runs out.
#pragma once

#include <cstddef>

#include "package/tcl.h"

namespace morvane {

// One Tcl_Obj: objects come in runs of plain Tcl_Obj records, without a header.
constexpr std::size_t kTclObjBytes = sizeof(Tcl_Obj);

// A block of request bytes from Tcl_Alloc. Tcl's threaded allocator adds a header of 16 bytes
// and serves up to 16 KB from power-of-two buckets; a larger block is the system's, with its
// own header. Measured with Tcl 8.6.13 (resident memory over two million elements): a
// list of four integers in a list takes 312 bytes, five objects (240) and the list's block of
// 48 bytes in a bucket of 64, and the slot of the outer list.
inline std::size_t TclAllocBytes(std::size_t request) {
  constexpr std::size_t kHeader = 16;
  constexpr std::size_t kLargestBucket = 16384;
  const std::size_t needed = request + kHeader;
  if (needed > kLargestBucket) return needed + kHeader;
  std::size_t bucket = 16;
  while (bucket < needed) bucket *= 2;
  return bucket;
}

// A list object of elements slots (its elements not counted): the object and one block of
// the slots after a header (24 bytes in Tcl 8.6, more in Tcl 9).
inline std::size_t ListObjBytes(std::size_t elements) {
  return kTclObjBytes + TclAllocBytes(64 + elements * sizeof(Tcl_Obj*));
}

// An integer object.
constexpr std::size_t kIntegerObjBytes = kTclObjBytes;

// A string object of chars characters made from Tcl_UniChar (Tcl_NewUnicodeObj), or of bytes
// bytes made from UTF-8 (Tcl_NewStringObj): the object and the block of its characters after
// the header of Tcl's string record (at most 32 bytes).
inline std::size_t UnicodeObjBytes(std::size_t chars) {
  return kTclObjBytes + TclAllocBytes(32 + (chars + 1) * sizeof(Tcl_UniChar));
}
inline std::size_t StringObjBytes(std::size_t bytes) {
  return kTclObjBytes + TclAllocBytes(bytes + 1);
}

// The room a command asks for before it makes a result that the estimates above say takes
// bytes: an eighth more for what they miss, and as much again as the result, between 64 KB
// (the blocks that Tcl's allocator takes from the system at once) and a megabyte, so that the
// caller can still use the result (set a variable to it, take its length) when memory is
// this short.
inline std::size_t ResultRoom(std::size_t bytes) {
  constexpr std::size_t kLeastSpare = std::size_t{64} << 10;
  constexpr std::size_t kMostSpare = std::size_t{1} << 20;
  const std::size_t spare = bytes < kLeastSpare ? kLeastSpare : bytes > kMostSpare ? kMostSpare : bytes;
  return bytes + bytes / 8 + spare;
}

}  // namespace morvane
