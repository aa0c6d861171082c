// The work budget of the candidate search: the exact search runs when its work fits the budget;
// beyond it the search anchors on the rarer lines and fills the gaps between their matches.
#pragma once

#include <cstdint>

#include "engine/tables.h"
#include "package/options.h"

namespace morvane {

// The most class members the candidate search may visit in one run. The search makes at most
// one 40-byte candidate per visit and spends roughly 40-70 ns per visit, so 16 million visits
// keep one run within about a second and 0.7 GB. Measured on this machine (15 cores, g++ 12,
// -O2), with 16.8 million visits: N identical lines against N (N = 4,096) 1.1 s and 485 MB;
// two random letters 1.2 s and 410 MB; a file-like pair of 31,000 lines with 12.6% blank and
// 4% "}" lines 0.8 s and 80 MB; ten lines against 1.7 million equal ones 0.8 s and 730 MB (the
// worst case for memory, one candidate per visit). A test build may lower it with the
// MORVANE_BUDGET compile definition.
#ifdef MORVANE_BUDGET
constexpr uint64_t kSearchBudget = MORVANE_BUDGET;
#else
constexpr uint64_t kSearchBudget = 16000000;
#endif

// The work of the candidate search on these tables: the sum, over the side-1 lines that take
// part (those with a class; under skipEmpty not those of hash 0), of their class size.
uint64_t CountSearchWork(uint32_t n, const LineEntry* p, const ClassEntry* e, bool skipEmpty);

// BuildJVector under the given budget: the exact search when CountSearchWork is at most
// budget, else the guarded search (a valid common subsequence that honours skipEmpty and the
// align pairs). Returns the J vector from Tcl_Alloc; the caller frees it.
int32_t* BuildJVectorWithin(uint64_t budget, uint32_t n, uint32_t m, const LineEntry* p,
                            const ClassEntry* e, const CompareOptions* options);

}  // namespace morvane
