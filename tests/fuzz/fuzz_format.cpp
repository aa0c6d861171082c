// Fuzz target of formatDiff's edit scripts, merged output and tab options: two small texts
// (line ends, CRs, TABs, backspaces and a missing last LF among them) and line and group
// formats made mostly of the bytes that start and end directives, under a fuzzed format and
// tab options. Every call must succeed; the merged output whose line formats write one side
// whole must be that side, whatever the group formats around the lines do.
#include <string>

#include "harness.h"

namespace {

// The bytes of the formats: those of directives, more often than the others.
constexpr char kFormatBytes[] = "%%%%(()):=?''\\<>=lLcdoxXneflmNEFLM-0.19 \n\t";

std::string TakeFormat(FuzzedDataProvider& data) {
  std::string format;
  const size_t length = data.ConsumeIntegralInRange<size_t>(0, 24);
  for (size_t k = 0; k < length && data.remaining_bytes() > 0; ++k) {
    if (data.ConsumeIntegralInRange(0, 7) == 0) {
      format.push_back(static_cast<char>(data.ConsumeIntegral<uint8_t>()));
    } else {
      format.push_back(kFormatBytes[data.ConsumeIntegralInRange<size_t>(
          0, sizeof kFormatBytes - 2)]);
    }
  }
  return format;
}

// A text of up to 12 lines from a small alphabet, so that the two texts share lines.
std::string TakeLinesText(FuzzedDataProvider& data) {
  static const char* const kPieces[] = {"a", "b", "\t", ".", "x\ty", "\r", "q\b", "%", ""};
  std::string text;
  const int lines = data.ConsumeIntegralInRange(0, 12);
  for (int k = 0; k < lines; ++k) {
    const int pieces = data.ConsumeIntegralInRange(0, 3);
    for (int p = 0; p < pieces; ++p) text += kPieces[data.ConsumeIntegralInRange(0, 8)];
    text += '\n';
  }
  if (!text.empty() && data.ConsumeBool()) text.pop_back();
  return text;
}

Tcl_Obj* BytesOf(const std::string& text) {
  return Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size()));
}

std::string BytesOf(Tcl_Obj* obj) {
  int length = 0;
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(obj, &length);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static Tcl_Interp* interp = fuzz::Setup("Morvane::formatDiff");
  (void)interp;
  FuzzedDataProvider data(bytes, size);
  static const char* const kFormats[] = {"merged", "ed", "rcs", "normal", "unified", "context",
                                         "side-by-side"};
  const char* format = kFormats[data.ConsumeIntegralInRange(0, 6)];
  // The check of a side written whole: 0 none, 1 side 1, 2 side 2.
  const int whole = format == std::string("merged") ? data.ConsumeIntegralInRange(0, 2) : 0;
  fuzz::Call call("Morvane::formatDiff");
  call.AddText("-format");
  call.AddText(format);
  // Expanded TABs are not the side's bytes.
  if (whole == 0 && data.ConsumeBool()) call.AddText("-expandtabs");
  if (data.ConsumeBool()) call.AddText("-initialtab");
  if (data.ConsumeBool()) {
    call.AddText("-tabsize");
    call.AddText(std::to_string(data.ConsumeIntegralInRange(1, 12)));
  }
  if (data.ConsumeBool()) {
    call.AddText("-width");
    call.AddText(std::to_string(data.ConsumeIntegralInRange(1, 90)));
  }
  Tcl_Obj* lines = Tcl_NewListObj(0, nullptr);
  Tcl_Obj* groups = Tcl_NewListObj(0, nullptr);
  static const char* const kLineKinds[] = {"old", "new", "unchanged"};
  static const char* const kGroupKinds[] = {"old", "new", "changed", "unchanged"};
  for (const char* kind : kLineKinds) {
    std::string value;
    if (whole != 0) {
      const bool kept =
          kind == std::string("unchanged") || (kind == std::string("old")) == (whole == 1);
      value = kept ? "%L" : "";
    } else if (data.ConsumeBool()) {
      value = TakeFormat(data);
    } else {
      continue;
    }
    Tcl_ListObjAppendElement(nullptr, lines, Tcl_NewStringObj(kind, -1));
    Tcl_ListObjAppendElement(nullptr, lines, BytesOf(value));
  }
  for (const char* kind : kGroupKinds) {
    if (!data.ConsumeBool()) continue;
    // With a side written whole each group is its lines, as the defaults are.
    const std::string value = whole != 0 ? (kind == std::string("old")       ? "%<"
                                            : kind == std::string("new")     ? "%>"
                                            : kind == std::string("changed") ? "%<%>"
                                                                             : "%=")
                                         : TakeFormat(data);
    Tcl_ListObjAppendElement(nullptr, groups, Tcl_NewStringObj(kind, -1));
    Tcl_ListObjAppendElement(nullptr, groups, BytesOf(value));
  }
  call.AddText("-lineformats");
  call.Add(lines);
  call.AddText("-groupformats");
  call.Add(groups);
  const std::string text1 = TakeLinesText(data);
  const std::string text2 = data.ConsumeBool() ? text1 : TakeLinesText(data);
  call.Add(BytesOf(text1));
  call.Add(BytesOf(text2));
  Tcl_Obj* result = nullptr;
  if (call.Run(&result) != TCL_OK) {
    fuzz::Fail("formatDiff failed", call.words(), Tcl_GetString(result));
  }
  if (whole != 0) {
    // %L ends a line with its LF, and the last line of a side without one stays without.
    const std::string& expected = whole == 1 ? text1 : text2;
    const std::string got = BytesOf(result);
    if (got != expected) {
      fuzz::Fail("a side written whole is not that side", call.words(), got);
    }
  }
  Tcl_DecrRefCount(result);
  return 0;
}
