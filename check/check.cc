#include "check/check.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "check/fix.h"
#include "check/report.h"
#include "textio/file_position.h"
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
constexpr std::string_view kFormatOption = "--format=";

constexpr std::string_view kUsage =
    "usage: tv2bk-check [--warnings-as-errors] [--format=FORMAT] [--fix] FILE...\n"
    "Reports what converting these Tavimo help sources with tv2bk would lose or break:\n"
    "references that name no topic, topics defined twice, characters cut off at 255,\n"
    "long lines split in two, tabs that lose input, lone \"~\".\n"
    "\n"
    "  --warnings-as-errors  exit with 1 when there are warnings, too\n"
    "  --format=FORMAT       gcc (the default): FILE:LINE:COLUMN: KIND: TEXT [code];\n"
    "                        json: one array of diagnostics; sarif: a SARIF 2.1.0 log\n"
    "  --fix                 rewrite each FILE with its line ends made CR LF and its\n"
    "                        byte order mark removed, then check them\n"
    "  --help                show this text and exit\n"
    "  --version             show the version and exit\n"
    "  --                    every argument after it is a file name\n"
    "\n"
    "A FILE of - reads standard input. Diagnostics go to standard output as\n"
    "FILE:LINE:COLUMN: error|warning|note: TEXT, the summary to standard error.\n"
    "Exit status: 0 no error, 1 errors found (or warnings, with --warnings-as-errors),\n"
    "2 a file could not be read, standard output could not be written, or bad usage.\n";

// The run's state, static for the whole process, as tv2bk keeps its own.
TextFile InFile;
uint8_t InBuf[kFileBufferSize];
uint8_t OutBuf[kFileBufferSize];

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

std::string Quoted(std::string_view name) {
  return "\"" + EscapeText(name) + "\"";
}

struct Options {
  bool warnings_as_errors = false;
  ReportFormat format = ReportFormat::kGcc;
  bool fix = false;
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
    } else if (arg == "--fix") {
      options.fix = true;
    } else if (arg.starts_with(kFormatOption)) {
      if (!ParseReportFormat(arg.substr(kFormatOption.size()), options.format)) {
        Complain("unknown format " + Quoted(arg.substr(kFormatOption.size())));
        WriteError(UsageLine());
        return false;
      }
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      Complain("unknown option " + Quoted(arg));
      WriteError(UsageLine());
      return false;
    }
  }
  if (!options.help && !options.version && options.files.empty()) {
    Complain("no input files");
    WriteError(UsageLine());
    return false;
  }
  if (options.fix &&
      std::find(options.files.begin(), options.files.end(), kStdinName) != options.files.end()) {
    Complain("--fix cannot rewrite standard input");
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
  // With `positions`, diagnostics carry their byte offsets and fixes.
  // `quiet`: a file that cannot be read is not told.
  explicit Checker(bool positions, bool quiet = false) : positions_(positions), quiet_(quiet) {}
  bool Check(std::string_view name);  // false: the file could not be read
  HelpIndex& index() { return index_; }
  int checked() const { return checked_; }
  int unreadable() const { return unreadable_; }

 private:
  bool CheckOnce(std::string_view name);
  bool SeenBefore(int file, const OsFileIdentity& identity);
  bool ReadAll(int file, std::string_view name);

  HelpIndex index_;
  std::vector<SeenFile> seen_;
  void CannotRead(const std::string& text) const {
    if (!quiet_) Complain("cannot read " + text);
  }

  bool positions_;
  bool quiet_;
  int checked_ = 0;
  int unreadable_ = 0;
};

// True, with a warning at this name, when the file was checked under an earlier name.
bool Checker::SeenBefore(int file, const OsFileIdentity& identity) {
  // std::find_if, not its ranges form: the libc++ of emscripten 3.1.6 (LLVM 14) has no ranges
  // algorithms, and the Node build of the checker compiles this file too.
  const auto seen = std::find_if(seen_.begin(), seen_.end(), [&identity](const SeenFile& s) {
    return OsSameObject(s.identity, identity);
  });
  if (seen == seen_.end()) return false;
  index_.Report(file, 1, 1, Severity::kWarning, DiagnosticCode::kSameFile,
                "same file as " + Quoted(seen->name) + ", checked once");
  return true;
}

bool Checker::Check(std::string_view name) {
  const bool read = CheckOnce(name);
  if (!read) ++unreadable_;
  return read;
}

bool Checker::CheckOnce(std::string_view name) {
  const bool from_stdin = name == kStdinName;
  const std::string_view shown = from_stdin ? kStdinShown : name;
  const int file = index_.AddFile(shown);
  // Bound, an empty name would select standard input; like any other name it names no file.
  if (name.empty()) {
    CannotRead(": empty file name");
    return false;
  }
  // A name cut to fit would open another file than the one named.
  if (name.size() > kShortStringCapacity) {
    CannotRead(EscapeFileName(name) + ": file name too long");
    return false;
  }
  const ShortString bound = from_stdin ? ShortString{} : ShortString::From(name);
  TextFileBind(InFile, bound);

  // A name seen before is not opened again: a FIFO would wait for a second writer.
  OsFileIdentity identity;
  if (!from_stdin) {
    identity = OsIdentifyName(InFile.FileName);
    if (SeenBefore(file, identity)) return true;
  }
  TextFileSetBuffer(InFile, InBuf, kFileBufferSize);
  TextFileOpenRead(InFile);
  if (const uint16_t code = TakeIoError(); code != 0) {
    CannotRead(EscapeFileName(shown) + ": " + OsStatusText(code));
    return false;
  }
  const bool identified = OsIdentifyHandle(InFile.FileHandle, &identity) == 0;
  if (identified && from_stdin && SeenBefore(file, identity)) {
    TextFileClose(InFile);
    return true;
  }
  const bool read = ReadAll(file, shown);
  TextFileClose(InFile);
  TakeIoError();  // closing a file opened for reading drops its buffer; nothing is lost
  if (!read) return false;
  // Only a file read whole counts as checked: a second name of one that failed is tried again.
  if (identified) seen_.push_back({identity, shown});
  ++checked_;
  return true;
}

bool Checker::ReadAll(int file, std::string_view name) {
  FileScan scan(index_, file);
  if (positions_) scan.CollectFixes();
  if (const uint16_t code = ScanTextFile(InFile, scan, positions_); code != 0) {
    CannotRead(EscapeFileName(name) + ": " + OsStatusText(code));
    return false;
  }
  return true;
}

// --fix: each file refused is told (it is still checked after); each that has fixes to apply is
// rewritten with them, told by "fixed FILE". False when any file was refused or not fixed.
bool FixFiles(const std::vector<std::string_view>& files) {
  bool fine = true;
  Checker first(true, true);              // what it cannot read, the check after tells
  std::vector<std::string_view> fixable;  // by the number the first check gives each file
  for (const std::string_view name : files) {
    const std::string refusal = name.empty() ? "" : FixRefusal(std::string(name));
    if (!refusal.empty()) {
      Complain("cannot fix " + EscapeFileName(name) + ": " + refusal);
      fine = false;
      continue;
    }
    fixable.push_back(name);
    first.Check(name);
  }
  std::vector<std::vector<Fix>> fixes(fixable.size());
  for (Diagnostic& d : first.index().Finish()) {
    if (!AppliedByFix(d.code)) continue;
    std::vector<Fix>& to = fixes[d.file];
    to.insert(to.end(), d.fixes.begin(), d.fixes.end());
  }
  for (size_t file = 0; file < fixable.size(); ++file) {
    if (fixes[file].empty()) continue;
    std::sort(fixes[file].begin(), fixes[file].end(),
              [](const Fix& a, const Fix& b) { return a.offset < b.offset; });
    const std::string name(fixable[file]);
    if (const std::string failed = ApplyFixes(name, fixes[file]); !failed.empty()) {
      Complain("cannot fix " + EscapeFileName(name) + ": " + failed);
      fine = false;
    } else {
      WriteError("fixed " + EscapeFileName(name));
    }
  }
  return fine;
}

}  // namespace

uint16_t ScanTextFile(TextFile& file, FileScan& scan, bool positions) {
  // A failed read leaves its code pending: the line it gave is not counted as one.
  FilePieceReader reader(file, positions);
  ShortString line;
  ScanPieces(reader, line, scan);
  return TakeIoError();
}

int RunCheck(const std::vector<std::string_view>& args) {
  // Diagnostics can be many: they go out in blocks of the file buffer's size, not of the
  // standard file's own 128 bytes. Anything already waiting is handed over first.
  TextFileFlush(StandardOutput());
  TextFileSetBuffer(StandardOutput(), OutBuf, kFileBufferSize);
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
  if (options.fix && !FixFiles(options.files)) trouble = true;
  Checker checker(options.format != ReportFormat::kGcc);
  for (const std::string_view name : options.files) {
    if (!checker.Check(name)) trouble = true;
  }

  HelpIndex& index = checker.index();
  ReportWriter report(options.format, TV2BK_VERSION,
                      [](std::string_view text) { TextFileWriteText(StandardOutput(), text); });
  for (const Diagnostic& diagnostic : index.Finish()) {
    report.Add(index.FileName(diagnostic.file), diagnostic);
  }
  report.End();
  TextFileFlush(StandardOutput());
  if (const uint16_t code = TakeIoError(); code != 0) {
    Complain(std::string("cannot write standard output: ") + OsStatusText(code));
    trouble = true;
  }
  WriteError(
      FormatSummary(index.Errors(), index.Warnings(), checker.checked(), checker.unreadable()));

  if (trouble) return kCheckTrouble;
  if (index.Errors() > 0) return kCheckProblems;
  if (options.warnings_as_errors && index.Warnings() > 0) return kCheckProblems;
  return kCheckClean;
}

}  // namespace tv2bk
