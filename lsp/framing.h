// SPDX-License-Identifier: MIT
// The base protocol's framing: "Content-Length: N" headers, an empty line, N bytes of body.
// MessageReader takes bytes in chunks of any size and gives whole bodies in order, and tells
// what it could not take: a header block without a usable Content-Length, a body over
// kMaxMessageBytes (read past, never kept). After a fault it finds the next message again, so
// nothing later is lost.
#ifndef TV2BK_LSP_FRAMING_H_
#define TV2BK_LSP_FRAMING_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tv2bk::lsp {

inline constexpr uint64_t kMaxMessageBytes = uint64_t{64} << 20;
// A header block longer than this is no header: the reader looks for the next one.
inline constexpr size_t kMaxHeaderBytes = 8192;

struct Frame {
  enum class Kind : uint8_t {
    kMessage,    // `body` holds the message
    kBadHeader,  // `body` says what was wrong; the bytes concerned are dropped
    kTooLarge,   // a body of `length` bytes, over kMaxMessageBytes, was read past
  };
  Kind kind = Kind::kMessage;
  std::string body;
  uint64_t length = 0;
};

class MessageReader {
 public:
  void Feed(std::string_view bytes);
  // The next frame, or false when the bytes fed so far hold no more.
  bool Next(Frame& frame);
  // Puts the tail of a body that was no message back in front of the unread bytes: a body
  // that its header made too long may have swallowed the start of the next message.
  void Unread(std::string_view bytes);

 private:
  bool ReadHeader(Frame& frame);

  std::string buffer_;
  size_t start_ = 0;          // where the unread bytes of buffer_ begin
  bool in_body_ = false;      // the header was read; `body_length_` bytes of body follow
  uint64_t body_length_ = 0;
  uint64_t skipping_ = 0;     // bytes of an oversized body still to be read past
  uint64_t skipped_length_ = 0;
};

// The frame of one body: its header and the body.
std::string FrameMessage(std::string_view body);

// Where a message that failed to parse holds the start of another one ("Content-Length:"
// after its first byte, or the start of those words at its end), or npos.
size_t FindEmbeddedHeader(std::string_view body);

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_FRAMING_H_
