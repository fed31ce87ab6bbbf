// The tv2bk-check command on Windows. Unlike tv2bk, whose command line keeps the rules of its
// origins, a new command takes its arguments as the C runtime splits them, quotes included, as
// other Windows tools do. They are split in their wide form, so a fullwidth quote is no quote,
// and each is then put in the code page names are opened in with no look-alike characters.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "textio/os-win32.h"
#include "textio/text_file.h"

namespace {

// `arg` in the code page names are opened in; false only when it cannot be converted.
bool ArgumentInCodePage(const wchar_t* arg, std::string* out) {
  out->resize(std::wcslen(arg) * tv2bk::kMaxNameBytesPerUnit + 1);
  const int n = tv2bk::OsWideToNames(arg, out->data(), static_cast<int>(out->size()));
  if (n < 0) return false;
  out->resize(static_cast<size_t>(n));
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A drive that is not ready or a write-protected disk makes the call fail with its code
  // instead of asking the user what to do.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  std::vector<std::string> words(argc > 1 ? static_cast<size_t>(argc - 1) : 0);
  for (size_t i = 0; i < words.size(); ++i) {
    // An argument that cannot be read is trouble, never a file left out of the check.
    if (!ArgumentInCodePage(argv[i + 1], &words[i])) return tv2bk::kCheckTrouble;
  }
  const std::vector<std::string_view> args(words.begin(), words.end());
  tv2bk::OpenStandardFiles();
  const int code = tv2bk::RunCheck(args);
  tv2bk::CloseStandardFiles();
  return code;
}
