// SPDX-License-Identifier: MIT
// The tv2bk-lsp command: the language server for Tavimo help sources over standard input and
// output.
#include <string>
#include <string_view>
#include <vector>

#include "lsp/transport.h"
#include "textio/os.h"
#include "textio/text_file.h"

#ifndef TV2BK_VERSION
#error "TV2BK_VERSION must name the project version"
#endif

namespace {

// Reads the command line and either prints a text and ends or hands over to the language server on
// standard input and output. main opens the standard files, lets Main decide the exit code and
// closes them again, so that each return in Main goes through the same closing.
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "usage: tv2bk-lsp [--stdio] [--log FILE]\n"
    "The language server for Tavimo help sources: an editor starts it and speaks the\n"
    "Language Server Protocol with it over standard input and output. It shows\n"
    "tv2bk-check's diagnostics as the author types, goes to a reference's topic, finds\n"
    "references, completes and renames topic names, and shows what a line converts to.\n"
    "\n"
    "  --stdio     talk over standard input and output (the default and only way)\n"
    "  --log FILE  write a line to FILE for each fault in what the client sends\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n";

void Write(tv2bk::TextFile& file, std::string_view text) {
  tv2bk::TextFileWriteText(file, text);
  tv2bk::TextFileFlush(file);
}

}  // namespace

// Arguments are taken from left to right, so --help or an unknown argument ends the run at once
// whatever follows, and a later --log replaces an earlier one.
static int Main(const std::vector<std::string_view>& args) {
  std::string log_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--stdio") continue;
    if (arg == "--help") {
      Write(tv2bk::StandardOutput(), kUsage);
      // A text that could not be written counts as a failure: exit code 2 instead of 0.
      return tv2bk::TakeIoError() == 0 ? 0 : kUsageError;
    }
    if (arg == "--version") {
      Write(tv2bk::StandardOutput(), "tv2bk-lsp " TV2BK_VERSION "\n");
      return tv2bk::TakeIoError() == 0 ? 0 : kUsageError;
    }
    // A --log with no argument after it fails this test and ends up as an unknown argument.
    if (arg == "--log" && i + 1 < args.size()) {
      log_path = std::string(args[++i]);
      continue;
    }
    if (arg.substr(0, 6) == "--log=") {
      log_path = std::string(arg.substr(6));
      continue;
    }
    Write(tv2bk::StandardError(), "tv2bk-lsp: unknown argument \"" + std::string(arg) + "\"\n" +
                                      std::string(kUsage.substr(0, kUsage.find('\n') + 1)));
    return kUsageError;
  }
  return tv2bk::lsp::RunOverStdio(log_path);
}

int main(int argc, char** argv) {
  // argc may be 0, and then there is no program name to skip.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tv2bk::OpenStandardFiles();
  const int code = Main(args);
  tv2bk::CloseStandardFiles();
  return code;
}
