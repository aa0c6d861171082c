// The merged output of both sides (diff -D NAME and the line and group formats): each group
// of lines written through a format of %-directives, as GNU diff reads them.
//
// Group formats: %< %> %= the group's lines of side 1, side 2, and the common ones (each line
// through its line format); %(A=B?T:E) T when A equals B, else E, A and B numbers or letters;
// %[-'0][WIDTH][.PREC]{doxX}LETTER a number in printf's form, LETTER one of e f l m n (side 1:
// the line before the group, its first line, its last, the line after, the count) or E F L M N
// (side 2). Line formats: %l the line without its LF, %L with it, %[...]{doxX}n the line's
// number. Both: %% a %, %c'C' the byte C, %c'\OOO' the byte of octal code OOO. Anything else
// stands for itself, a % that starts no directive too.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/diff_writer.h"

namespace morvane {

namespace {

// Lines from..upto-1 (from 0) of a side.
struct LineGroup {
  const TextSide* side;
  int64_t from;
  int64_t upto;
};

// The bytes of a format, up to a NUL (where a C string of it would end).
struct FormatText {
  const char* bytes = "";
  std::size_t length = 0;
  char At(std::size_t k) const { return k < length ? bytes[k] : '\0'; }
};

FormatText TextOf(Tcl_Obj* format) {
  FormatText text;
  if (format == nullptr) return text;
  Tcl_Size length = 0;
  text.bytes = reinterpret_cast<const char*>(Tcl_GetByteArrayFromObj(format, &length));
  text.length = strnlen(text.bytes, static_cast<std::size_t>(length));
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t kNotADirective = SIZE_MAX;

// The conditionals the writer follows one inside another: far beyond any format written by
// hand, and a bound on its recursion, which a format of nested conditionals would otherwise
// drive as deep as the format is long.
constexpr int kMaxNesting = 1000;

// Group letters and numbers for reading a format without writing it.
constexpr LineGroup kNoGroups[2] = {{nullptr, 0, 0}, {nullptr, 0, 0}};

class MergedWriter {
 public:
  MergedWriter(const DiffLayout& layout, const MergedFormats& formats, ByteBuffer* out)
      : layout_(layout), out_(out) {
    for (int k = 0; k < MergedFormats::kLineFormats; ++k) line_[k] = TextOf(formats.line[k].get());
  }

  bool failed() const { return failed_; }
  // True when a format nested its conditionals deeper than kMaxNesting.
  bool tooDeep() const { return tooDeep_; }

  // Writes format from at on, up to its first free endChar (or its end), for groups (side 1,
  // side 2); with write false only reads it. Returns where it stopped. depth counts the
  // conditionals around.
  std::size_t Group(const FormatText& f, std::size_t at, char endChar, const LineGroup* groups,
                    bool write, int depth = 0) {
    if (depth > kMaxNesting) {
      tooDeep_ = true;
      return f.length;
    }
    while (at < f.length && f.bytes[at] != endChar) {
      char c = f.bytes[at++];
      const std::size_t afterPercent = at;
      if (c == '%') {
        c = f.At(at++);
        bool good = true;
        switch (c) {
          case '%': break;
          case '(': {
            int64_t values[2] = {};
            for (int i = 0; i < 2 && good; ++i) {
              if (IsDigit(f.At(at))) {
                values[i] = 0;
                while (good && IsDigit(f.At(at))) {
                  const int digit = f.At(at++) - '0';
                  // A number past int64 is no directive, as GNU diff's strtoimax refuses it.
                  good = values[i] <= (INT64_MAX - digit) / 10;
                  if (good) values[i] = values[i] * 10 + digit;
                }
              } else {
                values[i] = GroupValue(groups, f.At(at++));
                good = values[i] >= 0;
              }
              good = good && f.At(at++) == "=?"[i];
            }
            if (!good) break;
            const bool equal = values[0] == values[1];
            at = Group(f, at, ':', groups, write && equal, depth + 1);
            if (at < f.length) {
              at = Group(f, at + 1, ')', groups, write && !equal, depth + 1);
              if (at < f.length) ++at;
            }
            continue;
          }
          case '<': Lines(MergedFormats::kOldLine, groups[0], write); continue;
          case '=': Lines(MergedFormats::kUnchangedLine, groups[0], write); continue;
          case '>': Lines(MergedFormats::kNewLine, groups[1], write); continue;
          default: {
            const std::size_t end = Number(f, afterPercent - 1, nullptr, 0, groups, write);
            if (end != kNotADirective) {
              at = end;
              continue;
            }
            good = false;
            break;
          }
        }
        if (!good) {
          c = '%';
          at = afterPercent;
        }
      }
      if (write) out_->AppendByte(c);
    }
    return at;
  }

 private:
  // The value of a group letter, or -1 for another character.
  static int64_t GroupValue(const LineGroup* groups, char letter) {
    // Line formats have no groups (and GCC's bounds check at -O3 wants that said).
    if (groups == nullptr) return -1;
    const LineGroup* group = &groups[0];
    if (letter >= 'A' && letter <= 'Z') {
      group = &groups[1];
      letter = static_cast<char>(letter - 'A' + 'a');
    }
    switch (letter) {
      case 'e': return group->from;
      case 'f': return group->from + 1;
      case 'l': return group->upto;
      case 'm': return group->upto + 1;
      case 'n': return group->upto - group->from;
      default: return -1;
    }
  }

  // Each line of group through line format kind.
  void Lines(int kind, const LineGroup& group, bool write) {
    if (!write) return;
    const FormatText& f = line_[kind];
    const TextSide& side = *group.side;
    for (int64_t k = group.from; k < group.upto; ++k) {
      const auto line = static_cast<uint32_t>(k);
      std::size_t at = 0;
      while (at < f.length) {
        char c = f.bytes[at++];
        const std::size_t afterPercent = at;
        if (c == '%') {
          c = f.At(at++);
          if (c == 'l' || c == 'L') {
            AppendLineText(layout_, side.Line(line), side.LineLength(line), nullptr, out_);
            if (c == 'L' && !(side.incomplete && line + 1 == side.count)) out_->AppendByte('\n');
            continue;
          }
          if (c != '%') {
            const std::size_t end = Number(f, afterPercent - 1, &side, k, nullptr, true);
            if (end != kNotADirective) {
              at = end;
              continue;
            }
            c = '%';
            at = afterPercent;
          }
        }
        out_->AppendByte(c);
      }
    }
  }

  // Reads the byte literal after %c' at at: C' or \OOO' (one to three octal digits). Returns
  // where it ends, or kNotADirective.
  static std::size_t ByteLiteral(const FormatText& f, std::size_t at, char* value) {
    const std::size_t start = at;
    char c = f.At(at++);
    if (c == '\0' || c == '\'') return kNotADirective;
    if (c != '\\') {
      *value = c;
      return f.At(at++) == '\'' ? at : kNotADirective;
    }
    unsigned code = 0;
    while ((c = f.At(at++)) != '\'') {
      if (c < '0' || c > '7') return kNotADirective;
      code = code * 8 + static_cast<unsigned>(c - '0');
    }
    const std::size_t digits = at - start - 2;
    if (digits < 1 || digits > 3) return kNotADirective;
    *value = static_cast<char>(code);
    return at;
  }

  // The printf-like directive whose % is at percent: %c'...' or a number, of line k of side (line
  // formats) or of a group letter (group formats). Returns where it ends, or kNotADirective.
  std::size_t Number(const FormatText& f, std::size_t percent, const TextSide* side, int64_t k,
                     const LineGroup* groups, bool write) {
    std::size_t at = percent + 1;
    char c = 0;
    while ((c = f.At(at++)) == '-' || c == '\'' || c == '0') {
    }
    while (IsDigit(c)) c = f.At(at++);
    if (c == '.') {
      while (IsDigit(c = f.At(at++))) {
      }
    }
    const char letter = f.At(at++);
    if (c == 'c') {
      char value = 0;
      if (letter != '\'') return kNotADirective;
      at = ByteLiteral(f, at, &value);
      if (at != kNotADirective && write) out_->AppendByte(value);
      return at;
    }
    if (c != 'd' && c != 'o' && c != 'x' && c != 'X') return kNotADirective;
    int64_t value = 0;
    if (side != nullptr) {
      if (letter != 'n') return kNotADirective;
      value = k + 1;
    } else {
      value = GroupValue(groups, letter);
      if (value < 0) return kNotADirective;
    }
    if (!write) return at;
    // The directive's flags, width and precision, with the conversion for a long long.
    ByteBuffer format;
    format.Append(f.bytes + percent, at - 2 - percent);
    format.Append("ll");
    format.AppendByte(c);
    format.AppendByte('\0');
    if (!format.ok()) {
      failed_ = true;
      return at;
    }
    const auto number = static_cast<long long>(value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int needed = std::snprintf(nullptr, 0, format.data(), number);
    if (needed > 0) {
      // Room for the NUL that snprintf adds, given back after.
      char* room = out_->Extend(static_cast<std::size_t>(needed) + 1);
      if (room != nullptr) {
        std::snprintf(room, static_cast<std::size_t>(needed) + 1, format.data(), number);
        out_->Truncate(out_->size() - 1);
      }
    }
#pragma GCC diagnostic pop
    return at;
  }

  const DiffLayout& layout_;
  ByteBuffer* out_;
  FormatText line_[MergedFormats::kLineFormats];
  bool failed_ = false;  // memory ran out for a number
  bool tooDeep_ = false;
};

}  // namespace

bool MergedFormatsNestWithinBound(const DiffLayout& layout, const MergedFormats& formats) {
  ByteBuffer none;
  MergedWriter reader(layout, formats, &none);
  for (const ObjRef& group : formats.group) {
    reader.Group(TextOf(group.get()), 0, '\0', kNoGroups, false);
  }
  return !reader.tooDeep();
}

bool WriteMergedFormats(const DiffLayout& layout, const TextSide& side1, const TextSide& side2,
                        const ChunkList& chunks, const HunkList& hunks,
                        const MergedFormats& formats, CallGuard* guard, ByteBuffer* out) {
  MergedWriter writer(layout, formats, out);
  FormatText group[MergedFormats::kGroupFormats];
  for (int k = 0; k < MergedFormats::kGroupFormats; ++k) group[k] = TextOf(formats.group[k].get());
  auto write = [&](int kind, int64_t from1, int64_t upto1, int64_t from2, int64_t upto2) {
    const LineGroup groups[2] = {{&side1, from1, upto1}, {&side2, from2, upto2}};
    writer.Group(group[kind], 0, '\0', groups, true);
  };
  int64_t next1 = 0;
  int64_t next2 = 0;
  for (std::size_t h = 0; h < hunks.count; ++h) {
    if (guard->Poll()) return false;
    const HunkRange range = RangeOfHunk(chunks, hunks.items[h], 0);
    if (next1 < range.first1 || next2 < range.first2) {
      write(MergedFormats::kUnchangedGroup, next1, range.first1, next2, range.first2);
    }
    const bool removes = range.first1 <= range.last1;
    const bool adds = range.first2 <= range.last2;
    const int kind = removes && adds ? MergedFormats::kChangedGroup
                     : removes      ? MergedFormats::kOldGroup
                                    : MergedFormats::kNewGroup;
    next1 = range.last1 + 1;
    next2 = range.last2 + 1;
    write(kind, range.first1, next1, range.first2, next2);
    if (!out->ok() || writer.failed()) return false;
  }
  if (next1 < side1.count || next2 < side2.count) {
    write(MergedFormats::kUnchangedGroup, next1, side1.count, next2, side2.count);
  }
  return out->ok() && !writer.failed();
}

}  // namespace morvane
