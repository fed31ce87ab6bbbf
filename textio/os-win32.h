// What the Win32 OS layer shows beyond os.h: for the commands' entry points, wide text in the
// code page names are opened in; for its tests, the console-control handler and the mapping of
// GetLastError codes to statuses. Win32 only; code above the entry points uses os.h alone.
#ifndef TV2BK_TEXTIO_OS_WIN32_H_
#define TV2BK_TEXTIO_OS_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "textio/os.h"

namespace tv2bk {

// Runs the OsOnInterrupt handler for Ctrl-C and Ctrl-Break, with the interrupted thread held
// still as a signal would hold it; the handler does not return. Any other event, or no handler
// yet, gives FALSE so that Windows goes on with its default.
BOOL WINAPI OsConsoleControl(DWORD event);

// The status a failure reports: the code itself, but a device error (ERROR_WRITE_PROTECT to
// ERROR_GEN_FAILURE) becomes 150 plus its device error number, so a write-protected disk gives
// 150 and a drive that is not ready 152. A code of 0 or beyond 16 bits is a general failure.
OsStatus StatusOfError(DWORD error);

// Writes `text` (UTF-16, NUL-ended) to `out` in the code page that the layer opens names in
// (CreateFileA's), NUL included, and gives the number of bytes before the NUL, or -1 when they
// do not fit in `capacity` or cannot be converted. A character that code page lacks becomes
// kNoSuchNameCharacter. The system's own narrow forms (GetCommandLineA, the C runtime's argv)
// put a look-alike in its place instead (the fullwidth f, U+FF46, becomes "f", a fullwidth
// quote a quote), and a command would read, or replace, a file never named.
int OsWideToNames(const wchar_t* text, char* out, int capacity);
// The most bytes a UTF-16 unit takes in an ANSI code page (three in UTF-8): `capacity` for a text
// of N units is N * kMaxNameBytesPerUnit + 1.
constexpr int kMaxNameBytesPerUnit = 3;
// No file name holds "*", and no prefix of a path gives it a meaning ("?" would make "\\?\").
constexpr char kNoSuchNameCharacter = '*';

}  // namespace tv2bk

#endif  // TV2BK_TEXTIO_OS_WIN32_H_
