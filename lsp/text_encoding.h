// SPDX-License-Identifier: MIT
// The 8-bit encodings help sources are saved in (code page 437, Latin-1) and UTF-8, as the
// language server meets them: bytes decoded to the UTF-8 text an editor shows, that text
// encoded back to the bytes the editor saves, and invalid UTF-8 replaced by U+FFFD. A character
// an 8-bit encoding cannot hold is saved as "?", one byte for one character, as editors do.
#ifndef TV2BK_LSP_TEXT_ENCODING_H_
#define TV2BK_LSP_TEXT_ENCODING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv2bk::lsp {

enum class Encoding : uint8_t { kCp437, kLatin1, kUtf8 };

// "cp437", "latin1", "utf8" (also "utf-8", "iso-8859-1", "ibm437"), as the settings write them.
std::optional<Encoding> EncodingNamed(std::string_view name);
std::string_view EncodingName(Encoding encoding);

// `text` with every maximal invalid UTF-8 sequence (a stray byte, a truncated or overlong
// sequence, a surrogate, a code point past U+10FFFF) replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// The code point of the UTF-8 sequence at text[at] and its length in bytes; an invalid
// sequence gives U+FFFD, not valid, and the length of its maximal invalid part (at least 1).
// `at` must be inside `text`.
struct CodePoint {
  uint32_t value;
  int length;
  bool valid;
};
CodePoint DecodeAt(std::string_view text, size_t at);
void AppendUtf8(std::string& out, uint32_t code_point);

// The Unicode character byte `b` stands for in an 8-bit encoding; bytes below 80h are ASCII.
uint32_t CharOfByte(Encoding encoding, uint8_t b);

// Bytes decoded into UTF-8 text (for UTF-8, invalid sequences replaced), and text encoded into
// bytes; CR and LF stay as they are.
std::string Decode(std::string_view bytes, Encoding encoding);
std::string Encode(std::string_view text, Encoding encoding);

// The code page 437 glyphs of bytes, the control bytes too, as a converted line is shown.
std::string Cp437Glyphs(std::string_view bytes);

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_TEXT_ENCODING_H_
