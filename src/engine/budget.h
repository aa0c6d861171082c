// The work budget of the candidate search: the exact search runs when its work fits the budget;
// beyond it the search anchors on the rarer lines and fills the gaps between their matches.
#pragma once

#include <cstdint>

#include "engine/tables.h"
#include "package/options.h"

namespace morvane {

// The most class members the candidate search may visit in one run. The search makes at most
// one 40-byte candidate per visit and spends some 35-90 ns per visit, so 16 million visits keep
// one run within about a second and 0.7 GB. Measured on this machine (15 cores shared with
// other jobs, g++ 12, -O3), 16 million visits: N identical lines against N (N = 4,000) 0.64 s
// and 463 MB; two random letters 0.76 s and 390 MB; a file-like pair of 30,000 lines with 12.6%
// blank and 4% "}" lines 0.55 s and 77 MB; ten lines against 1.6 million equal ones 0.71 s and
// 710 MB, the reverse 0.95 s and 650 MB (one candidate per visit: the worst case for memory);
// one line against 16 million 1.4 s. At 25 million the same shapes took 0.75-1.7 s and up to
// 1.1 GB. The work of the scoring pass counts against the same budget, and a search stops at
// kCandidateLimit candidates (candidates.h), which keeps the engine near 300 MB; both leave the
// input to the guarded search. A test build may set it with the MORVANE_BUDGET compile
// definition.
#ifdef MORVANE_BUDGET
constexpr uint64_t kSearchBudget = MORVANE_BUDGET;
#else
constexpr uint64_t kSearchBudget = 16000000;
#endif

// Beyond the budget, the first search of the guarded path may visit this many class members
// per line of both sides (and never more than the budget): the rarer lines it anchors on are
// then mostly the lines that occur once or a few times, found in time linear in the size of the
// input, and the gaps between them are searched on their own. Measured on pairs of 100,000 and
// 1,000,000 lines of C headers with 1% and 10% of lines edited: at 1 visit per line the changed
// lines were those of the minimal diff but for 18 of 128,041 (0.014%), against 10 at the full
// budget, in a quarter of the time (0.35 s against 1.4 s for 1,000,000 lines).
constexpr uint64_t kAnchorWorkPerLine = 1;

// The work of the candidate search on these tables: the sum, over the side-1 lines that take
// part (those with a class; under skipEmpty not those of hash 0), of their class size.
uint64_t CountSearchWork(uint32_t n, const LineEntry* p, const ClassEntry* e, bool skipEmpty);

// BuildJVector under the given budget: the exact search when its work (CountSearchWork plus
// the scoring work of the peer lists it makes) is at most budget and its candidates stay within
// kCandidateLimit, else (under -search minimal) BuildJVectorMinimal of
// minimal_search.h, or the guarded search (a valid common subsequence that honours skipEmpty
// and the align pairs; a longest one wherever a shortest edit script is within its work).
// Returns the J vector from Tcl_Alloc; the caller frees it.
int32_t* BuildJVectorWithin(uint64_t budget, uint32_t n, uint32_t m, const LineEntry* p,
                            const ClassEntry* e, const CompareOptions* options);

}  // namespace morvane
