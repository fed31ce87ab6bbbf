#include "app/run.h"

#include <cstddef>

#include "app/exit_code.h"
#include "app/progress.h"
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

// The run's state, static for the whole process.
TextFile InFile;
TextFile OutFile;
uint8_t InBuf[kFileBufferSize];
uint8_t OutBuf[kFileBufferSize];
int32_t InSize;
ShortString Line;

TextFile* console;  // StandardOutput, or StandardError when the text goes to standard output
FailedFile failed;
ProgressDisplay progress;

void Write(TextFile& file, std::string_view text) {
  // Arguments may be longer than a ShortString; they are written whole, in pieces.
  while (!text.empty()) {
    const size_t n = text.size() < UINT16_MAX ? text.size() : UINT16_MAX;
    TextFileWriteBytes(file, text.data(), static_cast<uint16_t>(n));
    text.remove_prefix(n);
  }
}

void WriteMessage(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  Write(*console, a);
  Write(*console, b);
  Write(*console, c);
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

void ConvertAll() {
  InSize = TextFileSize(InFile);
  // A terminal shows a repeated percentage just as it showed it: it is spared the write.
  StartProgress(progress, *console, InSize, OsIsTerminal(console->FileHandle));
  for (;;) {
    const bool at_end = TextFileAtEnd(InFile);
    NoteFailure(FailedFile::kInput);
    if (at_end) break;
    TextFileReadLine(InFile, Line, kLineCapacity);
    NoteFailure(FailedFile::kInput);
    ConvertSourceLine(Line);
    TextFileWriteString(OutFile, Line, 0);
    TextFileWriteLineEnd(OutFile);
    NoteFailure(FailedFile::kOutput);
    if (InSize > 0) ShowProgress(progress, TextFilePos(InFile));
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

}  // namespace

int RunConversion(const CommandArguments& args) {
  failed = FailedFile::kNone;
  // With one argument the converted text owns standard output; console text moves aside.
  const bool text_to_stdout = args.count >= 1 && args.second.empty();
  console = text_to_stdout ? &StandardError() : &StandardOutput();

  WriteMessage("Tavimo to BRISKEL helpfile convertor");
  WriteMessage("TV2BK InFile Outfile");
  // A console that cannot be written would leave its code pending, to be taken below for a
  // failed open; and no message of the run could be seen.
  if (TakeIoError() != 0) return kExitFailure;
  if (args.count == 0) return kExitSuccess;

  const bool input_bound = BindWhole(InFile, args.first);
  const bool output_bound = BindWhole(OutFile, args.second);

  if (input_bound) {
    TextFileSetBuffer(InFile, InBuf, kFileBufferSize);
    TextFileOpenRead(InFile);
  }
  // The code is taken before the message: while it is pending no write gets through.
  if (TakeIoError() != 0 || !input_bound) {
    WriteMessage("File ", args.first, " not found");
    return kExitFailure;
  }

  const bool same_file = args.second.empty()
                             ? OsHandlesSameFile(InFile.FileHandle, kStdOutputHandle)
                             : output_bound && OsNamesSameFile(InFile.FileHandle, OutFile.FileName);
  if (same_file) {
    // Creating the output would truncate the input before a byte of it is read; appending to
    // it would feed the run its own output without end.
    WriteMessage("Input and output are the same file");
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

  ConvertAll();

  TextFileClose(InFile);
  NoteFailure(FailedFile::kInput);
  TextFileClose(OutFile);  // writes out what OutBuf still holds
  if (TakeIoError() != 0) return ReportFailure(args);
  return kExitSuccess;
}

}  // namespace tv2bk
