// Blocks whose size comes from the input: asked of Tcl's allocator in the form that reports a
// failure instead of ending the process, so that the command can answer with an error.
#pragma once

#include <cstddef>

#include "package/holders.h"
#include "package/tcl.h"

namespace morvane {

// Makes block hold count elements (contents undefined); false, with block empty, when the
// memory cannot be had.
template <typename T>
bool AttemptTclBlock(TclBlock<T>& block, std::size_t count) {
  block.reset();
  if (count == 0) count = 1;
  if (!FitsTclAlloc(count, sizeof(T))) return false;
  void* data = Tcl_AttemptAlloc(static_cast<unsigned int>(count * sizeof(T)));
  if (data == nullptr) return false;
  block = TclBlock<T>::Adopt(static_cast<T*>(data));
  return true;
}

}  // namespace morvane
