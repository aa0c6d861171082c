// Reference renderings of Morvane::diffStrings for the unit tests: the split written as
// plainly as it is defined (recursive, a scan of line2 for every window), and the window-hash
// search that the command used before it had its index, fast enough to check long lines.
#pragma once

#include <string>
#include <vector>

#include "package/tcl.h"

namespace reference {

using UString = std::basic_string<Tcl_UniChar>;
using Pieces = std::vector<UString>;

struct Flags {
  bool caseless;
  bool trimming;
  bool words;
};

enum class Search {
  kScan,     // every window looked for by trying every position of the other piece
  kWindows,  // every window looked up in a hash table of the other piece's windows
};

// The pieces of the whole command: trimming, prefix, suffix and the split of the middles.
Pieces DiffStrings(const UString& a, const UString& b, const Flags& flags, Search search);

}  // namespace reference
