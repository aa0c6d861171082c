// Test helper: the line tables of two sides given as strings, built the way the reading
// stages build them (V sorted, E from V, each P entry looked up), and the engine run on them.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/tables.h"
#include "package/holders.h"

namespace morvane::testing {

// A random number below bound, for the randomized comparisons of the engine tests.
inline uint32_t Draw(std::mt19937& random, uint32_t bound) {
  return static_cast<uint32_t>(random() % bound);
}

// A simple hash of the text (FNV-1a), 0 for the empty string as the line hash gives it.
inline uint32_t TextHash(const std::string& text) {
  if (text.empty()) return 0;
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h == 0 ? 1 : h;
}

// The align check as the rule states it: match (i, j) is allowed before both lines of every
// pair, on a pair, or after both; the pairs are walked in order. The reference for the
// engine's bisecting check.
inline bool PassesAlignByWalk(uint32_t i, uint32_t j, const std::vector<int32_t>& pairs) {
  for (std::size_t t = 0; t + 1 < pairs.size(); t += 2) {
    const auto a1 = static_cast<uint32_t>(pairs[t]);
    const auto a2 = static_cast<uint32_t>(pairs[t + 1]);
    if ((i < a1 && j < a2) || (i == a1 && j == a2)) return true;
    if (!(i > a1 && j > a2)) return false;
  }
  return true;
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

// The search stage of BuildJVector on two sides, kept alive for inspection.
class SearchRun {
 public:
  SearchRun(const std::vector<std::string>& side1, const std::vector<std::string>& side2,
            const CompareOptions& options, bool foldCase = false)
      : tables_(side1, side2, foldCase),
        heads_(static_cast<std::size_t>(std::min(tables_.n, tables_.m)) + 2),
        line2_(static_cast<std::size_t>(std::min(tables_.n, tables_.m)) + 2),
        line1_(static_cast<std::size_t>(std::min(tables_.n, tables_.m)) + 2),
        headFlags_(static_cast<std::size_t>(std::min(tables_.n, tables_.m)) + 2),
        peers_(static_cast<std::size_t>(std::min(tables_.n, tables_.m)) + 2),
        slotOfLine2_(static_cast<std::size_t>(tables_.m) + 2),
        kv_{heads_.get(),        line2_.get(),   line1_.get(),    headFlags_.get(), peers_.get(),
            slotOfLine2_.get(), &scoringSteps_, &candidatesLeft_},
        newest_(NewCandidateBlock(nullptr)) {
    for (uint32_t s = 0; s < std::min(tables_.n, tables_.m) + 2; ++s) peers_[s] = 0;
    for (uint32_t line = 0; line < tables_.m + 2; ++line) slotOfLine2_[line] = 0;
    Candidate* start = MakeCandidate(&newest_);
    *start = Candidate{0, 0, 0, 0, 0, 0, nullptr, nullptr};
    kv_.Set(0, start);
    Candidate* fence = MakeCandidate(&newest_);
    *fence = Candidate{tables_.n + 1, tables_.m + 1, 0, 0, 0, 0, nullptr, nullptr};
    kv_.Set(1, fence);
    for (uint32_t i = 1; i <= tables_.n; ++i) {
      if (tables_.p[i].serial == 0) continue;
      MergeLine(&newest_, kv_, &k_, i, tables_.p.get(), tables_.e.get(), tables_.p[i].serial,
                &options, tables_.n);
    }
  }
  ~SearchRun() { FreeCandidateBlocks(newest_); }
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  uint32_t k() const { return k_; }
  const SideTables& tables() const { return tables_; }
  Candidate** heads() const { return kv_.heads; }
  const uint32_t* peers() const { return kv_.peers; }
  Candidate* slot(uint32_t s) const { return kv_.heads[s]; }
  const CandidateBlock* newest() const { return newest_; }

  // The (line1, line2) of every candidate of the peer list of slot s, from the head.
  std::vector<std::pair<uint32_t, uint32_t>> PeerList(uint32_t s) const {
    std::vector<std::pair<uint32_t, uint32_t>> list;
    for (const Candidate* c = kv_.heads[s]; c != nullptr; c = c->nextPeer)
      list.emplace_back(c->line1, c->line2);
    return list;
  }
  // Every candidate made except the start and fence candidates, in no particular order.
  std::vector<std::pair<uint32_t, uint32_t>> AllCandidates() const {
    std::vector<std::pair<uint32_t, uint32_t>> all;
    for (const CandidateBlock* b = newest_; b != nullptr; b = b->older) {
      for (uint32_t t = 0; t < b->used; ++t) {
        const Candidate& c = b->Room()[t];
        if (c.line1 != 0 && c.line1 != tables_.n + 1) all.emplace_back(c.line1, c.line2);
      }
    }
    return all;
  }

 private:
  SideTables tables_;
  TclBlock<Candidate*> heads_;
  TclBlock<uint32_t> line2_;
  TclBlock<uint32_t> line1_;
  TclBlock<uint8_t> headFlags_;
  TclBlock<uint32_t> peers_;
  TclBlock<uint32_t> slotOfLine2_;
  uint64_t scoringSteps_ = 0;
  uint64_t candidatesLeft_ = UINT64_MAX;
  KVector kv_;
  CandidateBlock* newest_;
  uint32_t k_ = 0;
};

}  // namespace morvane::testing
