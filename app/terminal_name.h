// How a file name is shown on a terminal. A control character in a name could clear the
// screen, retitle the window or overwrite the line, so each one is shown as "?": the bytes
// below 20h, 7Fh, the C1 controls as UTF-8 writes them (C2 80 to C2 9F), and the bytes 80h to
// 9Fh that are no part of a valid UTF-8 sequence. Every other byte is shown as it is.
#ifndef TV2BK_APP_TERMINAL_NAME_H_
#define TV2BK_APP_TERMINAL_NAME_H_

#include <cstddef>
#include <string_view>

namespace tv2bk {

inline constexpr char kControlShownAs = '?';

// The leading piece of a name: `shown` bytes to show as they are, then, when `control` is not
// 0, one control character of that many bytes (1 or 2) to show as kControlShownAs. A name is
// shown by taking pieces until it is used up.
struct NamePiece {
  size_t shown;
  size_t control;
};
NamePiece NextNamePiece(std::string_view name);

}  // namespace tv2bk

#endif  // TV2BK_APP_TERMINAL_NAME_H_
