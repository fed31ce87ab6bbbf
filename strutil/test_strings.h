// Test helpers: ShortString values from and to std::string, so that table rows read as text.
// Texts longer than 255 bytes are cut, as ShortString::From cuts them.
#ifndef TV2BK_STRUTIL_TEST_STRINGS_H_
#define TV2BK_STRUTIL_TEST_STRINGS_H_

#include <string>

#include "strutil/short_string.h"

namespace tv2bk {

inline ShortString S(const std::string& text) {
  return ShortString::From(text);
}
inline std::string Str(const ShortString& s) {
  return std::string(s.View());
}
inline std::string Rep(int n, char c) {
  return std::string(n, c);
}

}  // namespace tv2bk

#endif  // TV2BK_STRUTIL_TEST_STRINGS_H_
