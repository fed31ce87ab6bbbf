// SPDX-License-Identifier: MIT
#include "lsp/transport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "lsp/text_encoding.h"
#include "textio/os.h"

namespace tv2bk::lsp {
namespace {

constexpr uint16_t kReadChunk = 65535;
constexpr auto kTickInterval = std::chrono::milliseconds(250);

class Log {
 public:
  explicit Log(const std::string& path) {
    if (!path.empty() && OsCreate(path.c_str(), &handle_) == 0) open_ = true;
  }
  ~Log() {
    if (open_) OsClose(handle_);
  }
  void Write(std::string_view line) {
    if (!open_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string text = ReplaceInvalidUtf8(line);
    text += '\n';
    WriteAll(handle_, text);
  }
  static bool WriteAll(OsHandle handle, std::string_view bytes) {
    while (!bytes.empty()) {
      const auto count = static_cast<uint16_t>(std::min<size_t>(bytes.size(), kReadChunk));
      uint16_t taken = 0;
      if (OsWrite(handle, bytes.data(), count, &taken) != 0 || taken == 0) return false;
      bytes.remove_prefix(taken);
    }
    return true;
  }

 private:
  OsHandle handle_ = 0;
  bool open_ = false;
  std::mutex mutex_;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<Incoming> items;
  bool ended = false;
};

}  // namespace

Incoming ParseFrame(Frame frame, MessageReader& reader) {
  Incoming in;
  switch (frame.kind) {
    case Frame::Kind::kBadHeader:
      in.kind = Incoming::Kind::kBadHeader;
      in.error = std::move(frame.body);
      return in;
    case Frame::Kind::kTooLarge:
      in.kind = Incoming::Kind::kTooLarge;
      in.error = "a message of " + std::to_string(frame.length) + " bytes is over the limit of " +
                 std::to_string(kMaxMessageBytes) + " bytes";
      return in;
    case Frame::Kind::kMessage:
      break;
  }
  // The parser would refuse a whole message for one bad byte, and lose an edit with it.
  const std::string text = ReplaceInvalidUtf8(frame.body);
  std::string error;
  std::optional<Json> json = ParseJson(text, &error);
  if (!json) {
    // A Content-Length that was too long may have swallowed the start of the next message.
    const size_t embedded = FindEmbeddedHeader(frame.body);
    if (embedded != std::string::npos) reader.Unread(std::string_view(frame.body).substr(embedded));
    in.kind = Incoming::Kind::kParseError;
    in.error = std::move(error);
    return in;
  }
  in.message = std::move(*json);
  return in;
}

int RunOverStdio(const std::string& log_path) {
  Log log(log_path);
  // Shared with the reader thread, which outlives this function: after exit it may still be
  // reading, or wake at the end of the input, and must not meet a queue already destroyed.
  const auto shared_queue = std::make_shared<Queue>();
  Queue& queue = *shared_queue;
  std::thread reader_thread([shared_queue] {
    Queue& shared = *shared_queue;
    MessageReader reader;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
      uint16_t got = 0;
      if (OsRead(kStdInputHandle, chunk.data(), kReadChunk, &got) != 0 || got == 0) break;
      reader.Feed(std::string_view(chunk.data(), got));
      Frame frame;
      std::vector<Incoming> parsed;
      while (reader.Next(frame)) parsed.push_back(ParseFrame(std::move(frame), reader));
      if (parsed.empty()) continue;
      const std::lock_guard<std::mutex> lock(shared.mutex);
      for (Incoming& in : parsed) shared.items.push_back(std::move(in));
      shared.ready.notify_one();
    }
    const std::lock_guard<std::mutex> lock(shared.mutex);
    shared.ended = true;
    shared.ready.notify_one();
  });
  // The reader blocks in its read until the client closes the input; a server that ends first
  // (exit, the client's process gone) leaves it and ends the process.
  reader_thread.detach();

  bool output_ok = true;
  Server server(
      [&output_ok, &log](const Json& message) {
        if (!output_ok) return;
        if (!Log::WriteAll(kStdOutputHandle, FrameMessage(WriteJson(message)))) {
          output_ok = false;
          log.Write("cannot write standard output");
        }
      },
      [&log](std::string_view line) { log.Write(line); });

  for (;;) {
    std::vector<Incoming> batch;
    bool ended = false;
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      queue.ready.wait_for(lock, kTickInterval,
                           [&queue] { return !queue.items.empty() || queue.ended; });
      batch.swap(queue.items);
      ended = queue.ended;
    }
    if (!batch.empty()) server.HandleBatch(std::move(batch));
    if (server.exit_code()) break;
    if (ended) {
      server.EndOfInput();
      break;
    }
    server.Tick();
    if (server.exit_code()) break;
  }
  return *server.exit_code();
}

}  // namespace tv2bk::lsp
