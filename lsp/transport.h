// SPDX-License-Identifier: MIT
// The server's standard input and output: a thread reads and frames the input and parses each
// message (its invalid UTF-8 replaced first), the main thread takes everything that has
// arrived as one batch, and replies go out framed. Every read and write goes through the OS
// layer.
#ifndef TV2BK_LSP_TRANSPORT_H_
#define TV2BK_LSP_TRANSPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "lsp/framing.h"
#include "lsp/server.h"

namespace tv2bk::lsp {

// What one frame becomes for the server.
Incoming ParseFrame(Frame frame, MessageReader& reader);

// Runs the server over standard input and output until `exit` or the end of the input; gives
// the exit code. `log_path` (may be empty) receives a line for each fault met.
int RunOverStdio(const std::string& log_path);

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_TRANSPORT_H_
