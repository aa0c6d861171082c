// A merge that follows moved blocks (see FollowMoves in merge.h).
//
// A move shows in the merge as two places. At the old place the mover deleted the block and the
// editor changed lines inside it: a conflict. At the new place the mover inserted the block
// and the editor left the lines there alone: a region of the mover alone. The edit is carried
// over only when all of this holds, with lines compared byte for byte (an ignore option never
// lets a difference through):
//   - the conflict's lines of the mover are its base lines less one run of at least two lines,
//     the block, whose letters and digits number at least 20, as git asks of a moved block;
//   - the editor's lines there are the same base lines with the block replaced by a version of
//     it whose edit lies strictly inside, lines of the block before and after it wherever its
//     lines could slide, so that it is plain which block the edit belongs to;
//   - the block occurs once in the base and once in the mover's lines, inside a region of the
//     mover alone: a block copied to two places, or moved into a conflict, is left alone.
// Anything else stays a conflict, as without moves followed: no edit is dropped.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "merge/merge.h"
#include "moves/moves.h"

namespace morvane {

namespace {

constexpr uint32_t kMinBlockLines = 2;
// git's least letters and digits of a moved block (COLOR_MOVED_MIN_ALNUM_COUNT): a block of
// braces and blank lines can be found "moved" anywhere.
constexpr uint32_t kMinBlockAlnum = 20;
// Places of the block tried in one conflict: a block slides only over lines equal to it, which
// real text seldom repeats more than once or twice.
constexpr uint32_t kMaxBlockPlaces = 16;
constexpr uint32_t kNone = UINT32_MAX;
// A block is looked for in an input line by line this many times; then the input's lines are
// sorted by hash once, which only inputs with many candidate moves repay. Measured on this
// machine for 100,000 lines: a pass over their hashes some 0.1 ms, the sort 7 to 11 ms.
constexpr uint32_t kScansBeforeIndex = 64;

uint32_t StartOf(const MergeRegion& region, int input) {
  return input == kBaseInput ? region.baseStart : input == kInput1 ? region.start1 : region.start2;
}
uint32_t CountOf(const MergeRegion& region, int input) {
  return input == kBaseInput ? region.baseCount : input == kInput1 ? region.count1 : region.count2;
}
void SetLines(MergeRegion* region, int input, uint32_t start, uint32_t count) {
  if (input == kBaseInput) {
    region->baseStart = start;
    region->baseCount = count;
  } else if (input == kInput1) {
    region->start1 = start;
    region->count1 = count;
  } else {
    region->start2 = start;
    region->count2 = count;
  }
}

bool SameText(const MergeLine& a, const MergeLine& b) {
  return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

// True when count lines of a from first equal count lines of b from second, byte for byte.
bool SameLines(const MergeLines& a, uint32_t first, const MergeLines& b, uint32_t second,
               uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    if (!SameText(a.lines[first + k], b.lines[second + k])) return false;
  }
  return true;
}

// A conflict with the lines both sides share around it, as the merge found it before
// shrinking it: regions first..last of the list.
struct Chunk {
  uint32_t first;
  uint32_t last;
  MergeRegion lines;  // all three inputs' lines of the chunk
};

// A move whose edit is carried over.
struct FollowedMove {
  Chunk chunk;
  int mover;
  uint32_t arrival;     // the region of the block's copy
  uint32_t copyStart;   // the copy, in the mover's lines
  uint32_t copyCount;
  uint32_t editStart;   // the editor's version of the block
  uint32_t editCount;
};

class MoveFollower {
 public:
  MoveFollower(const MergeLines inputs[kMergeInputs], const RegionList& regions)
      : inputs_(inputs), regions_(regions) {}

  // The move of chunk by mover, or false when there is none beyond doubt.
  bool Find(const Chunk& chunk, int mover, FollowedMove* move);

 private:
  bool TryPlace(const Chunk& chunk, int mover, uint32_t before, FollowedMove* move);
  // The one start of count lines of input equal to the base's from blockStart, or kNone when
  // there is none or more than one.
  uint32_t SoleCopy(int input, uint32_t blockStart, uint32_t count);
  // The region that holds lines [start, start + count) of input, or kNone.
  uint32_t RegionHolding(int input, uint32_t start, uint32_t count) const;

  const MergeLines* inputs_;
  const RegionList& regions_;
  // Per input, the blocks looked for line by line so far, and then its lines ordered by hash.
  uint32_t scans_[kMergeInputs] = {};
  std::vector<std::pair<uint32_t, uint32_t>> byHash_[kMergeInputs];
};

bool MoveFollower::Find(const Chunk& chunk, int mover, FollowedMove* move) {
  const MergeLines& base = inputs_[kBaseInput];
  const MergeLines& moverLines = inputs_[mover];
  const MergeRegion& lines = chunk.lines;
  const uint32_t baseCount = lines.baseCount;
  const uint32_t moverStart = StartOf(lines, mover);
  const uint32_t moverCount = CountOf(lines, mover);
  if (moverCount + kMinBlockLines > baseCount) return false;
  // The block lies after `before` lines that the mover kept at the start of the chunk and
  // before the lines it kept at the end: any place between the longest kept head and the
  // longest kept tail.
  uint32_t head = 0;
  while (head < moverCount && SameText(base.lines[lines.baseStart + head],
                                       moverLines.lines[moverStart + head])) {
    ++head;
  }
  uint32_t tail = 0;
  while (tail < moverCount &&
         SameText(base.lines[lines.baseStart + baseCount - 1 - tail],
                  moverLines.lines[moverStart + moverCount - 1 - tail])) {
    ++tail;
  }
  if (head + tail < moverCount) return false;
  uint32_t tried = 0;
  for (uint32_t before = moverCount - tail; before <= head && tried < kMaxBlockPlaces;
       ++before, ++tried) {
    if (TryPlace(chunk, mover, before, move)) return true;
  }
  return false;
}

bool MoveFollower::TryPlace(const Chunk& chunk, int mover, uint32_t before,
                            FollowedMove* move) {
  const int editor = mover == kInput1 ? kInput2 : kInput1;
  const MergeLines& base = inputs_[kBaseInput];
  const MergeLines& editorLines = inputs_[editor];
  const MergeRegion& lines = chunk.lines;
  const uint32_t blockCount = lines.baseCount - CountOf(lines, mover);
  const uint32_t blockStart = lines.baseStart + before;
  const uint32_t after = lines.baseCount - before - blockCount;
  const uint32_t editorStart = StartOf(lines, editor);
  const uint32_t editorCount = CountOf(lines, editor);
  // The editor kept the lines around the block, and has two lines or more in its place.
  if (editorCount < before + after + kMinBlockLines) return false;
  const uint32_t editStart = editorStart + before;
  const uint32_t editCount = editorCount - before - after;
  if (!SameLines(base, lines.baseStart, editorLines, editorStart, before) ||
      !SameLines(base, blockStart + blockCount, editorLines, editStart + editCount, after)) {
    return false;
  }
  // The edit keeps lines of the block before and after it, however its lines slide: the
  // version shares with the block a head and a tail that are neither of them all of the
  // shorter one. (A line added after a block that ends in a blank line could as well have
  // been added before that blank line: it belongs to no block for sure.)
  const uint32_t shorter = std::min(editCount, blockCount);
  uint32_t head = 0;
  while (head < shorter &&
         SameText(base.lines[blockStart + head], editorLines.lines[editStart + head])) {
    ++head;
  }
  uint32_t tail = 0;
  while (tail < shorter && SameText(base.lines[blockStart + blockCount - 1 - tail],
                                    editorLines.lines[editStart + editCount - 1 - tail])) {
    ++tail;
  }
  if (head == 0 || tail == 0 || head == shorter || tail == shorter) return false;
  uint32_t alnum = 0;
  for (uint32_t k = blockStart; k < blockStart + blockCount; ++k) {
    alnum += moves::CountAlnum(base.lines[k].text, base.lines[k].length);
  }
  if (alnum < kMinBlockAlnum) return false;
  if (SoleCopy(kBaseInput, blockStart, blockCount) != blockStart) return false;
  const uint32_t copy = SoleCopy(mover, blockStart, blockCount);
  if (copy == kNone) return false;
  const uint32_t arrival = RegionHolding(mover, copy, blockCount);
  const RegionKind moverAlone = mover == kInput1 ? RegionKind::kLeft : RegionKind::kRight;
  if (arrival == kNone || regions_.regions[arrival].kind != moverAlone) return false;
  *move = FollowedMove{chunk, mover, arrival, copy, blockCount, editStart, editCount};
  return true;
}

uint32_t MoveFollower::SoleCopy(int input, uint32_t blockStart, uint32_t count) {
  const MergeLines& lines = inputs_[input];
  const MergeLine& firstLine = inputs_[kBaseInput].lines[blockStart];
  if (scans_[input] < kScansBeforeIndex) {
    ++scans_[input];
    uint32_t found = kNone;
    for (uint32_t start = 0; start + count <= lines.count; ++start) {
      if (lines.lines[start].exactHash != firstLine.exactHash ||
          !SameLines(inputs_[kBaseInput], blockStart, lines, start, count)) {
        continue;
      }
      if (found != kNone) return kNone;
      found = start;
    }
    return found;
  }
  auto& index = byHash_[input];
  if (index.empty() && lines.count != 0) {
    index.reserve(lines.count);
    for (uint32_t k = 0; k < lines.count; ++k) index.emplace_back(lines.lines[k].exactHash, k);
    std::sort(index.begin(), index.end());
  }
  auto at = std::lower_bound(index.begin(), index.end(), std::make_pair(firstLine.exactHash, 0u));
  uint32_t found = kNone;
  for (; at != index.end() && at->first == firstLine.exactHash; ++at) {
    const uint32_t start = at->second;
    if (start + count > lines.count ||
        !SameLines(inputs_[kBaseInput], blockStart, lines, start, count)) {
      continue;
    }
    if (found != kNone) return kNone;
    found = start;
  }
  return found;
}

uint32_t MoveFollower::RegionHolding(int input, uint32_t start, uint32_t count) const {
  // The regions cover each input in order: the last region that starts at or before start.
  uint32_t low = 0;
  uint32_t high = regions_.count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (StartOf(regions_.regions[middle], input) <= start) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // Regions without lines of input share their start with the next: step back over them.
  for (uint32_t r = low; r-- > 0;) {
    const MergeRegion& region = regions_.regions[r];
    const uint32_t first = StartOf(region, input);
    if (first > start) continue;
    if (start + count <= first + CountOf(region, input)) return r;
    if (CountOf(region, input) != 0) return kNone;
  }
  return kNone;
}

// The chunk of the conflict at regions[k] with the "both" regions of its shrinking around it.
Chunk ChunkAt(const RegionList& list, uint32_t k) {
  const MergeRegion& conflict = list.regions[k];
  Chunk chunk{k, k, conflict};
  if (k > 0) {
    const MergeRegion& head = list.regions[k - 1];
    if (head.kind == RegionKind::kBoth && head.baseCount == 0 &&
        head.baseStart == conflict.baseStart && head.start1 + head.count1 == conflict.start1) {
      chunk.first = k - 1;
      chunk.lines.start1 = head.start1;
      chunk.lines.count1 += head.count1;
      chunk.lines.start2 = head.start2;
      chunk.lines.count2 += head.count2;
    }
  }
  if (k + 1 < list.count) {
    const MergeRegion& tail = list.regions[k + 1];
    if (tail.kind == RegionKind::kBoth && tail.baseCount == 0 &&
        tail.baseStart == conflict.baseStart + conflict.baseCount &&
        tail.start1 == conflict.start1 + conflict.count1) {
      chunk.last = k + 1;
      chunk.lines.count1 += tail.count1;
      chunk.lines.count2 += tail.count2;
    }
  }
  return chunk;
}

// Appends the regions of the arrival region with the block's copy cut out of it as a kMoved
// region that takes the editor's version. False when the list cannot grow.
bool AppendArrival(const MergeRegion& arrival, const FollowedMove& move, RegionList* list) {
  const int mover = move.mover;
  const int editor = mover == kInput1 ? kInput2 : kInput1;
  const uint32_t moverStart = StartOf(arrival, mover);
  const uint32_t moverEnd = moverStart + CountOf(arrival, mover);
  const uint32_t baseEnd = arrival.baseStart + arrival.baseCount;
  const uint32_t editorEnd = StartOf(arrival, editor) + CountOf(arrival, editor);
  MergeRegion before = arrival;
  SetLines(&before, mover, moverStart, move.copyStart - moverStart);
  if ((CountOf(before, kBaseInput) != 0 || CountOf(before, mover) != 0 ||
       CountOf(before, editor) != 0) &&
      !list->Append(before)) {
    return false;
  }
  MergeRegion moved{RegionKind::kMoved, baseEnd, 0, 0, 0, 0, 0};
  SetLines(&moved, mover, move.copyStart, move.copyCount);
  SetLines(&moved, editor, editorEnd, 0);
  moved.fromInput = static_cast<uint8_t>(editor);
  moved.fromStart = move.editStart;
  moved.fromCount = move.editCount;
  if (!list->Append(moved)) return false;
  const uint32_t afterStart = move.copyStart + move.copyCount;
  if (afterStart == moverEnd) return true;
  MergeRegion after{arrival.kind, baseEnd, 0, 0, 0, 0, 0};
  SetLines(&after, mover, afterStart, moverEnd - afterStart);
  SetLines(&after, editor, editorEnd, 0);
  return list->Append(after);
}

bool FollowAll(const MergeLines inputs[kMergeInputs], RegionList* regions, CallGuard* guard) {
  MoveFollower follower(inputs, *regions);
  std::vector<FollowedMove> moves;
  // Per region: the move whose chunk starts there, or whose copy it holds.
  std::vector<uint32_t> chunkMove(regions->count, kNone);
  std::vector<uint32_t> arrivalMove(regions->count, kNone);
  for (uint32_t k = 0; k < regions->count; ++k) {
    if (guard->Poll()) return false;
    if (regions->regions[k].kind != RegionKind::kConflict) continue;
    const Chunk chunk = ChunkAt(*regions, k);
    for (int mover : {kInput1, kInput2}) {
      FollowedMove move;
      if (!follower.Find(chunk, mover, &move)) continue;
      // One copy carries one edit.
      if (arrivalMove[move.arrival] != kNone) continue;
      chunkMove[chunk.first] = static_cast<uint32_t>(moves.size());
      arrivalMove[move.arrival] = static_cast<uint32_t>(moves.size());
      moves.push_back(move);
      break;
    }
  }
  if (moves.empty()) return true;
  RegionList result;
  for (uint32_t k = 0; k < regions->count; ++k) {
    bool appended = true;
    if (chunkMove[k] != kNone) {
      const FollowedMove& move = moves[chunkMove[k]];
      MergeRegion moved = move.chunk.lines;
      moved.kind = RegionKind::kMoved;
      moved.fromInput = static_cast<uint8_t>(move.mover);
      moved.fromStart = StartOf(moved, move.mover);
      moved.fromCount = CountOf(moved, move.mover);
      appended = result.Append(moved);
      k = move.chunk.last;
    } else if (arrivalMove[k] != kNone) {
      appended = AppendArrival(regions->regions[k], moves[arrivalMove[k]], &result);
    } else {
      appended = result.Append(regions->regions[k]);
    }
    if (!appended) {
      guard->NoteOutOfMemory();
      return false;
    }
  }
  *regions = std::move(result);
  return true;
}

}  // namespace

bool FollowMoves(const MergeLines inputs[kMergeInputs], RegionList* regions, CallGuard* guard) {
  try {
    return FollowAll(inputs, regions, guard);
  } catch (const std::bad_alloc&) {
    guard->NoteOutOfMemory();
    return false;
  }
}

}  // namespace morvane
