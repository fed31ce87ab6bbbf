#include "app/run.h"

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

// The run's state, static for the whole process.
TextFile InFile;
TextFile OutFile;
uint8_t InBuf[kFileBufferSize];
uint8_t OutBuf[kFileBufferSize];
int32_t InSize;
ShortString Line;

TextFile* console;  // StandardOutput, or StandardError when the text goes to standard output
bool console_is_terminal;
FailedFile failed;
ProgressDisplay progress;

// A name as the console shows it: its exact bytes, but on a terminal no control character.
void WriteName(TextFile& file, std::string_view name) {
  if (!console_is_terminal) {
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
  TextFileWriteText(*console, text);
  WriteName(*console, name);
  TextFileWriteText(*console, rest);
  TextFileWriteLineEnd(*console);
}

// Binds `file` to `name` unless the name is too long to keep whole: opening a cut name would
// open or create another file than the one the user named.
bool BindWhole(TextFile& file, std::string_view name) {
  if (name.size() > kShortStringCapacity) return false;
  TextFileBind(file, ShortString::From(name));
  return true;
}

void NoteFailure(FailedFile source) {
  if (failed == FailedFile::kNone && IoErrorPending()) failed = source;
}

// `show_progress` false: no percentage at all. The loop calls into the text files, the file
// position, the OS layer and the markup rules several times a line: flattened, every call whose
// body the optimiser sees (all of them with link-time optimisation) is inlined into it, which
// takes some 6% of the instructions of a line, mostly calls, returns and checks made twice.
[[gnu::flatten]] void ConvertAll(bool show_progress) {
  InSize = TextFileSize(InFile);
  const bool percentages = show_progress && InSize > 0;
  // A terminal shows a repeated percentage just as it showed it, and the null device keeps
  // nothing: both are spared the write.
  const ConsoleKind kind = console_is_terminal                   ? ConsoleKind::kTerminal
                           : OsIsNullDevice(console->FileHandle) ? ConsoleKind::kNullDevice
                                                                 : ConsoleKind::kOther;
  StartProgress(progress, *console, InSize, kind);
  const bool fast = BeginFastPath(InFile, OutFile);
  for (;;) {
    const bool at_end = TextFileAtEnd(InFile);
    NoteFailure(FailedFile::kInput);
    if (at_end) break;
    // The lines of the block that need no cut, if any; then the loop's own, one at a time.
    if (fast && ConvertFastLines(InFile, OutFile, percentages ? &progress : nullptr)) {
      NoteFailure(FailedFile::kConsole);
      continue;
    }
    TextFileReadLine(InFile, Line, kLineCapacity);
    NoteFailure(FailedFile::kInput);
    ConvertSourceLine(Line);
    TextFileWriteString(OutFile, Line, 0);
    TextFileWriteLineEnd(OutFile);
    NoteFailure(FailedFile::kOutput);
    if (percentages) ShowProgress(progress, TextFilePos(InFile));
    NoteFailure(FailedFile::kConsole);
  }
}

int ReportFailure(const CommandArguments& args) {
  switch (failed) {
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
      WriteMessage(console == &StandardError() ? "Error writing standard error"
                                               : "Error writing standard output");
      break;
  }
  return kExitFailure;
}

// What the run's files are, found before the output is created and before the input is read.
enum class Clash {
  kNone,
  kInputIsConsole,   // the console text would be written into the input
  kInputIsOutput,    // the output would truncate the input, or feed the run its own output
  kOutputIsConsole,  // two separate opens of one file or pipe would write over each other
};

struct FileIdentities {
  OsFileIdentity input;
  OsFileIdentity output;
  OsFileIdentity console;
};

Clash FindClash(const FileIdentities& files, bool text_to_stdout) {
  if (OsSameFile(files.input, files.console)) return Clash::kInputIsConsole;
  if (OsSameFile(files.input, files.output)) return Clash::kInputIsOutput;
  if (!OsSameFile(files.output, files.console)) return Clash::kNone;
  // One open shared by standard output and the console (`> f 2>&1`) is the user's own merge:
  // its writes follow each other. A named output is always an open of its own.
  if (text_to_stdout && OsSharesOpenFile(kStdOutputHandle, console->FileHandle)) {
    return Clash::kNone;
  }
  return Clash::kOutputIsConsole;
}

// A clash that involves the console is told on standard error, unless that is the input or the
// output too, where nothing may be written.
void TellOnStandardError(const FileIdentities& files, std::string_view message) {
  OsFileIdentity error;
  if (OsIdentifyHandle(kStdErrorHandle, &error) != 0) return;
  if (OsSameFile(error, files.input) || OsSameFile(error, files.output)) return;
  TextFile& file = StandardError();
  TextFileWriteText(file, message);
  TextFileWriteLineEnd(file);
}

// The console's text is all handed over, and the run's exit code says whether it went out.
int FinishConsole() {
  TextFileFlush(*console);
  return TakeIoError() != 0 ? kExitFailure : kExitSuccess;
}

}  // namespace

int RunConversion(const CommandArguments& args) {
  failed = FailedFile::kNone;
  // With one argument the converted text owns standard output; console text moves aside.
  const bool text_to_stdout = args.count >= 1 && args.second.empty();
  console = text_to_stdout ? &StandardError() : &StandardOutput();
  FileIdentities files;
  // A console the parent closed could tell nothing, not even that the run failed. A console
  // that is open but tells no identity (some systems give none for a standard handle) still
  // takes the text; it clashes with nothing.
  if (OsStatusIsClosedHandle(OsIdentifyHandle(console->FileHandle, &files.console))) {
    return kExitFailure;
  }
  console_is_terminal = OsIsTerminal(console->FileHandle);

  WriteMessage("Tavimo to BRISKEL helpfile convertor");
  WriteMessage("TV2BK InFile Outfile");
  // A console that cannot be written would leave its code pending, to be taken below for a
  // failed open; and no message of the run could be seen.
  if (TakeIoError() != 0) return kExitFailure;
  if (args.count == 0) return FinishConsole();

  const bool input_bound = BindWhole(InFile, args.first);
  const bool output_bound = BindWhole(OutFile, args.second);

  // Two names of one FIFO are told before the input is opened: with no other writer, that open
  // would wait for ever. Two names of one regular file are told here as well as later.
  if (!text_to_stdout && input_bound && output_bound &&
      OsSameFile(OsIdentifyName(InFile.FileName), OsIdentifyName(OutFile.FileName))) {
    WriteMessage("Input and output are the same file");
    return kExitFailure;
  }

  if (input_bound) {
    TextFileSetBuffer(InFile, InBuf, kFileBufferSize);
    TextFileOpenRead(InFile);
  }
  // The code is taken before the message: while it is pending no write gets through.
  const uint16_t open_error = TakeIoError();
  if (!input_bound || OsStatusIsNotFound(open_error)) {
    WriteMessage("File ", args.first, " not found");
    return kExitFailure;
  }
  if (open_error != 0) {
    WriteMessage("Can't open ", args.first);
    return kExitFailure;
  }

  // Statuses ignored on purpose: a handle that tells no identity is left kOther, which clashes
  // with nothing, and the run goes on as it would without these checks.
  OsIdentifyHandle(InFile.FileHandle, &files.input);
  if (text_to_stdout) {
    OsIdentifyHandle(kStdOutputHandle, &files.output);
  } else if (output_bound) {
    files.output = OsIdentifyName(OutFile.FileName);
  }
  switch (FindClash(files, text_to_stdout)) {
    case Clash::kNone:
      break;
    case Clash::kInputIsConsole:
      TextFileDiscard(*console);  // the banner, waiting in the buffer
      TellOnStandardError(files, "Input and output are the same file");
      return kExitFailure;
    case Clash::kInputIsOutput:
      WriteMessage("Input and output are the same file");
      return kExitFailure;
    case Clash::kOutputIsConsole:
      TellOnStandardError(files, "Output and console are the same file");
      return kExitFailure;
  }
  if (output_bound) {
    TextFileSetBuffer(OutFile, OutBuf, kFileBufferSize);
    TextFileCreate(OutFile);
  }
  if (TakeIoError() != 0 || !output_bound) {
    WriteMessage("Can't open ", args.second);
    return kExitFailure;
  }

  // With one argument on a terminal that shows the converted text too, a percentage would
  // overwrite the text.
  ConvertAll(!(text_to_stdout && OsSameTerminal(kStdOutputHandle, kStdErrorHandle)));

  TextFileClose(InFile);
  NoteFailure(FailedFile::kInput);
  TextFileClose(OutFile);  // writes out what OutBuf still holds
  const bool io_failed = TakeIoError() != 0;
  EndProgressLine(progress);  // on a terminal, the message or the prompt gets a line of its own
  if (io_failed) return ReportFailure(args);
  return FinishConsole();
}

}  // namespace tv2bk
