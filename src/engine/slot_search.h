// Finding where a side-2 line falls among the heads of the K vector: the search made for every
// class member that the candidate search visits.
#pragma once

#include <cstdint>

namespace morvane {

// How far above a known slot the search tries the bound that the slot's line2 gives before
// it guesses by interpolation.
constexpr uint32_t kDiagonalReach = 64;

// What the search over the heads found for a side-2 line j.
enum class SlotOutcome { kBetween, kEqual, kNone };

// Gallops from lo (line2[lo] <= j) towards hi (line2[hi] > j) in steps of 1, 2, 4, ... and
// narrows [lo, hi] to the window around the answer that the last two probes leave.
inline void GallopUp(const uint32_t* line2, uint32_t j, uint32_t* lo, uint32_t* hi) {
  for (uint32_t step = 1; *hi - *lo > step; step *= 2) {
    const uint32_t probe = *lo + step;
    if (line2[probe] > j) {
      *hi = probe;
      return;
    }
    *lo = probe;
  }
}

// The same from hi down towards lo.
inline void GallopDown(const uint32_t* line2, uint32_t j, uint32_t* lo, uint32_t* hi) {
  for (uint32_t step = 1; *hi - *lo > step; step *= 2) {
    const uint32_t probe = *hi - step;
    if (line2[probe] <= j) {
      *lo = probe;
      return;
    }
    *hi = probe;
  }
}

// Finds the slot of side-2 line j among floor..k: kBetween (line2[*s] < j < line2[*s + 1]),
// kEqual (line2[*s] = j) or kNone (j < line2[floor]). The heads' line2 increase strictly up to
// the fence (line2[k + 1] is above every j), so the slot is the last one whose line2 is not
// above j, and any search finds the same one. This one starts from what is known:
// - held, any number, names the slot that last held j (KVector::slotOfLine2). When that slot
//   still holds it, it is the answer: most members of a large class (blank lines, closing
//   braces) are side-2 lines that a head holds. On a 10,000-line pair of source text 47% of
//   the 967,573 members visited were such lines; answering them so made the search a quarter
//   fewer instructions and a repeated call 10.0 ms instead of 11.4.
// - start, when given, is a slot not above the answer (the slot of the line's previous
//   member).
// - The top slot is probed first, since a match just past the longest chain is the common
//   case on files.
// - When j is less than kDiagonalReach above the line2 of the lowest slot known (start, or
//   else the floor), the slot at the bound that this gives is tried (line2 rises by at least
//   one a slot): the members of a class of characters lie some 30 slots apart, and near a
//   diagonal the answer is that bound or a few slots below it, found without a division
//   (diffStrings2 of two 1,000-character lines: 470 instead of 595 microseconds a call).
// - Otherwise the heads' line2 grow about evenly with the slot (each head is a match, and on
//   similar sides matches keep near a diagonal), so the slot is guessed by interpolating j
//   between the two ends, and the search gallops from the guess before it bisects what is
//   left (on the same pair a third less time than galloping from start alone; the
//   1,000,000-line file pairs unchanged).
inline SlotOutcome FindSlot(const uint32_t* line2, uint32_t floor, uint32_t start,
                            uint32_t held, uint32_t k, uint32_t j, uint32_t* s) {
  // A held slot at or above the floor also means that line2[floor] is not above j.
  if (held >= floor && held <= k && line2[held] == j) {
    *s = held;
    return SlotOutcome::kEqual;
  }
  if (line2[floor] > j) return SlotOutcome::kNone;
  uint32_t lo = floor;  // line2[lo] <= j
  uint32_t hi = k + 1;  // line2[hi] > j
  if (start > floor && line2[start] <= j) lo = start;
  if (hi - lo > 1 && line2[k] <= j) {
    lo = k;
  } else if (j - line2[lo] < kDiagonalReach && lo + (j - line2[lo]) < hi) {
    // line2 rises by at least one a slot, so the answer lies at most j - line2[lo] slots
    // above lo; near a diagonal (characters of similar texts) it lies at that bound or a
    // few slots below, which galloping down from the bound finds without a division.
    const uint32_t bound = lo + (j - line2[lo]);
    if (line2[bound] <= j) {
      lo = bound;
      hi = bound + 1;
    } else {
      hi = bound;
      GallopDown(line2, j, &lo, &hi);
    }
  } else if (hi - lo > 2) {
    hi = k;
    // line2[lo] <= j < line2[hi], so the guess lies in [lo, hi).
    // The same quotient in 32 bits when the product fits (a 32-bit division takes about half
    // the time of a 64-bit one), as it does on all but very long sides.
    const uint64_t product = static_cast<uint64_t>(j - line2[lo]) * (hi - lo);
    const uint32_t span = line2[hi] - line2[lo];
    const uint32_t guess =
        lo + (product <= UINT32_MAX ? static_cast<uint32_t>(product) / span
                                    : static_cast<uint32_t>(product / span));
    if (guess > lo) {
      if (line2[guess] <= j) {
        lo = guess;
        GallopUp(line2, j, &lo, &hi);
      } else {
        hi = guess;
        GallopDown(line2, j, &lo, &hi);
      }
    }
  }
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (line2[mid] <= j) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  *s = lo;
  return line2[lo] == j ? SlotOutcome::kEqual : SlotOutcome::kBetween;
}

}  // namespace morvane
