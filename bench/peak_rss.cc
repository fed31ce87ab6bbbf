// SPDX-License-Identifier: MIT
// tv2bk-peak-rss: runs a command and reports its peak resident memory on standard error, in
// the words of `time -v`. Usage: tv2bk-peak-rss [--by-mapping] COMMAND ARGS...
// The figure is read from the process itself as it exits, stopped there under ptrace with all
// its memory still mapped: the larger of the kernel's high-water mark (VmHWM) and the resident
// pages its page tables hold then (Rss of smaps_rollup, counted page by page). The rusage
// figure that `time -v` prints is shown beside it, for comparison only: it comes from per-CPU
// counters that are not summed and can fall short by many pages, and here it also counts this
// helper's forked copy before the exec. --by-mapping adds the resident kilobytes of each
// mapping (the program's code, constant and writable data, the heap, the stack, ...) then.
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int kStatusLineSize = 512;
constexpr int kSmapsLineSize = 4096;
constexpr int kPermissionsSize = 8;  // "rwxp" and the terminating zero, with room
constexpr int kDecimal = 10;
constexpr int kExecFailed = 127;      // the shell's code for a command not run
constexpr int kKilledBySignal = 128;  // plus the signal, as the shell reports it

// The kilobytes of the first "KEY: N kB" line of /proc/PID/FILE, or -1.
long ProcField(pid_t pid, const char* file, const char* key) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return -1;
  char line[kStatusLineSize];
  long value = -1;
  const size_t key_length = std::strlen(key);
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':') {
      value = std::strtol(line + key_length + 1, nullptr, kDecimal);
      break;
    }
  }
  std::fclose(in);
  return value;
}

// The resident kilobytes of each mapping of /proc/PID/smaps, by the mapping's name (its file,
// or [heap], [stack], ...; an unnamed one is "anonymous") and its permissions (code, constant
// data, writable data).
void PrintByMapping(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/smaps";
  FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return;
  std::map<std::string, long> rss;
  std::string name;
  char line[kSmapsLineSize];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    unsigned long from = 0;
    unsigned long to = 0;
    char perms[kPermissionsSize] = {};
    int name_at = 0;
    // A mapping's header: "from-to perms offset dev inode [name]".
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, perms, &name_at) == 3 &&
        name_at > 0) {
      name = line + name_at;
      while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
      if (name.empty()) name = "anonymous";
      name += std::string(" (") + perms + ")";
    } else if (std::strncmp(line, "Rss:", 4) == 0) {
      rss[name] += std::strtol(line + std::strlen("Rss:"), nullptr, kDecimal);
    }
  }
  std::fclose(in);
  for (const auto& [mapping, kb] : rss) {
    if (kb > 0) std::fprintf(stderr, "\tresident in %s (kbytes): %ld\n", mapping.c_str(), kb);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool by_mapping = argc > 1 && std::strcmp(argv[1], "--by-mapping") == 0;
  if (by_mapping) ++first;
  if (argc <= first) {
    std::fputs("usage: tv2bk-peak-rss [--by-mapping] COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    // Stopped before the exec, so that the parent sets the options before the command runs.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(argv[first], argv + first);
    std::perror(argv[first]);
    _exit(kExecFailed);
  }
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFSTOPPED(status)) {
    std::perror("waitpid");
    return 1;
  }
  // ptrace takes its options and signals in the place of a pointer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  long high_water = -1;
  long resident = -1;
  struct rusage usage = {};
  for (;;) {
    if (wait4(child, &status, 0, &usage) < 0) {
      std::perror("wait4");
      return 1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int deliver = 0;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXIT) {
      high_water = ProcField(child, "status", "VmHWM");
      resident = ProcField(child, "smaps_rollup", "Rss");
      if (by_mapping) PrintByMapping(child);
    } else if (event == 0 && WSTOPSIG(status) != SIGTRAP) {
      deliver = WSTOPSIG(status);  // the command's own signal goes on to it
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  const long peak = high_water > resident ? high_water : resident;
  std::fprintf(stderr, "\tMaximum resident set size (kbytes): %ld\n", peak);
  std::fprintf(stderr, "\tVmHWM at exit (kbytes): %ld\n", high_water);
  std::fprintf(stderr, "\tresident at exit, page by page (kbytes): %ld\n", resident);
  // Linux gives ru_maxrss in kilobytes.
  std::fprintf(stderr, "\trusage maximum, as time -v reports it (kbytes): %ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBySignal + WTERMSIG(status);
}
