// SPDX-License-Identifier: MIT
#include "lsp/files.h"

#include <algorithm>
#include <iterator>

namespace tv2bk::lsp {
namespace {

// Reads whole files and finds sources by name through the Os* calls, where a result other than 0
// counts as failure. ListSources starts ListUnder at the root; ListUnder has Collect split one
// folder's entries into sources and subfolders, appends the sources' relative paths to a shared
// vector, then recurses. Sorting comes last, so the order in which entries are reported does not
// matter.
constexpr uint16_t kReadChunk = 65535;
constexpr std::string_view kSourceSuffix = ".tav";
// Folders nested deeper than this are not followed (a link loop would never end).
constexpr int kMaxFolderDepth = 64;

struct Listing {
  std::vector<std::string> names;
  std::vector<std::string> folders;
};

void Collect(void* context, const char* name, bool is_folder) {
  auto* listing = static_cast<Listing*>(context);
  if (name[0] == '.') return;
  if (is_folder) {
    listing->folders.emplace_back(name);
  } else if (IsSourceName(name)) {
    listing->names.emplace_back(name);
  }
}

void ListUnder(const std::string& root, const std::string& prefix, int depth,
               std::vector<std::string>& out) {
  Listing listing;
  // "prefix/name", or the name alone at the top.
  const auto below = [](const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    std::string path = base;
    path += '/';
    path += name;
    return path;
  };
  // The root is used to open folders but stays out of the results: root "/p" with prefix "a" lists
  // "/p/a" and yields "a/x.tav".
  const std::string folder = prefix.empty() ? root : below(root, prefix);
  // A folder that cannot be listed adds nothing, and the walk goes on with the others.
  if (OsListFolder(folder.c_str(), Collect, &listing) != 0) return;
  std::transform(listing.names.begin(), listing.names.end(), std::back_inserter(out),
                 [&](const std::string& name) { return below(prefix, name); });
  if (depth >= kMaxFolderDepth) return;
  for (const std::string& sub : listing.folders)
    ListUnder(root, below(prefix, sub), depth + 1, out);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  OsHandle handle;
  if (OsOpenRead(path.c_str(), &handle) != 0) return std::nullopt;
  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    uint16_t got = 0;
    if (OsRead(handle, chunk.data(), kReadChunk, &got) != 0) {
      OsClose(handle);
      return std::nullopt;
    }
    // Only a read of zero bytes ends the file; a short read does not. An empty file thus gives an
    // empty string, not nullopt.
    if (got == 0) break;
    bytes.append(chunk.data(), got);
  }
  OsClose(handle);
  return bytes;
}

bool IsSourceName(std::string_view name) {
  if (name.empty() || name[0] == '.' || name.size() <= kSourceSuffix.size()) return false;
  const std::string_view suffix = name.substr(name.size() - kSourceSuffix.size());
  return std::equal(suffix.begin(), suffix.end(), kSourceSuffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::vector<std::string> ListSources(const std::string& root) {
  std::vector<std::string> out;
  ListUnder(root, "", 0, out);
  std::sort(out.begin(), out.end());
  return out;
}

OsEntryStatus StatFile(const std::string& path) {
  return OsStatName(path.c_str());
}

}  // namespace tv2bk::lsp
