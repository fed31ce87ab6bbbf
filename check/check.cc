#include "check/check.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "textio/os.h"
#include "textio/piece_reader.h"
#include "textio/text_file.h"
#include "tv2bk/diagnostic.h"
#include "tv2bk/file_scan.h"
#include "tv2bk/help_index.h"
#include "tv2bk/short_string.h"

#ifndef TV2BK_VERSION
#error "TV2BK_VERSION must name the project version"
#endif

namespace tv2bk {
namespace {

constexpr std::string_view kProgram = "tv2bk-check";
constexpr std::string_view kStdinName = "-";
constexpr std::string_view kStdinShown = "<stdin>";

constexpr std::string_view kUsage =
    "usage: tv2bk-check [--warnings-as-errors] FILE...\n"
    "Reports what converting these Tavimo help sources with tv2bk would lose or break:\n"
    "references that name no topic, topics defined twice, characters cut off at 255,\n"
    "long lines split in two, tabs that lose input, lone \"~\".\n"
    "\n"
    "  --warnings-as-errors  exit with 1 when there are warnings, too\n"
    "  --help                show this text and exit\n"
    "  --version             show the version and exit\n"
    "  --                    every argument after it is a file name\n"
    "\n"
    "A FILE of - reads standard input. Diagnostics go to standard output as\n"
    "FILE:LINE:COLUMN: error|warning|note: TEXT, the summary to standard error.\n"
    "Exit status: 0 no error, 1 errors found (or warnings, with --warnings-as-errors),\n"
    "2 a file could not be read, standard output could not be written, or bad usage.\n";

// The run's state, static for the whole process, as tv2bk keeps its own.
struct CheckState {
  TextFile InFile;
  uint8_t InBuf[kFileBufferSize];
  uint8_t OutBuf[kFileBufferSize];
};
CheckState state;

// A line on standard error, written out at once so that it stands where it happened among the
// diagnostics when both streams go to one file. A code pending from another file would swallow
// it, so it is taken first.
void WriteError(std::string_view text) {
  TakeIoError();
  TextFileWriteText(StandardError(), text);
  TextFileWriteText(StandardError(), "\n");
  TextFileFlush(StandardError());
  TakeIoError();
}

// "tv2bk-check: TEXT" on standard error; a file name in TEXT comes through EscapeFileName.
void Complain(std::string_view text) {
  WriteError(std::string(kProgram) + ": " + std::string(text));
}

std::string_view UsageLine() {
  return kUsage.substr(0, kUsage.find('\n'));
}

struct Options {
  bool warnings_as_errors = false;
  bool help = false;
  bool version = false;
  std::vector<std::string_view> files;
};

// False, with the message written, when the usage is wrong.
bool ParseOptions(const std::vector<std::string_view>& args, Options& options) {
  bool only_files = false;
  for (const std::string_view arg : args) {
    if (only_files || arg == kStdinName || arg.empty() || arg[0] != '-') {
      options.files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--warnings-as-errors") {
      options.warnings_as_errors = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      Complain("unknown option " + QuoteText(arg));
      WriteError(UsageLine());
      return false;
    }
  }
  if (!options.help && !options.version && options.files.empty()) {
    Complain("no input files");
    WriteError(UsageLine());
    return false;
  }
  return true;
}

// A file already checked, by what the system says it is.
struct SeenFile {
  OsFileIdentity identity;
  std::string_view name;  // cppcheck-suppress unusedStructMember ; read through an iterator
};

class Checker {
 public:
  bool Check(std::string_view name);  // false: the file could not be read
  HelpIndex& index() { return index_; }
  int checked() const { return checked_; }

 private:
  bool SeenBefore(int file, const OsFileIdentity& identity);
  bool ReadAll(int file, std::string_view name);

  HelpIndex index_;
  std::vector<SeenFile> seen_;
  int checked_ = 0;
};

// True, with a warning at this name, when the file was checked under an earlier name.
bool Checker::SeenBefore(int file, const OsFileIdentity& identity) {
  // std::find_if, not its ranges form: the libc++ of emscripten 3.1.6 (LLVM 14) has no ranges
  // algorithms, and the Node build of the checker compiles this file too.
  const auto seen = std::find_if(seen_.begin(), seen_.end(), [&identity](const SeenFile& s) {
    return OsSameObject(s.identity, identity);
  });
  if (seen == seen_.end()) return false;
  index_.Report(file, 1, 1, Severity::kWarning,
                "same file as " + QuoteText(seen->name) + ", checked once");
  return true;
}

bool Checker::Check(std::string_view name) {
  const bool from_stdin = name == kStdinName;
  const std::string_view shown = from_stdin ? kStdinShown : name;
  const int file = index_.AddFile(shown);
  // Bound, an empty name would select standard input; like any other name it names no file.
  if (name.empty()) {
    Complain("cannot read : empty file name");
    return false;
  }
  // A name cut to fit would open another file than the one named.
  if (name.size() > kShortStringCapacity) {
    Complain("cannot read " + EscapeFileName(name) + ": file name too long");
    return false;
  }
  const ShortString bound = from_stdin ? ShortString{} : ShortString::From(name);
  TextFileBind(state.InFile, bound);

  // A name seen before is not opened again: a FIFO would wait for a second writer.
  OsFileIdentity identity;
  if (!from_stdin) {
    identity = OsIdentifyName(state.InFile.FileName);
    if (SeenBefore(file, identity)) return true;
  }
  TextFileSetBuffer(state.InFile, state.InBuf, kFileBufferSize);
  TextFileOpenRead(state.InFile);
  if (const uint16_t code = TakeIoError(); code != 0) {
    Complain("cannot read " + EscapeFileName(shown) + ": " + OsStatusText(code));
    return false;
  }
  if (OsIdentifyHandle(state.InFile.FileHandle, &identity) == 0) {
    if (from_stdin && SeenBefore(file, identity)) {
      TextFileClose(state.InFile);
      return true;
    }
    seen_.push_back({identity, shown});
  }
  const bool read = ReadAll(file, shown);
  TextFileClose(state.InFile);
  TakeIoError();  // closing a file opened for reading drops its buffer; nothing is lost
  if (read) ++checked_;
  return read;
}

bool Checker::ReadAll(int file, std::string_view name) {
  FileScan scan(index_, file);
  if (const uint16_t code = ScanTextFile(state.InFile, scan); code != 0) {
    Complain("cannot read " + EscapeFileName(name) + ": " + OsStatusText(code));
    return false;
  }
  return true;
}

}  // namespace

uint16_t ScanTextFile(TextFile& file, FileScan& scan) {
  // A failed read leaves its code pending: the line it gave is not counted as one.
  FilePieceReader reader(file);
  ShortString line;
  ScanPieces(reader, line, scan);
  return TakeIoError();
}

int RunCheck(const std::vector<std::string_view>& args) {
  // Diagnostics can be many: they go out in blocks of the file buffer's size, not of the
  // standard file's own 128 bytes. Anything already waiting is handed over first.
  TextFileFlush(StandardOutput());
  TextFileSetBuffer(StandardOutput(), state.OutBuf, kFileBufferSize);
  Options options;
  if (!ParseOptions(args, options)) return kCheckTrouble;
  if (options.help) {
    TextFileWriteText(StandardOutput(), kUsage);
    TextFileFlush(StandardOutput());
    return TakeIoError() == 0 ? kCheckClean : kCheckTrouble;
  }
  if (options.version) {
    TextFileWriteText(StandardOutput(), std::string(kProgram) + " " TV2BK_VERSION "\n");
    TextFileFlush(StandardOutput());
    return TakeIoError() == 0 ? kCheckClean : kCheckTrouble;
  }

  bool trouble = false;
  Checker checker;
  for (const std::string_view name : options.files) {
    if (!checker.Check(name)) trouble = true;
  }

  HelpIndex& index = checker.index();
  for (const Diagnostic& diagnostic : index.Finish()) {
    TextFileWriteText(StandardOutput(),
                      FormatDiagnostic(index.FileName(diagnostic.file), diagnostic));
    TextFileWriteText(StandardOutput(), "\n");
  }
  TextFileFlush(StandardOutput());
  if (const uint16_t code = TakeIoError(); code != 0) {
    Complain(std::string("cannot write standard output: ") + OsStatusText(code));
    trouble = true;
  }
  WriteError(FormatSummary(index.Errors(), index.Warnings(), checker.checked()));

  if (trouble) return kCheckTrouble;
  if (index.Errors() > 0) return kCheckProblems;
  if (options.warnings_as_errors && index.Warnings() > 0) return kCheckProblems;
  return kCheckClean;
}

}  // namespace tv2bk
