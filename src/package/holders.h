// Small owners for the two kinds of resource a command holds: a reference to a Tcl object and a
// block from Tcl's allocator. Every way out of a command releases what they hold.
#pragma once

#include <climits>
#include <cstddef>
#include <utility>

#include "package/tcl.h"

namespace morvane {

// One reference to a Tcl object, given back when the holder goes.
class ObjRef {
 public:
  ObjRef() = default;
  // Takes a new reference on obj (which may be null).
  explicit ObjRef(Tcl_Obj* obj) : obj_(obj) {
    if (obj_ != nullptr) Tcl_IncrRefCount(obj_);
  }
  // Takes over a reference the caller already holds, without adding one.
  static ObjRef Adopt(Tcl_Obj* obj) {
    ObjRef ref;
    ref.obj_ = obj;
    return ref;
  }
  ~ObjRef() { reset(); }

  ObjRef(ObjRef&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  ObjRef& operator=(ObjRef&& other) noexcept {
    if (this != &other) {
      reset();
      obj_ = std::exchange(other.obj_, nullptr);
    }
    return *this;
  }
  ObjRef(const ObjRef&) = delete;
  ObjRef& operator=(const ObjRef&) = delete;

  Tcl_Obj* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

  // Holds obj instead (taking a new reference on it) and gives back the old one.
  void reset(Tcl_Obj* obj = nullptr) {
    if (obj != nullptr) Tcl_IncrRefCount(obj);
    Tcl_Obj* old = std::exchange(obj_, obj);
    if (old != nullptr) Tcl_DecrRefCount(old);
  }
  // Hands the reference over to the caller.
  Tcl_Obj* release() { return std::exchange(obj_, nullptr); }

 private:
  Tcl_Obj* obj_ = nullptr;
};

// True when count elements of size bytes fit one request to Tcl's allocator, whose size
// argument is an unsigned int.
inline bool FitsTclAlloc(std::size_t count, std::size_t size) {
  return size == 0 || count <= UINT_MAX / size;
}

// A block of count elements of a trivial type T from Tcl_Alloc, freed with Tcl_Free.
template <typename T>
class TclBlock {
 public:
  TclBlock() = default;
  explicit TclBlock(std::size_t count) { resize(count); }
  // Takes over a block that Tcl_Alloc returned (or null).
  static TclBlock Adopt(T* data) {
    TclBlock block;
    block.data_ = data;
    return block;
  }
  ~TclBlock() { reset(); }

  TclBlock(TclBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  TclBlock& operator=(TclBlock&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  TclBlock(const TclBlock&) = delete;
  TclBlock& operator=(const TclBlock&) = delete;

  // Grows or shrinks the block to count elements, keeping its contents (Tcl_Realloc). Only for
  // blocks whose size does not come from the input (small fixed sizes): like Tcl_Alloc, it
  // does not return without memory. Every block that the input sizes uses TryResize.
  void resize(std::size_t count) {
    // A size that Tcl's allocator cannot take would silently wrap into a short block; no input
    // reaches this, as only fixed sizes come here.
    if (!FitsTclAlloc(count, sizeof(T))) {
      Tcl_Panic("Morvane: table of %zu entries is too large", count);
    }
    auto bytes = static_cast<unsigned int>(count * sizeof(T));
    data_ = static_cast<T*>(data_ == nullptr ? static_cast<void*>(Tcl_Alloc(bytes))
                                             : static_cast<void*>(Tcl_Realloc(
                                                   reinterpret_cast<char*>(data_), bytes)));
  }
  // Like resize, for every block whose size comes from the input: returns false, keeping the
  // block as it was, when the allocator has no memory for it or the size is beyond its range.
  [[nodiscard]] bool TryResize(std::size_t count) {
    if (!FitsTclAlloc(count, sizeof(T))) return false;
    // At least one byte, so that a null answer always means no memory.
    auto bytes = static_cast<unsigned int>(count == 0 ? 1 : count * sizeof(T));
    void* block = data_ == nullptr
                      ? static_cast<void*>(Tcl_AttemptAlloc(bytes))
                      : static_cast<void*>(Tcl_AttemptRealloc(reinterpret_cast<char*>(data_), bytes));
    if (block == nullptr) return false;
    data_ = static_cast<T*>(block);
    return true;
  }
  void reset() {
    if (data_ != nullptr) Tcl_Free(reinterpret_cast<char*>(std::exchange(data_, nullptr)));
  }
  T* release() { return std::exchange(data_, nullptr); }

  T* get() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
};

}  // namespace morvane
