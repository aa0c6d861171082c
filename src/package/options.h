// The options record that carries one comparison call's options to every stage.
#pragma once

#include <cstdint>

#include "package/call_guard.h"
#include "package/holders.h"

namespace morvane {

// Bits of CompareOptions::ignoreFlags.
enum IgnoreFlag : uint32_t {
  kIgnoreAllSpace = 1,     // -w
  kIgnoreSpaceChange = 2,  // -b
  kIgnoreCase = 4,         // -i, -nocase
  kIgnoreDigits = 8,       // -nodigit
};

enum ResultForm : int32_t { kResultDiff = 0, kResultMatch = 1 };

// Where change groups that equal lines let slide are placed (-placement).
enum Placement : int32_t { kPlacementStandard = 0, kPlacementReadable = 1 };

// The search beyond the work budget (-search): the guarded one, or the one that stays near
// the longest common subsequence (engine/minimal_search.h).
enum SearchMode : int32_t { kSearchStandard = 0, kSearchMinimal = 1 };

// Constructed with the defaults; the destructor releases what the options took (the
// substitution lists and an align block), so a command releases it on every way out.
struct CompareOptions {
  static constexpr int32_t kAlignRoom = 10;  // five pairs without allocation

  uint32_t ignoreFlags = 0;
  int32_t skipEmpty = 0;
  int32_t wordMode = 0;
  int32_t firstLine1 = 1;
  int32_t lastLine1 = 0;  // 0: through the last line
  int32_t firstLine2 = 1;
  int32_t lastLine2 = 0;
  ObjRef substLeft;   // flat list pattern, substitution, ... for side 1, or none
  ObjRef substRight;  // the same for side 2
  int32_t resultForm = kResultDiff;
  int32_t placement = kPlacementStandard;
  int32_t search = kSearchStandard;
  int32_t alignCount = 0;  // number of integers in alignPairs, always even
  int32_t* alignPairs = alignRoom;
  int32_t alignRoom[kAlignRoom] = {};
  // The stop of the call (host limits, cancel, memory), polled by the engine's loops; null
  // never stops.
  CallGuard* guard = nullptr;

  CompareOptions() = default;
  ~CompareOptions() { FreeAlignBlock(); }
  CompareOptions(const CompareOptions&) = delete;
  CompareOptions& operator=(const CompareOptions&) = delete;

  // Gives back a block held for more than kAlignRoom integers and points alignPairs at
  // alignRoom again; alignCount is left to the caller.
  void FreeAlignBlock() {
    if (alignCount > kAlignRoom) Tcl_Free(reinterpret_cast<char*>(alignPairs));
    alignPairs = alignRoom;
  }
};

}  // namespace morvane
