// Large blocks: growth across the mapping threshold keeps the contents, a refused size leaves
// the block as it was, and every way out gives the memory back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "package/large_block.h"
#include "test_interp.h"

using morvane::AttemptLargeAlloc;
using morvane::FreeLargeBlock;
using morvane::kLargeBlockBytes;
using morvane::LargeBlock;
using morvane::MapsLargeBlocks;

namespace {

constexpr std::size_t kLargeWords = kLargeBlockBytes / sizeof(uint32_t);
constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

void Fill(const LargeBlock<uint32_t>& block, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<uint32_t>(i * 2654435761u);
}

// The first index below count whose value is not what Fill wrote, or count.
std::size_t FirstChanged(const LargeBlock<uint32_t>& block, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (block[i] != static_cast<uint32_t>(i * 2654435761u)) return i;
  }
  return count;
}

// Whether the page at address is mapped in this process.
bool IsMapped(const void* address) {
#if defined(__linux__)
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page - 1));
  return mincore(start, page, &resident) == 0;
#else
  (void)address;
  return true;
#endif
}

// A size no block can have: beyond the address space of any machine this runs on.
constexpr std::size_t kImpossibleWords = std::size_t{1} << 52;

}  // namespace

TEST(LargeBlock, ResizesKeepContents) {
  struct Step {
    std::size_t from;
    std::size_t to;
  };
  // Small to small, across the threshold both ways, large to larger (remapped), and down.
  const Step steps[] = {{16, 1000},
                        {1000, kLargeWords + 3},
                        {kLargeWords + 3, 5 * kLargeWords + 1},
                        {5 * kLargeWords + 1, 2 * kLargeWords},
                        {2 * kLargeWords, 10},
                        {10, 3 * kLargeWords}};
  LargeBlock<uint32_t> block;
  ASSERT_TRUE(block.TryResize(steps[0].from));
  Fill(block, steps[0].from);
  for (const Step& step : steps) {
    ASSERT_TRUE(block.TryResize(step.to)) << step.from << " -> " << step.to;
    const std::size_t kept = step.from < step.to ? step.from : step.to;
    EXPECT_EQ(FirstChanged(block, kept), kept) << step.from << " -> " << step.to;
    Fill(block, step.to);
  }
}

TEST(LargeBlock, LargeBlocksAreMappedOnHugePageBoundaries) {
  LargeBlock<uint32_t> small;
  ASSERT_TRUE(small.TryResize(kLargeWords - 1));
  EXPECT_FALSE(small.mapped());
  if (!MapsLargeBlocks()) GTEST_SKIP() << "this build takes every block from Tcl_Alloc";
  LargeBlock<uint32_t> large;
  ASSERT_TRUE(large.TryResize(kLargeWords));
  EXPECT_TRUE(large.mapped());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large.get()) % kHugePageBytes, 0u);
  // A block that grows past the threshold moves into a mapping.
  ASSERT_TRUE(small.TryResize(4 * kLargeWords));
  EXPECT_TRUE(small.mapped());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small.get()) % kHugePageBytes, 0u);
}

TEST(LargeBlock, RefusedSizeLeavesTheBlock) {
  for (std::size_t count : {std::size_t{100}, 3 * kLargeWords}) {
    LargeBlock<uint32_t> block;
    ASSERT_TRUE(block.TryResize(count));
    Fill(block, count);
    uint32_t* before = block.get();
    EXPECT_FALSE(block.TryResize(kImpossibleWords)) << count;
    EXPECT_FALSE(block.TryResize(SIZE_MAX / 2)) << count;  // count * 4 overflows
    EXPECT_EQ(block.get(), before) << count;
    EXPECT_EQ(FirstChanged(block, count), count) << count;
  }
  LargeBlock<uint32_t> empty;
  EXPECT_FALSE(empty.TryResize(kImpossibleWords));
  EXPECT_FALSE(empty);
}

TEST(LargeBlock, EveryWayOutGivesTheMappingBack) {
  if (!MapsLargeBlocks()) GTEST_SKIP() << "this build takes every block from Tcl_Alloc";
  const void* address = nullptr;
  {
    LargeBlock<uint32_t> block;
    ASSERT_TRUE(block.TryResize(2 * kLargeWords));
    Fill(block, 2 * kLargeWords);
    address = block.get();
    EXPECT_TRUE(IsMapped(address));
  }
  EXPECT_FALSE(IsMapped(address));  // the destructor

  LargeBlock<uint32_t> block;
  ASSERT_TRUE(block.TryResize(2 * kLargeWords));
  address = block.get();
  block.reset();
  EXPECT_FALSE(block);
  EXPECT_FALSE(IsMapped(address));

  // A move hands the mapping over; assigning over a holder gives its own back.
  LargeBlock<uint32_t> first;
  LargeBlock<uint32_t> second;
  ASSERT_TRUE(first.TryResize(kLargeWords));
  ASSERT_TRUE(second.TryResize(kLargeWords));
  const void* firstAddress = first.get();
  const void* secondAddress = second.get();
  second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), firstAddress);
  EXPECT_TRUE(second.mapped());
  EXPECT_FALSE(IsMapped(secondAddress));
  LargeBlock<uint32_t> third(std::move(second));
  EXPECT_EQ(third.get(), firstAddress);
  EXPECT_TRUE(IsMapped(firstAddress));
}

TEST(LargeBlock, RawBlocksGoBackTheWayTheyCame) {
  for (std::size_t bytes : {std::size_t{0}, std::size_t{4096}, kLargeBlockBytes + 1}) {
    bool mapped = true;
    auto* data = static_cast<char*>(AttemptLargeAlloc(bytes, &mapped));
    ASSERT_NE(data, nullptr) << bytes;
    EXPECT_EQ(mapped, MapsLargeBlocks() && bytes >= kLargeBlockBytes) << bytes;
    std::memset(data, 7, bytes);
    FreeLargeBlock(data, bytes, mapped);
    if (mapped) {
      EXPECT_FALSE(IsMapped(data));
    }
  }
  bool mapped = true;
  EXPECT_EQ(AttemptLargeAlloc(kImpossibleWords, &mapped), nullptr);
}

TEST(LargeBlockReuse, KeptMappingsServeTheNextBlocksAndGoWithTheLastHolder) {
  if (!MapsLargeBlocks()) GTEST_SKIP() << "this build takes every block from Tcl_Alloc";
  const void* address = nullptr;
  {
    morvane::LargeBlockReuse reuse;
    {
      LargeBlock<uint32_t> first;
      ASSERT_TRUE(first.TryResize(6 * kLargeWords));
      Fill(first, 6 * kLargeWords);
      address = first.get();
    }
    EXPECT_TRUE(IsMapped(address));  // kept
    {
      morvane::LargeBlockReuse nested;
      // A smaller block takes the kept mapping, cut to its size.
      LargeBlock<uint32_t> smaller;
      ASSERT_TRUE(smaller.TryResize(2 * kLargeWords));
      EXPECT_EQ(smaller.get(), address);
      Fill(smaller, 2 * kLargeWords);
      bool mapped = false;
      void* raw = AttemptLargeAlloc(kLargeBlockBytes, &mapped);
      ASSERT_NE(raw, nullptr);
      FreeLargeBlock(raw, kLargeBlockBytes, mapped);
    }
    EXPECT_TRUE(IsMapped(address));  // the outer holder still lives
    // A larger block grows a kept mapping: all of it is there and keeps what is written.
    LargeBlock<uint32_t> larger;
    ASSERT_TRUE(larger.TryResize(8 * kLargeWords));
    Fill(larger, 8 * kLargeWords);
    EXPECT_EQ(FirstChanged(larger, 8 * kLargeWords), 8 * kLargeWords);
    address = larger.get();
  }
  EXPECT_FALSE(IsMapped(address));  // given back with the last holder
}

// The room is there for needs on both sides of the line between asking malloc and mapping, and
// not for a need beyond any address space, which must be refused rather than tried piecewise.
TEST(HasRoomFor, AnswersOnBothSidesOfTheHeapLine) {
  for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{64} << 10,
                            (std::size_t{112} << 10) - 1, std::size_t{112} << 10,
                            std::size_t{16} << 20}) {
    EXPECT_TRUE(morvane::HasRoomFor(bytes)) << bytes;
  }
  EXPECT_FALSE(morvane::HasRoomFor(SIZE_MAX / 2));
}
