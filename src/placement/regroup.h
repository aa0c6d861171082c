// The regrouping of the readable placement: among matchings with the same number of matched
// lines, the one with fewer change groups. Slides only move a group through equal lines next
// to it; two groups that a short run of matched lines keeps apart (a blank line, a `}`, an
// `endif` matched with another copy of itself) join only when other lines are matched instead.
//
// The matching is cut at its long runs of matched lines (and at the fixed pairs) into
// stretches. In each stretch small enough, a dynamic program over its cells finds the matching
// with the most matched lines and, among those, the fewest change groups; it replaces the
// stretch's matching only when it matches as many lines (never more: the changed lines stay
// the same) in fewer groups, and keeps every pair of lines that have no other equal line in the
// stretch (bench/sliders.tcl: moving those matches a comment with the comment of another
// declaration, against where people put the groups). PlaceReadably runs it on the matching the slides give, and slides
// the groups again where it changed anything.
//
// Cost: one scan of the J vector, plus for each stretch it regroups one comparison and a few
// steps per cell: the small stretches some 32 cells per line, the large ones (up to
// kMaxStretchCells each) together at most a fixed budget and 16 cells per line (regroup.cpp).
#pragma once

#include <cstdint>

#include "placement/placement.h"

namespace morvane {

// Regroups the J vector j of n side-1 and m side-2 lines (as PlaceReadably takes it) in place;
// *regrouped tells whether any stretch changed. fixed1, when not null, marks (index 1..n) the
// side-1 lines of fixed pairs that j matches; they stay matched. On kStopped or kOutOfMemory
// the stretches already done stay regrouped.
PlacementOutcome RegroupMatching(uint32_t n, uint32_t m, int32_t* j, const PlacementLines& lines,
                                 const uint8_t* fixed1, bool* regrouped);

}  // namespace morvane
