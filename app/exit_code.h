// The exit codes of tv2bk: what a script or make sees of how a run ended. Every failure the
// run handles gives kExitFailure; only a user interrupt gives kExitInterrupted.
#ifndef TV2BK_APP_EXIT_CODE_H_
#define TV2BK_APP_EXIT_CODE_H_

namespace tv2bk {

enum ExitCode {
  kExitSuccess = 0,       // converted, started without arguments, --help or --version shown
  kExitFailure = 1,       // a file could not be opened, read or written; two files are one;
                          // too many arguments; a name too long
  kExitInterrupted = 255  // the user interrupted the run
};

}  // namespace tv2bk

#endif  // TV2BK_APP_EXIT_CODE_H_
