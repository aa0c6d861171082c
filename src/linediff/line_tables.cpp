// Limits shared by the readers of the line commands.
#include "linediff/line_tables.h"

#include <climits>

namespace morvane {

uint32_t MaxSideLines(int32_t firstLine) {
  // Entry 0 of every table holds no line, hence the - 1.
  uint32_t byAllocation = UINT_MAX / sizeof(ClassEntry) - 1;
  int64_t first = firstLine < 1 ? 1 : firstLine;
  auto byNumbering = static_cast<uint32_t>(int64_t{INT32_MAX} - (first - 1));
  return byAllocation < byNumbering ? byAllocation : byNumbering;
}

}  // namespace morvane
