// SPDX-License-Identifier: MIT
// file: URIs and the paths they name. A path is UTF-8 with "/" between its parts (a Windows
// drive written "C:/..."); a URI of another scheme names no path.
#ifndef TV2BK_LSP_URI_H_
#define TV2BK_LSP_URI_H_

#include <optional>
#include <string>
#include <string_view>

namespace tv2bk::lsp {

std::optional<std::string> PathOfUri(std::string_view uri);
std::string UriOfPath(std::string_view path);
// Percent-encodes the bytes of a path part that a URI cannot hold as they are.
std::string EncodeUriPath(std::string_view path);

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_URI_H_
