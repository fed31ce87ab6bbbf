// SPDX-License-Identifier: MIT
// The wording the analysis's messages share: a count with the word that fits it. Internal to
// analysis/; every message is plain ASCII.
#ifndef TV2BK_ANALYSIS_WORDING_H_
#define TV2BK_ANALYSIS_WORDING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tv2bk {

// "1 file", "2 files".
inline std::string Count(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace tv2bk

#endif  // TV2BK_ANALYSIS_WORDING_H_
