// The tv2bk command on POSIX: the arguments arrive already split into words by the shell.
#include "app/exit_code.h"
#include "app/run.h"
#include "textio/text_file.h"

int main(int argc, char** argv) {
  tv2bk::CommandArguments args;
  for (int i = 1; i < argc; ++i) tv2bk::AddArgument(args, argv[i]);

  tv2bk::OpenStandardFiles();
  tv2bk::ExitOnInterrupt(tv2bk::kExitInterrupted);
  const int code = tv2bk::RunConversion(args);
  tv2bk::CloseStandardFiles();
  return code;
}
