// SPDX-License-Identifier: MIT
// The bytes of the markup rules: the characters they look for anywhere in a line, and the bytes
// of code page 437 they write in place of the input's markup characters. Constants only, the
// lowest of the rule headers: the rules' data and the converter both stand on it.
#ifndef TV2BK_RULE_BYTES_H_
#define TV2BK_RULE_BYTES_H_

#include <cstdint>

namespace tv2bk {

// The characters the markup rules look for anywhere in a line.
inline constexpr uint8_t kAtChar = '@';
inline constexpr uint8_t kCaretChar = '^';
inline constexpr uint8_t kOpenBraceChar = '{';
inline constexpr uint8_t kCloseBraceChar = '}';
inline constexpr uint8_t kTildeChar = '~';

// Bytes of code page 437 that stand in the output for the input's markup characters.
inline constexpr uint8_t kLiteralOpenBrace = 0xF3;   // every "{" of the input
inline constexpr uint8_t kLiteralCloseBrace = 0xF2;  // every "}" of the input
inline constexpr uint8_t kLiteralColon = 0xF7;       // ":" of a heading or a reference name

}  // namespace tv2bk

#endif  // TV2BK_RULE_BYTES_H_
