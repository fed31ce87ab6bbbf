#include "app/run.h"

#include "app/clash.h"
#include "app/exit_code.h"
#include "app/fast_path.h"
#include "app/progress.h"
#include "app/terminal_name.h"
#include "textio/file_position.h"
#include "textio/os.h"
#include "textio/text_file.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/short_string.h"

namespace tv2bk {
namespace {

// Which file a failure during the conversion came from, for the one message after the closes.
enum class FailedFile { kNone, kInput, kOutput, kConsole };

constexpr std::string_view kEndOfOptions = "--";

// More file names than an InFile and an Outfile are refused: a glob would replace a source.
constexpr int kMostFileNames = 2;

constexpr std::string_view kUsage =
    "usage: tv2bk InFile Outfile\n"
    "       tv2bk InFile\n"
    "Converts a help source in the Tavimo markup into the BRISKEL help markup: InFile\n"
    "is read and its conversion written to Outfile, which is created or replaced.\n"
    "With InFile alone the conversion goes to standard output and the console text\n"
    "to standard error.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --         every argument after it is a file name\n"
    "\n"
    "Exit status: 0 converted, 1 a file could not be opened, read or written, two\n"
    "of the files are one, a name is too long or there are too many arguments;\n"
    "255 interrupted.\n";
constexpr std::string_view kVersion = "tv2bk " TV2BK_VERSION "\n";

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
  // Where the messages go, chosen at the first one: the console, or standard error when the
  // console is the null device.
  TextFile* messages;
  bool messages_to_terminal;
  bool console_failure_told;  // on standard error, once
  bool text_to_stdout;        // one name: the converted text owns standard output
  bool input_bound;           // the name fitted whole and is bound
  bool output_bound;
  bool identified;  // `files` holds the input and the output too, not only the console
  FailedFile failed;
  FileIdentities files;
  ProgressDisplay progress;
};
RunState run;

// A name as a console shows it: its exact bytes, but on a terminal no control character.
void WriteName(TextFile& file, bool terminal, std::string_view name) {
  if (!terminal) {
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

// A line of `file`: `text`, then the name, if any, and the rest of the text.
void WriteLine(TextFile& file, bool terminal, std::string_view text, std::string_view name = {},
               std::string_view rest = {}) {
  TextFileWriteText(file, text);
  WriteName(file, terminal, name);
  TextFileWriteText(file, rest);
  TextFileWriteLineEnd(file);
}

// A line on standard error that tells a clash, a failed console or a message moved off the null
// device. Its own failure is dropped: nobody is left to tell, and EndRun must not take it for the
// console's (every such line ends a failed run).
void WriteAside(bool terminal, std::string_view text, std::string_view name = {},
                std::string_view rest = {}) {
  WriteLine(StandardError(), terminal, text, name, rest);
  TakeIoError();
}

// The bound input's identity before it is opened: the named file's, or for the empty name that of
// standard input.
OsFileIdentity IdentifyUnopenedInput() {
  OsFileIdentity input;
  if (run.InFile.FileName[0] == '\0') {
    OsIdentifyHandle(kStdInputHandle, &input);  // a closed one tells nothing and clashes with none
  } else {
    input = OsIdentifyName(run.InFile.FileName);
  }
  return input;
}

// Standard error, when the run may write there: it is open, and neither the input nor the
// output, where no byte of a message may go; one that tells no identity may be either, unless
// it is a terminal. Files not yet identified are asked by name. Gives what standard error is.
bool StandardErrorTakes(OsFileIdentity& error) {
  if (OsIdentifyHandle(kStdErrorHandle, &error) != 0) return false;
  if (!error.known && !OsIsTerminal(kStdErrorHandle)) return false;
  if (!run.identified) {
    if (run.input_bound) run.files.input = IdentifyUnopenedInput();
    if (run.output_bound && !run.text_to_stdout) {
      run.files.output = OsIdentifyName(run.OutFile.FileName);
    }
  }
  return !OsSameFile(error, run.files.input) && !OsSameFile(error, run.files.output);
}

// A message that nobody would see on the null device goes to standard error, unless that is
// the null device too.
TextFile& MessageFile() {
  if (run.messages == nullptr) {
    OsFileIdentity error;
    run.messages = run.console;
    run.messages_to_terminal = run.console_is_terminal;
    // Only a device can be the null device: a file, a pipe or a terminal is not asked.
    if (run.console == &StandardOutput() && run.files.console.kind == OsFileKind::kOther &&
        !run.console_is_terminal && OsIsNullDevice(kStdOutputHandle) &&
        !OsIsNullDevice(kStdErrorHandle) && StandardErrorTakes(error)) {
      run.messages = &StandardError();
      run.messages_to_terminal = OsIsTerminal(kStdErrorHandle);
    }
  }
  return *run.messages;
}

// A message of the run: `text`, then the name, if any, and the rest of the text.
void WriteMessage(std::string_view text, std::string_view name = {}, std::string_view rest = {}) {
  TextFile& file = MessageFile();  // before messages_to_terminal is read: it sets it
  if (&file != run.console) {
    WriteAside(run.messages_to_terminal, text, name, rest);
    return;
  }
  WriteLine(file, run.messages_to_terminal, text, name, rest);
}

// A failed write of the console (standard output) is told on standard error, unless that is
// the same console, by identity or as one device. False when it is not told there.
bool TellConsoleFailure() {
  if (run.console_failure_told) return true;
  if (run.console != &StandardOutput()) return false;
  OsFileIdentity error;
  if (!StandardErrorTakes(error) || OsSameObject(error, run.files.console) ||
      OsSameTerminal(kStdOutputHandle, kStdErrorHandle)) {
    return false;
  }
  TakeIoError();  // the console's failure, which would swallow this write
  WriteAside(OsIsTerminal(kStdErrorHandle), "Error writing standard output");
  run.console_failure_told = true;
  return true;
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

// Hands over the console's text and gives the exit code: `code`, or kExitFailure when the
// console could not be written.
int EndRun(int code) {
  TextFileFlush(*run.console);
  if (TakeIoError() == 0) return code;
  TellConsoleFailure();
  return kExitFailure;
}

// --help or --version: the text alone, on standard output, with LF line ends.
int ShowInformation(const CommandArguments& args) {
  TextFileWriteText(StandardOutput(), args.help ? kUsage : kVersion);
  TextFileFlush(StandardOutput());
  return TakeIoError() == 0 ? kExitSuccess : kExitFailure;
}

// Binds both names, with no system call; a name too long to bind is told once the console is
// there.
void BindNames(const CommandArguments& args) {
  // Another run in the same process (the page's) starts afresh.
  run.messages = nullptr;
  run.console_failure_told = false;
  run.identified = false;
  run.failed = FailedFile::kNone;
  run.files = FileIdentities{};
  // With one name the converted text owns standard output; console text moves aside.
  run.text_to_stdout = args.count >= 1 && args.count <= kMostFileNames && args.second.empty();
  run.input_bound = BindWhole(run.InFile, args.first);
  run.output_bound = BindWhole(run.OutFile, args.second);
}

// Chooses the console and writes the banner and the usage line. False when the console is
// closed or cannot be written: no message of the run could be seen there.
bool StartConsole() {
  run.console = run.text_to_stdout ? &StandardError() : &StandardOutput();
  // A console the parent closed could tell nothing, not even that the run failed. A console
  // that is open but tells no identity (some systems give none for a standard handle) still
  // takes the text; it clashes with nothing.
  if (OsStatusIsClosedHandle(OsIdentifyHandle(run.console->FileHandle, &run.files.console))) {
    return false;
  }
  run.console_is_terminal = OsIsTerminal(run.console->FileHandle);

  WriteLine(*run.console, run.console_is_terminal, "Tavimo to BRISKEL helpfile convertor");
  WriteLine(*run.console, run.console_is_terminal, "TV2BK InFile Outfile");
  // A console that cannot be written would leave its code pending, to be taken below for a
  // failed open; and no message of the run could be seen there.
  if (TakeIoError() == 0) return true;
  TellConsoleFailure();
  return false;
}

// A clash that involves the console is told on standard error, unless that is the input or the
// output too, where nothing may be written.
void TellOnStandardError(std::string_view text, std::string_view name = {}) {
  OsFileIdentity error;
  if (OsIdentifyHandle(kStdErrorHandle, &error) != 0) return;
  if (OsSameFile(error, run.files.input) || OsSameFile(error, run.files.output)) return;
  // Only a name has bytes that a terminal must not be handed as they are.
  WriteAside(!name.empty() && OsIsTerminal(kStdErrorHandle), text, name);
}

// A refused command line's message: on the console, unless that is the named input, which no
// byte may reach; then the banner waiting in its buffer is dropped and the message goes to
// standard error, as for the clash that opening the input would find.
void RefuseNames(std::string_view text, std::string_view name = {}) {
  if (run.input_bound) run.files.input = IdentifyUnopenedInput();
  if (OsSameFile(run.files.input, run.files.console)) {
    TextFileDiscard(*run.console);
    TellOnStandardError(text, name);
    return;
  }
  WriteMessage(text, name);
}

// The arguments name one InFile and, at most, one Outfile, each short enough to bind whole.
bool CheckNames(const CommandArguments& args) {
  if (args.count > kMostFileNames) {
    RefuseNames("Too many arguments: give one InFile and one Outfile");
    return false;
  }
  const std::string_view too_long = !run.input_bound    ? args.first
                                    : !run.output_bound ? args.second
                                                        : std::string_view();
  if (!too_long.empty()) {
    RefuseNames("File name too long: ", too_long);
    return false;
  }
  return true;
}

// Opens the input. Two names of one FIFO are told before: with no other writer, the open
// would wait for ever. Two names of one regular file are told there as well as later.
bool OpenInput(const CommandArguments& args) {
  if (!run.text_to_stdout &&
      OsSameFile(OsIdentifyName(run.InFile.FileName), OsIdentifyName(run.OutFile.FileName))) {
    WriteMessage("Input and output are the same file");
    return false;
  }
  TextFileSetBuffer(run.InFile, run.InBuf, kFileBufferSize);
  TextFileOpenRead(run.InFile);
  // The code is taken before the message: while it is pending no write gets through.
  const uint16_t open_error = TakeIoError();
  if (OsStatusIsNotFound(open_error)) {
    WriteMessage("File ", args.first, " not found");
    return false;
  }
  if (open_error != 0) {
    WriteMessage("Can't open ", args.first);
    return false;
  }
  return true;
}

// What the input, the output and the console are, before the output is created and before the
// input is read; false, with the clash told, when two of them are one.
bool CheckNoClash() {
  // Statuses ignored on purpose: a handle that tells no identity is left kOther, which clashes
  // with nothing, and the run goes on as it would without these checks.
  OsIdentifyHandle(run.InFile.FileHandle, &run.files.input);
  if (run.text_to_stdout) {
    OsIdentifyHandle(kStdOutputHandle, &run.files.output);
  } else {
    run.files.output = OsIdentifyName(run.OutFile.FileName);
  }
  run.identified = true;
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
  TextFileSetBuffer(run.OutFile, run.OutBuf, kFileBufferSize);
  TextFileCreate(run.OutFile);
  if (TakeIoError() != 0) {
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
  const bool fast = BeginFastPath(run.InFile, run.OutFile);
  for (;;) {
    const bool at_end = TextFileAtEnd(run.InFile);
    NoteFailure(FailedFile::kInput);
    if (at_end) break;
    // The lines of the block that need no cut, if any; then the loop's own, one at a time.
    if (fast && ConvertFastLines(run.InFile, run.OutFile, percentages ? &run.progress : nullptr)) {
      NoteFailure(FailedFile::kConsole);
      continue;
    }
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
      if (TellConsoleFailure()) break;
      WriteMessage(run.console == &StandardError() ? "Error writing standard error"
                                                   : "Error writing standard output");
      break;
  }
}

}  // namespace

void AddArgument(CommandArguments& args, std::string_view word) {
  if (!args.options_ended) {
    if (word == kEndOfOptions) {
      args.options_ended = true;
      return;
    }
    if (word == "--help") {
      args.help = true;
      return;
    }
    if (word == "--version") {
      args.version = true;
      return;
    }
  }
  if (args.count == 0) args.first = word;
  if (args.count == 1) args.second = word;
  ++args.count;
}

int RunConversion(const CommandArguments& args) {
  if (args.help || args.version) return ShowInformation(args);
  BindNames(args);
  if (!StartConsole()) return kExitFailure;
  if (args.count == 0) return EndRun(kExitSuccess);
  if (!CheckNames(args) || !OpenInput(args) || !CheckNoClash() || !OpenOutput(args)) {
    return EndRun(kExitFailure);
  }
  if (!Convert()) {
    ReportFailure(args);
    return EndRun(kExitFailure);
  }
  return EndRun(kExitSuccess);
}

}  // namespace tv2bk
