// Splitting a raw command line into the run's arguments, for platforms that hand the program
// its command line as one text. Words are maximal runs of bytes above 32; there is no quoting.
#ifndef TV2BK_APP_COMMAND_TAIL_H_
#define TV2BK_APP_COMMAND_TAIL_H_

#include <string_view>

#include "app/run.h"

namespace tv2bk {

// The arguments in the words of `tail`: a quote is an ordinary character and any byte from 0 to 32
// ends a word. The views point into `tail`.
CommandArguments SplitCommandTail(std::string_view tail);

// What follows the program name on a whole command line: a name that starts with a double
// quote runs to the next double quote, any other to the first blank or tab.
std::string_view SkipProgramName(std::string_view command_line);

}  // namespace tv2bk

#endif  // TV2BK_APP_COMMAND_TAIL_H_
