// SPDX-License-Identifier: MIT
// The language server's state and its answers: one message in, any number of messages out
// through `send`. Messages come in batches (all that arrived while the last batch was handled):
// a batch's edits of one document are analysed once, after the last of them, and a request
// cancelled within its batch is answered with RequestCancelled. Nothing a client sends makes
// it fail: a message of the wrong shape gets an error reply or a line in the log.
#ifndef TV2BK_LSP_SERVER_H_
#define TV2BK_LSP_SERVER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/json.h"
#include "lsp/project_index.h"
#include "lsp/source_text.h"
#include "lsp/text_encoding.h"

namespace tv2bk::lsp {

// What the reader made of one framed message.
struct Incoming {
  enum class Kind : uint8_t { kMessage, kParseError, kBadHeader, kTooLarge };
  Kind kind = Kind::kMessage;
  Json message;
  std::string error;  // what was wrong, for the error reply and the log
};

// The JSON-RPC and protocol error codes the server answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestFailed = -32803;
inline constexpr int kRequestCancelled = -32800;

// The command that gives a file's converted bytes.
inline constexpr std::string_view kPreviewCommand = "tv2bk.preview";

class Server {
 public:
  using Send = std::function<void(const Json&)>;
  using Log = std::function<void(std::string_view)>;
  Server(Send send, Log log);
  ~Server();

  void HandleBatch(std::vector<Incoming> batch);
  // Called now and then while no message comes: polls watched files when the client cannot
  // watch them, and checks that the client's process still runs.
  void Tick();

  // Set once `exit` came (or the client's process ended): the process's exit code.
  std::optional<int> exit_code() const { return exit_code_; }
  // The end of the input: ends as `exit` would.
  void EndOfInput();
  bool wants_polling() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<int> exit_code_;
};

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_SERVER_H_
