// SPDX-License-Identifier: MIT
// tv2bk-check --fix: a help source rewritten with the mechanical fixes of its diagnostics applied
// (line ends, the byte order mark). The file a name leads to is rewritten, links resolved, as a
// new file in its folder that then replaces it, mode kept; only an ordinary file with one name.
#ifndef TV2BK_CHECK_FIX_H_
#define TV2BK_CHECK_FIX_H_

#include <string>
#include <string_view>
#include <vector>

#include "tv2bk/diagnostic.h"

namespace tv2bk {

// True for the codes whose fixes --fix applies.
bool AppliedByFix(DiagnosticCode code);

// Why the named file cannot be rewritten in place ("not a regular file", "it has 2 hard links",
// the system's reason), or "" when it can.
std::string FixRefusal(const std::string& name);

// Rewrites the named file with `fixes` (in increasing offset order, not overlapping) applied to
// its bytes. Gives "" or why it failed; the file is then as it was.
std::string ApplyFixes(const std::string& name, const std::vector<Fix>& fixes);

}  // namespace tv2bk

#endif  // TV2BK_CHECK_FIX_H_
