// What the Win32 OS layer shows beyond os.h, for its tests: the console-control handler that
// SetConsoleCtrlHandler runs, and the mapping of GetLastError codes to statuses. Win32 only;
// product code above the layer uses os.h alone.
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

}  // namespace tv2bk

#endif  // TV2BK_TEXTIO_OS_WIN32_H_
