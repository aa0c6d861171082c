// Test helper: the line tables of two sides given as strings, built the way the reading
// stages build them (V sorted, E from V, each P entry looked up), and the engine run on them.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/tables.h"
#include "package/holders.h"

namespace morvane::testing {

// A simple hash of the text (FNV-1a), 0 for the empty string as the line hash gives it.
inline uint32_t TextHash(const std::string& text) {
  if (text.empty()) return 0;
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h == 0 ? 1 : h;
}

inline std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The P and E vectors of two sides. With foldCase the hash ignores case while exactHash keeps
// it, as under -nocase.
struct SideTables {
  uint32_t n = 0;
  uint32_t m = 0;
  TclBlock<LineEntry> p;
  TclBlock<ClassEntry> e;

  SideTables(const std::vector<std::string>& side1, const std::vector<std::string>& side2,
             bool foldCase = false)
      : n(static_cast<uint32_t>(side1.size())), m(static_cast<uint32_t>(side2.size())) {
    auto fill = [foldCase](LineEntry* entry, const std::string& text) {
      entry->hash = TextHash(foldCase ? Lowered(text) : text);
      entry->exactHash = TextHash(text);
    };
    TclBlock<LineEntry> v(m + 1);
    for (uint32_t t = 1; t <= m; ++t) {
      v[t].serial = t;
      fill(&v[t], side2[t - 1]);
    }
    SortLineEntries(v.get(), m);
    e = TclBlock<ClassEntry>::Adopt(BuildClassTable(v.get(), m));
    p = TclBlock<LineEntry>(n + 1);
    p[0] = LineEntry{0, 0, 0};
    for (uint32_t i = 1; i <= n; ++i) {
      fill(&p[i], side1[i - 1]);
      p[i].serial = FindLineClass(v.get(), e.get(), m, p[i].hash);
    }
  }
};

// Runs BuildJVector and returns the J vector, entry 0 included.
inline std::vector<int32_t> RunEngine(const SideTables& tables, const CompareOptions& options,
                                      EngineStats* stats = nullptr) {
  TclBlock<int32_t> j = TclBlock<int32_t>::Adopt(
      BuildJVectorCounted(tables.n, tables.m, tables.p.get(), tables.e.get(), &options, stats));
  return std::vector<int32_t>(j.get(), j.get() + tables.n + 1);
}

}  // namespace morvane::testing
