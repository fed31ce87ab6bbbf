// The tv2bk command on POSIX: the arguments arrive already split into words by the shell.
#include "app/exit_code.h"
#include "app/run.h"
#include "textio/text_file.h"

int main(int argc, char** argv) {
  tv2bk::CommandArguments args;
  args.count = argc > 1 ? argc - 1 : 0;
  if (argc > 1) args.first = argv[1];
  if (argc > 2) args.second = argv[2];

  tv2bk::OpenStandardFiles();
  tv2bk::ExitOnInterrupt(tv2bk::kExitInterrupted);
  const int code = tv2bk::RunConversion(args);
  tv2bk::CloseStandardFiles();
  return code;
}
