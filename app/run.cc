#include "app/run.h"

#include "app/clash.h"
#include "app/exit_code.h"
#include "app/progress.h"
#include "app/terminal_name.h"
#include "textio/file_position.h"
#include "textio/os.h"
#include "textio/text_file.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/short_string.h"

namespace tv2bk {
namespace {

constexpr uint16_t kFileBufferSize = 12288;
constexpr uint8_t kLineCapacity = kShortStringCapacity;

// Which file a failure during the conversion came from, for the one message after the closes.
enum class FailedFile { kNone, kInput, kOutput, kConsole };

// The run's state, static for the whole process: nothing of it is on the heap or the stack.
struct RunState {
  TextFile InFile;
  TextFile OutFile;
  uint8_t InBuf[kFileBufferSize];
  uint8_t OutBuf[kFileBufferSize];
  int32_t InSize;
  ShortString Line;

  TextFile* console;  // StandardOutput, or StandardError when the text goes to standard output
  bool console_is_terminal;
  bool text_to_stdout;  // one argument: the converted text owns standard output
  bool input_bound;     // the names fitted whole and are bound
  bool output_bound;
  FailedFile failed;
  FileIdentities files;
  ProgressDisplay progress;
};
RunState run;

// A name as the console shows it: its exact bytes, but on a terminal no control character.
void WriteName(TextFile& file, std::string_view name) {
  if (!run.console_is_terminal) {
    TextFileWriteText(file, name);
    return;
  }
  while (!name.empty()) {
    const NamePiece piece = NextNamePiece(name);
    // Not substr: its range check would link the exception machinery into the command, which
    // makes its resident memory some 200 KB larger.
    TextFileWriteText(file, std::string_view(name.data(), piece.shown));
    if (piece.control != 0) TextFileWriteText(file, std::string_view(&kControlShownAs, 1));
    name.remove_prefix(piece.shown + piece.control);
  }
}

// A console line: `text`, then the name, if any, and the rest of the text.
void WriteMessage(std::string_view text, std::string_view name = {}, std::string_view rest = {}) {
  TextFileWriteText(*run.console, text);
  WriteName(*run.console, name);
  TextFileWriteText(*run.console, rest);
  TextFileWriteLineEnd(*run.console);
}

// Binds `file` to `name` unless the name is too long to keep whole: opening a cut name would
// open or create another file than the one the user named.
bool BindWhole(TextFile& file, std::string_view name) {
  if (name.size() > kShortStringCapacity) return false;
  TextFileBind(file, ShortString::From(name));
  return true;
}

void NoteFailure(FailedFile source) {
  if (run.failed == FailedFile::kNone && IoErrorPending()) run.failed = source;
}

// The console's text is all handed over, and the run's exit code says whether it went out.
int FinishConsole() {
  TextFileFlush(*run.console);
  return TakeIoError() != 0 ? kExitFailure : kExitSuccess;
}

// Chooses the console and writes the banner and the usage line. False when the console is
// closed or cannot be written: no message of the run could be seen.
bool StartConsole(const CommandArguments& args) {
  run.failed = FailedFile::kNone;
  // With one argument the converted text owns standard output; console text moves aside.
  run.text_to_stdout = args.count >= 1 && args.second.empty();
  run.console = run.text_to_stdout ? &StandardError() : &StandardOutput();
  run.files = FileIdentities{};
  // A console the parent closed could tell nothing, not even that the run failed. A console
  // that is open but tells no identity (some systems give none for a standard handle) still
  // takes the text; it clashes with nothing.
  if (OsStatusIsClosedHandle(OsIdentifyHandle(run.console->FileHandle, &run.files.console))) {
    return false;
  }
  run.console_is_terminal = OsIsTerminal(run.console->FileHandle);

  WriteMessage("Tavimo to BRISKEL helpfile convertor");
  WriteMessage("TV2BK InFile Outfile");
  // A console that cannot be written would leave its code pending, to be taken below for a
  // failed open; and no message of the run could be seen.
  return TakeIoError() == 0;
}

// Binds both names, and tells two names of one FIFO before the input is opened: with no other
// writer, that open would wait for ever. Two names of one regular file are told here as well
// as later.
bool BindNames(const CommandArguments& args) {
  run.input_bound = BindWhole(run.InFile, args.first);
  run.output_bound = BindWhole(run.OutFile, args.second);
  if (!run.text_to_stdout && run.input_bound && run.output_bound &&
      OsSameFile(OsIdentifyName(run.InFile.FileName), OsIdentifyName(run.OutFile.FileName))) {
    WriteMessage("Input and output are the same file");
    return false;
  }
  return true;
}

bool OpenInput(const CommandArguments& args) {
  if (run.input_bound) {
    TextFileSetBuffer(run.InFile, run.InBuf, kFileBufferSize);
    TextFileOpenRead(run.InFile);
  }
  // The code is taken before the message: while it is pending no write gets through.
  const uint16_t open_error = TakeIoError();
  if (!run.input_bound || OsStatusIsNotFound(open_error)) {
    WriteMessage("File ", args.first, " not found");
    return false;
  }
  if (open_error != 0) {
    WriteMessage("Can't open ", args.first);
    return false;
  }
  return true;
}

// A clash that involves the console is told on standard error, unless that is the input or the
// output too, where nothing may be written.
void TellOnStandardError(std::string_view message) {
  OsFileIdentity error;
  if (OsIdentifyHandle(kStdErrorHandle, &error) != 0) return;
  if (OsSameFile(error, run.files.input) || OsSameFile(error, run.files.output)) return;
  TextFile& file = StandardError();
  TextFileWriteText(file, message);
  TextFileWriteLineEnd(file);
}

// What the input, the output and the console are, before the output is created and before the
// input is read; false, with the clash told, when two of them are one.
bool CheckNoClash() {
  // Statuses ignored on purpose: a handle that tells no identity is left kOther, which clashes
  // with nothing, and the run goes on as it would without these checks.
  OsIdentifyHandle(run.InFile.FileHandle, &run.files.input);
  if (run.text_to_stdout) {
    OsIdentifyHandle(kStdOutputHandle, &run.files.output);
  } else if (run.output_bound) {
    run.files.output = OsIdentifyName(run.OutFile.FileName);
  }
  Clash clash = FindClash(run.files);
  // Whether standard output and the console are one open is asked only where it decides.
  if (clash == Clash::kOutputIsConsole && run.text_to_stdout) {
    run.files.output_shares_console = OsSharesOpenFile(kStdOutputHandle, run.console->FileHandle);
    clash = FindClash(run.files);
  }
  switch (clash) {
    case Clash::kNone:
      return true;
    case Clash::kInputIsConsole:
      TextFileDiscard(*run.console);  // the banner, waiting in the buffer
      TellOnStandardError("Input and output are the same file");
      return false;
    case Clash::kInputIsOutput:
      WriteMessage("Input and output are the same file");
      return false;
    case Clash::kOutputIsConsole:
      TellOnStandardError("Output and console are the same file");
      return false;
  }
  return true;
}

bool OpenOutput(const CommandArguments& args) {
  if (run.output_bound) {
    TextFileSetBuffer(run.OutFile, run.OutBuf, kFileBufferSize);
    TextFileCreate(run.OutFile);
  }
  if (TakeIoError() != 0 || !run.output_bound) {
    WriteMessage("Can't open ", args.second);
    return false;
  }
  return true;
}

// `show_progress` false: no percentage at all. The loop calls into the text files, the file
// position, the OS layer and the markup rules several times a line: flattened, every call whose
// body the optimiser sees (all of them with link-time optimisation) is inlined into it, which
// takes some 6% of the instructions of a line, mostly calls, returns and checks made twice.
[[gnu::flatten]] void ConvertAll(bool show_progress) {
  run.InSize = TextFileSize(run.InFile);
  const bool percentages = show_progress && run.InSize > 0;
  // A terminal shows a repeated percentage just as it showed it, and the null device keeps
  // nothing: both are spared the write.
  const ConsoleKind kind = run.console_is_terminal                   ? ConsoleKind::kTerminal
                           : OsIsNullDevice(run.console->FileHandle) ? ConsoleKind::kNullDevice
                                                                     : ConsoleKind::kOther;
  StartProgress(run.progress, *run.console, run.InSize, kind);
  for (;;) {
    const bool at_end = TextFileAtEnd(run.InFile);
    NoteFailure(FailedFile::kInput);
    if (at_end) break;
    TextFileReadLine(run.InFile, run.Line, kLineCapacity);
    NoteFailure(FailedFile::kInput);
    ConvertSourceLine(run.Line);
    TextFileWriteString(run.OutFile, run.Line, 0);
    TextFileWriteLineEnd(run.OutFile);
    NoteFailure(FailedFile::kOutput);
    if (percentages) ShowProgress(run.progress, TextFilePos(run.InFile));
    NoteFailure(FailedFile::kConsole);
  }
}

// Converts every line, then closes both files; false when a read or a write failed.
bool Convert() {
  // With one argument on a terminal that shows the converted text too, a percentage would
  // overwrite the text.
  ConvertAll(!(run.text_to_stdout && OsSameTerminal(kStdOutputHandle, kStdErrorHandle)));
  TextFileClose(run.InFile);
  NoteFailure(FailedFile::kInput);
  TextFileClose(run.OutFile);  // writes out what OutBuf still holds
  const bool io_failed = TakeIoError() != 0;
  EndProgressLine(run.progress);  // on a terminal, the message or the prompt gets a line of its own
  return !io_failed;
}

// The one message of a conversion that failed: which file, and whether read or written.
void ReportFailure(const CommandArguments& args) {
  switch (run.failed) {
    case FailedFile::kInput:
      if (args.first.empty()) {
        WriteMessage("Error reading standard input");
      } else {
        WriteMessage("Error reading ", args.first);
      }
      break;
    case FailedFile::kNone:  // only the final write of the output can fail unnoticed
    case FailedFile::kOutput:
      if (args.second.empty()) {
        WriteMessage("Error writing standard output");
      } else {
        WriteMessage("Error writing ", args.second);
      }
      break;
    case FailedFile::kConsole:
      WriteMessage(run.console == &StandardError() ? "Error writing standard error"
                                                   : "Error writing standard output");
      break;
  }
}

}  // namespace

int RunConversion(const CommandArguments& args) {
  if (!StartConsole(args)) return kExitFailure;
  if (args.count == 0) return FinishConsole();
  if (!BindNames(args) || !OpenInput(args) || !CheckNoClash() || !OpenOutput(args)) {
    return kExitFailure;
  }
  if (!Convert()) {
    ReportFailure(args);
    return kExitFailure;
  }
  return FinishConsole();
}

}  // namespace tv2bk
