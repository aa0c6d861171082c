// Character classes of the 128 ASCII characters, as Tcl's Unicode class functions answer for
// them, so that the hash can classify ASCII text without a call per character. A unit test
// checks every entry against Tcl_UniCharIsSpace, Tcl_UniCharIsDigit and Tcl_UniCharToLower.
#pragma once

namespace morvane {

// True for the ASCII whitespace characters: tab, newline, vertical tab, form feed, carriage
// return and space. The full comparison uses the same set as its byte class.
constexpr bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The lower-case form of an ASCII character (only A..Z change).
constexpr unsigned char ToAsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace morvane
