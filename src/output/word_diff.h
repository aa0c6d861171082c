// git's word diff of a comparison's hunks: each run of removed and added lines written as the
// words that changed between them.
#pragma once

#include "output/diff_writer.h"

namespace morvane {

// How the changed words are marked: plain as [-removed-]{+added+}, colour in the removed and
// added colours of the writer, porcelain one piece a line ("-", "+" or " " in front) with a
// line "~" for each line end.
enum class WordStyle { kPlain, kColour, kPorcelain };

// Appends the hunks (no header lines) as git's word diff does: unchanged lines as they are
// (porcelain: after a space, then "~"), and each chunk's words compared, a word being a run
// of bytes other than SP, TAB, LF and CR; the text between changed words is the added lines'.
// False when memory ran out or the call was stopped.
bool WriteWordDiffHunks(HunkWriter* writer, WordStyle style, ByteBuffer* out);

}  // namespace morvane
