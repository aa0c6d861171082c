// Large internal scratch blocks. A block of a few megabytes from malloc is touched page by page
// on first use, each 4 KB page costing a fault; a block of that size from here is mapped on
// its own with transparent huge pages asked for (Linux), so that it faults in 2 MB steps, and
// grows by remapping its pages instead of copying them. Smaller blocks, and every block where
// mapping is not available or fails, come from Tcl_AttemptAlloc as before. A block that is
// handed to a caller or freed by Tcl never comes from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace morvane {

// Blocks from this size on are mapped with huge pages: 7/8 of a 2 MB huge page, the least
// that one huge page serves for at most a quarter more memory. A block below it is too small
// for a huge page of its own. Measured on the file pairs of bench/README.md: the faults of a
// 1,000,000-line comparison fall from 73,000 to 24,000 (most of the rest are small blocks).
constexpr std::size_t kLargeBlockBytes = std::size_t{7} << 18;

// The raw form, for records that keep the pointer themselves: a block of at least bytes
// bytes, mapped (*mapped true) when large, else from Tcl_AttemptAlloc. Null when no memory.
void* AttemptLargeAlloc(std::size_t bytes, bool* mapped);
// Gives back a block from AttemptLargeAlloc with the same bytes and mapped.
void FreeLargeBlock(void* data, std::size_t bytes, bool mapped);

// Whether bytes more can be had now: a block of that size is asked for and given back at once
// (after the mappings kept for reuse, when it is refused at first), from malloc's heap for a
// small need, as a mapping for a larger one.
// Tcl makes its objects, their lists and strings, and a channel's buffers with allocators that
// end the process when memory runs out; a command asks first for the room those will take, so
// that a lack of memory is an error before any of them is made. When the room is there, the
// allocations that follow find it: the block given back leaves its addresses free.
bool HasRoomFor(std::size_t bytes);

// Gives the mappings kept for reuse (LargeBlockReuse) back to the system now, so that the
// allocations after the last large block of a call find their addresses free.
void ReleaseKeptMappings();

// Whether this build maps large blocks at all (not in sanitizer builds, whose checkers see
// only the bounds of blocks from malloc).
bool MapsLargeBlocks();

// While one of these lives (anywhere in the process), mappings that large blocks give back are
// kept, a few of them, for the next large blocks, which then find their pages in place instead
// of faulting fresh ones: a comparison frees tables of one stage (the sort's scratch, side 2's
// line entries, the class index) about when the next stage asks for tables of the same size.
// When the last one goes, the kept mappings go back to the system, so that nothing stays
// resident between commands. A command that uses large blocks holds one for its call.
class LargeBlockReuse {
 public:
  LargeBlockReuse();
  ~LargeBlockReuse();
  LargeBlockReuse(const LargeBlockReuse&) = delete;
  LargeBlockReuse& operator=(const LargeBlockReuse&) = delete;
};

// The bytes of one growing block.
class LargeBytes {
 public:
  LargeBytes() = default;
  ~LargeBytes() { reset(); }
  LargeBytes(LargeBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        bytes_(std::exchange(other.bytes_, 0)),
        length_(std::exchange(other.length_, 0)) {}
  LargeBytes& operator=(LargeBytes&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
      length_ = std::exchange(other.length_, 0);
    }
    return *this;
  }
  LargeBytes(const LargeBytes&) = delete;
  LargeBytes& operator=(const LargeBytes&) = delete;

  // Grows or shrinks the block to bytes, keeping its contents up to the smaller size; false,
  // with the block as it was, when no memory can be had.
  [[nodiscard]] bool TryResize(std::size_t bytes);
  void reset();

  void* get() const { return data_; }
  std::size_t size() const { return bytes_; }
  bool mapped() const { return length_ != 0; }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t length_ = 0;  // of the mapping; 0: a block from Tcl_AttemptAlloc
};

// A block of count elements of a trivial type T, the interface of TclBlock without release:
// the block never leaves its holder.
template <typename T>
class LargeBlock {
 public:
  // Like TclBlock::TryResize: false, keeping the block as it was, when no memory can be had
  // or count elements are beyond any block's size.
  [[nodiscard]] bool TryResize(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return false;
    return bytes_.TryResize(count * sizeof(T));
  }
  void reset() { bytes_.reset(); }

  T* get() const { return static_cast<T*>(bytes_.get()); }
  T& operator[](std::size_t i) const { return get()[i]; }
  explicit operator bool() const { return bytes_.get() != nullptr; }
  bool mapped() const { return bytes_.mapped(); }

 private:
  LargeBytes bytes_;
};

// A growing stack (or array) of trivial T in a large block: it starts at 64 entries, or the
// room Reserve asks for, and doubles when a push finds it full.
template <typename T>
class LargeStack {
 public:
  // Makes room for at least room entries; false when memory for it runs out.
  [[nodiscard]] bool Reserve(std::size_t room) {
    if (room <= room_) return true;
    if (!block_.TryResize(room)) return false;
    room_ = room;
    return true;
  }
  // False when the stack is full and memory to grow it runs out.
  [[nodiscard]] bool Push(const T& value) {
    if (count_ == room_ && !Reserve(room_ == 0 ? 64 : room_ * 2)) return false;
    block_[count_++] = value;
    return true;
  }
  T Pop() { return block_[--count_]; }
  const T& Top() const { return block_[count_ - 1]; }
  void Clear() { count_ = 0; }
  std::size_t Count() const { return count_; }
  T* begin() const { return block_.get(); }
  T* end() const { return block_.get() + count_; }

 private:
  LargeBlock<T> block_;
  std::size_t room_ = 0;
  std::size_t count_ = 0;
};

}  // namespace morvane
