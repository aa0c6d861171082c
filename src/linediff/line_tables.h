// Limits and helpers shared by the two readers that build line tables (lists and files).
#pragma once

#include <cstdint>

#include "engine/tables.h"
#include "package/large_block.h"
#include "package/tcl.h"

namespace morvane {

// The most lines one side may have when its first line is reported as firstLine: every table
// of the side (the E vector of 20-byte entries being the widest) must fit one Tcl_Alloc
// request, and every reported line number must fit a 32-bit integer.
uint32_t MaxSideLines(int32_t firstLine);

// The line tables of one comparison, handed from a reader to the engine.
struct LineTables {
  uint32_t n = 0;             // lines of side 1
  uint32_t m = 0;             // lines of side 2
  LargeBlock<LineEntry> p;    // side 1, n + 1 entries
  LargeBlock<ClassEntry> e;   // side 2 classes, m + 1 entries
};

}  // namespace morvane
