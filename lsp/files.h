// SPDX-License-Identifier: MIT
// The files of a help project on disk, through the OS layer: a whole file read, every source
// under a folder found, a file's metadata for noticing changes.
#ifndef TV2BK_LSP_FILES_H_
#define TV2BK_LSP_FILES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/os.h"

namespace tv2bk::lsp {

std::optional<std::string> ReadWholeFile(const std::string& path);
// True for a help source's name: "*.tav" (any case), not hidden (".#name.tav", an editor's
// lock file, is hidden).
bool IsSourceName(std::string_view name);
// The relative paths ("/" between parts) of every source under `root`, recursively, folders
// whose names start with "." skipped; in byte order.
std::vector<std::string> ListSources(const std::string& root);
OsEntryStatus StatFile(const std::string& path);

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_FILES_H_
