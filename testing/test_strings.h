// The string helpers of every test: ShortString values from and to std::string, so that table
// rows read as text, and runs of one character. Texts longer than 255 bytes are cut, as
// ShortString::From cuts them.
#ifndef TV2BK_TESTING_TEST_STRINGS_H_
#define TV2BK_TESTING_TEST_STRINGS_H_

#include <string>
#include <string_view>

#include "tv2bk/short_string.h"

namespace tv2bk {

inline ShortString S(std::string_view text) {
  return ShortString::From(text);
}
inline std::string Str(const ShortString& s) {
  return std::string(s.View());
}
// `n` times the character `c`.
inline std::string Rep(size_t n, char c) {
  return std::string(n, c);
}

}  // namespace tv2bk

#endif  // TV2BK_TESTING_TEST_STRINGS_H_
