// The tv2bk-check command: reads Tavimo help sources exactly as tv2bk reads them, runs the same
// rules, and reports what the conversion will lose or break, one diagnostic per line on
// standard output and a summary on standard error. Exit 0, 1 (errors found) or 2 (trouble).
#ifndef TV2BK_CHECK_CHECK_H_
#define TV2BK_CHECK_CHECK_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "textio/text_file.h"
#include "tv2bk/file_scan.h"

namespace tv2bk {

inline constexpr int kCheckClean = 0;     // no error (warnings alone, unless they count)
inline constexpr int kCheckProblems = 1;  // an error was reported
inline constexpr int kCheckTrouble = 2;   // a file could not be read, or the usage is wrong

// Feeds `scan` every piece of `file`, open for reading, exactly as tv2bk reads its input
// (TextFileReadLine with capacity 255 until TextFileAtEnd), then ends it; with `positions`,
// each piece with its offset in the file as long as the file can tell it. Gives the code of a
// read that failed, taken, or 0.
uint16_t ScanTextFile(TextFile& file, FileScan& scan, bool positions = false);

// Runs the command on its arguments (without the program's name) and gives the exit code. The
// standard files must be open.
int RunCheck(const std::vector<std::string_view>& args);

}  // namespace tv2bk

#endif  // TV2BK_CHECK_CHECK_H_
