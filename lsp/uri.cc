// SPDX-License-Identifier: MIT
#include "lsp/uri.h"

namespace tv2bk::lsp {
namespace {

// Translates between file URIs and plain paths. PathOfUri strips the scheme and host, decodes the
// escapes and drops the slash before a drive letter; UriOfPath puts that slash back and leaves the
// escaping to EncodeUriPath. The functions share only constants, so calls may come in any order.
constexpr std::string_view kFileScheme = "file://";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNibbleBits = 4;
constexpr int kHexBase = 16;
constexpr int kDecimalDigits = 10;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + kDecimalDigits;
  if (c >= 'A' && c <= 'F') return c - 'A' + kDecimalDigits;
  return -1;
}

bool IsDriveLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string> PathOfUri(std::string_view uri) {
  if (uri.substr(0, kFileScheme.size()) != kFileScheme) return std::nullopt;
  uri.remove_prefix(kFileScheme.size());
  // An authority ("file://host/...") other than empty or localhost names another machine.
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    // An incomplete or non-hex escape fails this test, so its "%" is kept as plain text. "%3F"
    // gives 3 * 16 + 15 = 63, a "?" that belongs to the path, since only an unescaped one ends it.
    if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 &&
        HexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(uri[i + 1]) * kHexBase + HexValue(uri[i + 2]));
      i += 2;
    } else if (uri[i] == '?' || uri[i] == '#') {
      break;
    } else {
      path += uri[i];
    }
  }
  // "/C:/dir" is the Windows path "C:/dir".
  if (path.size() >= 3 && path[0] == '/' && IsDriveLetter(path[1]) && path[2] == ':') {
    // Tested after decoding, so "/C%3A/dir" also becomes "C:/dir".
    path.erase(0, 1);
  }
  return path;
}

std::string EncodeUriPath(std::string_view path) {
  std::string out;
  for (const char ch : path) {
    // Where char is signed, bytes from 0x80 up would be negative and index outside kHexDigits;
    // unsigned, 0xE9 gives digits 14 and 9, "%E9".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHexDigits[c >> kNibbleBits];
      out += kHexDigits[c & (kHexBase - 1)];
    }
  }
  return out;
}

std::string UriOfPath(std::string_view path) {
  std::string out(kFileScheme);
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    // The drive's colon is written directly because EncodeUriPath would turn it into "%3A".
    out += '/';
    out += path[0];
    out += ':';
    out += EncodeUriPath(path.substr(2));
    return out;
  }
  out += EncodeUriPath(path);
  return out;
}

}  // namespace tv2bk::lsp
