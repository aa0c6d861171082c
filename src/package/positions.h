// The positions and counts that results report: computed in 64 bits, whatever the engine
// counts in. The engines number the items of a part in 32 bits; a position in the whole input
// is that number plus the items before the part (a -range start, or what was set aside), and on
// Tcl 9 an input may hold more than 2^31 items.
#pragma once

#include <cstdint>

#include "package/tcl.h"

namespace morvane {

// The position in the whole input of the item the engine numbered part within a part that
// starts after before items.
inline Tcl_WideInt WholePosition(uint32_t part, int64_t before) {
  return static_cast<Tcl_WideInt>(part) + static_cast<Tcl_WideInt>(before);
}

inline Tcl_Obj* NewPositionObj(uint32_t part, int64_t before) {
  return Tcl_NewWideIntObj(WholePosition(part, before));
}

inline Tcl_Obj* NewCountObj(uint64_t count) {
  return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(count));
}

// Whether a count of items from Tcl (64 bits on Tcl 9) is more than the engine's limit, compared
// before it is narrowed to 32 bits.
inline bool ExceedsEngine(Tcl_Size count, uint32_t limit) {
  return static_cast<uint64_t>(count) > uint64_t{limit};
}

}  // namespace morvane
