// SPDX-License-Identifier: MIT
// Fuzz target: the language server's message reader over any byte stream, and the server on
// what it reads. Byte 0 picks the size of the chunks the stream arrives in (1 to 256); the rest
// is the stream, after an initialize message of its own. Every frame must come out whole or as
// a fault; every message the server sends must be valid UTF-8 JSON that parses again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lsp/framing.h"
#include "lsp/json.h"
#include "lsp/server.h"
#include "lsp/text_encoding.h"
#include "lsp/transport.h"

namespace tv2bk {
namespace {

using fuzz::Check;

constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})";

void CheckSent(const lsp::Json& message) {
  const std::string text = lsp::WriteJson(message);
  Check(lsp::IsValidUtf8(text), "the server sent invalid UTF-8");
  std::string error;
  Check(lsp::ParseJson(text, &error).has_value(), "the server sent JSON that does not parse");
}

}  // namespace
}  // namespace tv2bk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv2bk;
  fuzz::ByteReader in(data, size);
  const size_t chunk = static_cast<size_t>(in.Byte()) + 1;
  const std::string stream = lsp::FrameMessage(kInitialize) +
                             std::string(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                                         size > 0 ? size - 1 : 0);
  lsp::Server server(CheckSent, [](std::string_view) {});
  lsp::MessageReader reader;
  for (size_t at = 0; at < stream.size() && !server.exit_code(); at += chunk) {
    reader.Feed(std::string_view(stream).substr(at, chunk));
    std::vector<lsp::Incoming> batch;
    lsp::Frame frame;
    while (reader.Next(frame)) {
      Check(frame.kind != lsp::Frame::Kind::kMessage || frame.body.size() <= lsp::kMaxMessageBytes,
            "a body over the limit was kept");
      batch.push_back(lsp::ParseFrame(std::move(frame), reader));
    }
    server.HandleBatch(std::move(batch));
  }
  return 0;
}
