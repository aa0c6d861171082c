// The comparison of two sides' keys into changed chunks, as Morvane::diffLists compares the
// elements of two lists, and the line ranges of hunks.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "linediff/line_tables.h"
#include "lines/lines.h"
#include "output/output.h"
#include "placement/placement.h"

namespace morvane {

namespace {

// One segment of the two sides as the readable placement reads it: a line's own bytes for
// its shape, the comparison keys for whether two lines may be matched.
struct SegmentPlacementLines {
  // Index 0 is side 1 and index 1 is side 2. from[side] is the line of the whole side, counted
  // from 0, where the segment starts. The sides and the guard are borrowed and must outlive the
  // placement call.
  const TextSide* sides[2];
  uint32_t from[2];
  uint32_t flags;
  CallGuard* guard;

  static const char* Text(void* context, int side, uint32_t line, std::size_t* length) {
    const auto* segment = static_cast<SegmentPlacementLines*>(context);
    const uint32_t k = segment->from[side] + line - 1;
    *length = segment->sides[side]->LineLength(k);
    return segment->sides[side]->Line(k);
  }
  // Uses the same keys and flags as the confirmation in CompareSegment, so both judge a pair of
  // lines by one rule.
  static bool Equal(void* context, uint32_t line1, uint32_t line2) {
    const auto* segment = static_cast<SegmentPlacementLines*>(context);
    const TextSide& side1 = *segment->sides[0];
    const TextSide& side2 = *segment->sides[1];
    const uint32_t k1 = segment->from[0] + line1 - 1;
    const uint32_t k2 = segment->from[1] + line2 - 1;
    return CompareTexts(side1.Key(k1), side1.KeyLength(k1), side2.Key(k2), side2.KeyLength(k2),
                        segment->flags) == 0;
  }
  static bool Stop(void* context) {
    return static_cast<SegmentPlacementLines*>(context)->guard->Poll();
  }
};

// Compares lines from1..from1+n-1 of side 1 with from2..from2+m-1 of side 2 and adds the
// changed chunks to *chunks.
bool CompareSegment(const TextSide& side1, uint32_t from1, uint32_t n, const TextSide& side2,
                    uint32_t from2, uint32_t m, const CompareOptions* options,
                    ChunkList* chunks) {
  CallGuard* guard = options->guard;
  // With one side empty there is nothing to match: the other side's lines form one chunk, and two
  // empty sides form none. Past this point n and m are both at least 1.
  if (n == 0 || m == 0) {
    if (n == 0 && m == 0) return true;
    if (!chunks->Add({from1, n, from2, m})) {
      guard->NoteOutOfMemory();
      return false;
    }
    return true;
  }
  const uint32_t flags = options->ignoreFlags;
  LargeBlock<LineEntry> v;
  if (!v.TryResize(std::size_t{m} + 1)) {
    guard->NoteOutOfMemory();
    return false;
  }
  // The tables are filled from index 1, hence the one entry more than there are lines; in j a 0
  // can then mean "no match".
  for (uint32_t j = 1; j <= m; ++j) {
    if (guard->Poll()) return false;
    v[j].serial = j;
    const uint32_t line = from2 + j - 1;
    v[j].exactHash = side2.keyHash[line];
    v[j].hash = HashKnowingExact(side2.Key(line), side2.KeyLength(line), flags, v[j].exactHash);
  }
  LargeBlock<ClassEntry> e;
  // After the sort only serial still tells where a line stood in the segment. v is released before
  // side 1's table is allocated, so the two are not held in memory together.
  SortLineEntries(v.get(), m);
  const bool built = BuildClassTable(v.get(), m, &e);
  v.reset();
  if (!built) {
    guard->NoteOutOfMemory();
    return false;
  }
  LargeBlock<LineEntry> p;
  if (!p.TryResize(std::size_t{n} + 1)) {
    guard->NoteOutOfMemory();
    return false;
  }
  for (uint32_t k = 1; k <= n; ++k) {
    if (guard->Poll()) return false;
    p[k].serial = 0;
    const uint32_t line = from1 + k - 1;
    p[k].exactHash = side1.keyHash[line];
    p[k].hash = HashKnowingExact(side1.Key(line), side1.KeyLength(line), flags, p[k].exactHash);
  }
  FindLineClasses(e.get(), m, p.get(), n);
  // j[k] is the segment line of side 2 matched to line k of side 1, or 0 for none. A null result
  // ends the comparison, and nothing is noted on the guard here.
  TclBlock<int32_t> j = TclBlock<int32_t>::Adopt(BuildJVector(n, m, p.get(), e.get(), options));
  if (!j) return false;
  p.reset();
  e.reset();
  // Every matched pair is confirmed in full; a pair that differs is unmatched.
  for (uint32_t k = 1; k <= n; ++k) {
    if (guard->Poll()) return false;
    if (j[k] == 0) continue;
    auto matched = static_cast<uint32_t>(j[k]);
    if (CompareTexts(side1.Key(from1 + k - 1), side1.KeyLength(from1 + k - 1),
                     side2.Key(from2 + matched - 1), side2.KeyLength(from2 + matched - 1),
                     flags) != 0) {
      // The tables were built from hashes, and different keys can share one. Left in place, such a
      // pair would count as common and its change would be lost.
      j[k] = 0;
    }
  }
  // Runs after the confirmation, so it starts from true matches, and before the chunks are read
  // off j.
  if (options->placement == kPlacementReadable) {
    SegmentPlacementLines segment{{&side1, &side2}, {from1, from2}, flags, guard};
    PlacementLines lines{&segment, SegmentPlacementLines::Text, SegmentPlacementLines::Equal,
                         SegmentPlacementLines::Stop};
    PlacementOutcome placed = PlaceReadably(n, m, j.get(), lines, nullptr, 0);
    if (placed == PlacementOutcome::kOutOfMemory) guard->NoteOutOfMemory();
    if (placed != PlacementOutcome::kPlaced) return false;
  }
  uint32_t start1 = 1;
  uint32_t start2 = 1;
  for (uint32_t k = 1; k <= n; ++k) {
    if (j[k] == 0) continue;
    auto matched = static_cast<uint32_t>(j[k]);
    if (k != start1 || matched != start2) {
      if (!chunks->Add({from1 + start1 - 1, k - start1, from2 + start2 - 1, matched - start2})) {
        guard->NoteOutOfMemory();
        return false;
      }
    }
    start1 = k + 1;
    start2 = matched + 1;
  }
  if (start1 <= n || start2 <= m) {
    if (!chunks->Add({from1 + start1 - 1, n + 1 - start1, from2 + start2 - 1, m + 1 - start2})) {
      guard->NoteOutOfMemory();
      return false;
    }
  }
  return true;
}

// The length is tested first, so memcmp stays within both keys and is not called for empty ones,
// whose pointers may be null.
bool SameKey(const TextSide& side1, uint32_t line1, const TextSide& side2, uint32_t line2) {
  std::size_t length = side1.KeyLength(line1);
  return length == side2.KeyLength(line2) &&
         (length == 0 || std::memcmp(side1.Key(line1), side2.Key(line2), length) == 0);
}

}  // namespace

// A chunk that starts exactly where the last one ends on both sides is merged into it, so a change
// that runs across the border of two segments stays one chunk. False means that Push failed.
bool ChunkList::Add(const Chunk& chunk) {
  if (count > 0) {
    Chunk& last = items[count - 1];
    if (last.line1 + last.count1 == chunk.line1 && last.line2 + last.count2 == chunk.line2) {
      last.count1 += chunk.count1;
      last.count2 += chunk.count2;
      return true;
    }
  }
  return Push(chunk);
}

bool CompareSides(const TextSide& side1, const TextSide& side2, const CompareSpan& span,
                  const CompareOptions* options, ChunkList* chunks) {
  uint32_t from1 = span.from1;
  uint32_t from2 = span.from2;
  const uint32_t to1 = span.to1;
  const uint32_t to2 = span.to2;
  // Each align pair ends a segment, and the ends of the spans end the last one.
  for (std::size_t i = 0; i <= span.alignCount; i += 2) {
    const bool final = i == span.alignCount;
    uint32_t pair1 = final ? to1 : span.alignPairs[i];
    uint32_t pair2 = final ? to2 : span.alignPairs[i + 1];
    // A pair that goes back behind the previous one or lies outside the spans is passed over,
    // which also keeps the unsigned differences below from wrapping.
    if (pair1 < from1 || pair2 < from2 || pair1 > to1 || pair2 > to2) continue;
    if (!CompareSegment(side1, from1, pair1 - from1, side2, from2, pair2 - from2, options,
                        chunks)) {
      return false;
    }
    if (pair1 == to1 && pair2 == to2) break;
    // The pair itself faces each other: a match when equal, a change otherwise.
    if (pair1 < to1 && pair2 < to2 && !SameKey(side1, pair1, side2, pair2)) {
      if (!chunks->Add({pair1, 1, pair2, 1})) {
        options->guard->NoteOutOfMemory();
        return false;
      }
    }
    from1 = pair1 + 1 < to1 ? pair1 + 1 : to1;
    from2 = pair2 + 1 < to2 ? pair2 + 1 : to2;
  }
  return true;
}

// Side 1 decides how much context fits, and side 2 takes the same number of lines, since common
// lines come in pairs. A chunk of 2 lines at 10 and 3 lines at 12 with context 3 gives 7 to 14 and
// 9 to 17. A side without lines has its last line one before its first.
HunkRange RangeOfHunk(const ChunkList& chunks, const Hunk& hunk, int64_t context, int64_t from1,
                      int64_t to1) {
  const Chunk& first = chunks.items[hunk.first];
  const Chunk& last = chunks.items[hunk.last];
  HunkRange range;
  range.first1 = std::max<int64_t>(from1, int64_t{first.line1} - context);
  range.first2 = int64_t{first.line2} - (int64_t{first.line1} - range.first1);
  const int64_t end1 = int64_t{last.line1} + last.count1 - 1;
  range.last1 = std::min<int64_t>(to1 - 1, end1 + context);
  range.last2 = int64_t{last.line2} + last.count2 - 1 + (range.last1 - end1);
  return range;
}

}  // namespace morvane
