// SPDX-License-Identifier: MIT
#include "lsp/text_encoding.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace tv2bk::lsp {
namespace {

// Converts between UTF-8 text and the bytes of three encodings, and finds or repairs invalid
// UTF-8. DecodeAt is the one place that judges a sequence; validation, repair and encoding step
// through a text by the length it returns, which is at least 1, so their loops always move on. In
// the other direction CharOfByte turns a byte into a character and AppendUtf8 writes it out. The
// code page 437 table serves both ways: indexed directly for decoding, and turned into a map on
// the first call of Encode that needs it.
constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr uint8_t kFirstHighByte = 0x80;
constexpr uint8_t kQuestionMark = '?';
constexpr uint32_t kLatin1Last = 0xFF;
constexpr uint8_t kDeleteByte = 0x7F;
constexpr uint32_t kHouseGlyph = 0x2302;  // code page 437's picture of 7Fh

// Code page 437 from 80h to FFh.
constexpr std::array<uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,};

// The pictures code page 437 has for the control bytes 00h to 1Fh (00h as the page shows it).
constexpr std::array<uint16_t, 32> kCp437Controls = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,};

}  // namespace

// Case is folded for ASCII letters only and without the locale, so "UTF-8" and "utf-8" are the
// same name. Any other name gives nullopt, leaving the choice of a default to the caller.
std::optional<Encoding> EncodingNamed(std::string_view name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "cp437" || lower == "ibm437" || lower == "437") return Encoding::kCp437;
  if (lower == "latin1" || lower == "iso-8859-1" || lower == "iso8859-1") return Encoding::kLatin1;
  if (lower == "utf8" || lower == "utf-8") return Encoding::kUtf8;
  return std::nullopt;
}

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kCp437:
      return "cp437";
    case Encoding::kLatin1:
      return "latin1";
    case Encoding::kUtf8:
      break;
  }
  return "utf8";
}

CodePoint DecodeAt(std::string_view text, size_t at) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  const uint8_t b = s[at];
  if (b < kFirstHighByte) return {b, 1, true};
  // The lead byte tells the length and the range its first continuation byte must lie in, so
  // that overlong forms, surrogates and values past U+10FFFF are refused at the earliest byte.
  int length = 0;
  uint32_t value = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII, and the last
  // branch refuses them along with stray continuation bytes and F5 to FF.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, value = b & 0x0F;
    // After E0 a second byte below A0 would spell a value under U+0800, which fits in two bytes;
    // after ED one above 9F would spell a surrogate.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, value = b & 0x07;
    // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
    // U+10FFFF.
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return {kReplacementChar, 1, false};
  }
  for (int i = 1; i < length; ++i) {
    // What stands so far is the maximal invalid subpart: it is replaced as one.
    if (at + i >= size) return {kReplacementChar, i, false};
    const uint8_t c = s[at + i];
    // The byte that does not fit is left out of the length, so it is decoded afresh next: E2 82 61
    // gives one invalid part of 2 bytes, then "a".
    if (c < low || c > high) return {kReplacementChar, i, false};
    // The narrowed range holds for the first continuation byte only; F0 9F 98 80 would otherwise
    // fail at its last byte, 80, against the low bound of 90.
    low = 0x80;
    high = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes 2, 82h, 20ACh.
    value = (value << 6) | (c & 0x3F);
  }
  return {value, length, true};
}

// Writes the shortest form and checks nothing, so the caller must pass a real code point. For
// U+00E9 the two bytes are C0 | 3 = C3 and 80 | 29h = A9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // Only a first guess at the size: a single bad byte grows to the three bytes of U+FFFD, so the
  // string may still have to grow.
  out.reserve(text.size() + text.size() / 8);
  for (size_t at = 0; at < text.size();) {
    const CodePoint c = DecodeAt(text, at);
    if (c.valid) {
      out.append(text.substr(at, c.length));
    } else {
      AppendUtf8(out, kReplacementChar);
    }
    at += c.length;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<uint8_t>(text[at]) < kFirstHighByte) {
      ++at;
      continue;
    }
    const CodePoint c = DecodeAt(text, at);
    if (!c.valid) return false;
    at += c.length;
  }
  return true;
}

uint32_t CharOfByte(Encoding encoding, uint8_t b) {
  // Latin-1 bytes equal their code points. Bytes below 80h must leave here too, as the table index
  // below subtracts 80h.
  if (b < kFirstHighByte || encoding == Encoding::kLatin1) return b;
  if (encoding == Encoding::kCp437) return kCp437High[b - kFirstHighByte];
  // Reached for UTF-8, where a lone high byte is no character.
  return kReplacementChar;
}

std::string Decode(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return ReplaceInvalidUtf8(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  // ASCII, most of a help source, goes over in runs.
  for (size_t at = 0; at < bytes.size();) {
    size_t end = at;
    while (end < bytes.size() && static_cast<uint8_t>(bytes[end]) < kFirstHighByte) ++end;
    out.append(bytes.substr(at, end - at));
    // Takes the one high byte that ended the run, so each round moves on even when the run was
    // empty, as between two neighbouring high bytes.
    if (end < bytes.size()) AppendUtf8(out, CharOfByte(encoding, static_cast<uint8_t>(bytes[end++])));
    at = end;
  }
  return out;
}

std::string Encode(std::string_view text, Encoding encoding) {
  // UTF-8 text is copied without a check; repairing it is left to ReplaceInvalidUtf8.
  if (encoding == Encoding::kUtf8) return std::string(text);
  // Built once and kept for later calls. It holds only the bytes from 80h up, so the pictures
  // Cp437Glyphs gives for control bytes do not encode back: U+263A becomes "?", not 01h.
  static const std::unordered_map<uint32_t, uint8_t> kCp437Bytes = [] {
    std::unordered_map<uint32_t, uint8_t> bytes;
    for (int i = 0; i < static_cast<int>(kCp437High.size()); ++i) {
      bytes.emplace(kCp437High[i], static_cast<uint8_t>(kFirstHighByte + i));
    }
    return bytes;
  }();
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto b = static_cast<uint8_t>(text[at]);
    if (b < kFirstHighByte) {
      out += static_cast<char>(b);
      ++at;
      continue;
    }
    const CodePoint c = DecodeAt(text, at);
    at += c.length;
    // Stays "?" unless a byte is found below. An invalid sequence ends up here as well, since
    // U+FFFD is in neither 8-bit encoding, and gives one "?" per invalid part.
    uint8_t byte = kQuestionMark;
    if (encoding == Encoding::kLatin1) {
      if (c.value <= kLatin1Last) byte = static_cast<uint8_t>(c.value);
    } else if (const auto found = kCp437Bytes.find(c.value); found != kCp437Bytes.end()) {
      byte = found->second;
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// For display only: CR, LF and tab turn into pictures as well, so the result has no line breaks
// and a text should be split into lines beforehand.
std::string Cp437Glyphs(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    uint32_t c = CharOfByte(Encoding::kCp437, b);
    // CharOfByte returns control bytes and 7Fh unchanged, so this line and the next put their
    // pictures in instead.
    if (b < kCp437Controls.size()) c = kCp437Controls[b];
    if (b == kDeleteByte) c = kHouseGlyph;
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace tv2bk::lsp
