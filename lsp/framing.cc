// SPDX-License-Identifier: MIT
#include "lsp/framing.h"

#include <algorithm>

namespace tv2bk::lsp {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLengthField = "content-length";
constexpr std::string_view kLengthHeader = "Content-Length:";
constexpr int kMaxLengthDigits = 19;  // fits in 64 bits

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Where the last "Content-Length:" (any case) starts in a line, or npos. The last, since a
// header that ended in a bare line feed runs on into the next message's header.
size_t FindLengthField(std::string_view line) {
  for (size_t at = line.size(); at > kLengthField.size(); --at) {
    const size_t field = at - kLengthField.size() - 1;
    if (line[at - 1] == ':' && SameLetters(line.substr(field, kLengthField.size()), kLengthField)) {
      return field;
    }
  }
  return std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The header block's Content-Length, or a text saying why there is none usable. A line that is
// no "Name: value" is a fault, but a valid length after it still frames the message: garbage
// left by an earlier fault must not lose the message that follows it.
struct HeaderReading {
  bool has_length = false;
  uint64_t length = 0;
  std::string fault;
};

HeaderReading ReadHeaderBlock(std::string_view block) {
  HeaderReading reading;
  int lengths = 0;
  while (!block.empty()) {
    const size_t end = block.find("\r\n");
    const std::string_view whole = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    std::string_view line = whole;
    // Bytes left by an earlier fault may stand before the field on its line.
    if (const size_t field = FindLengthField(line); field != std::string_view::npos && field > 0) {
      reading.fault = "bytes before a header";
      line.remove_prefix(field);
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      reading.fault = "header line without \":\"";
      continue;
    }
    if (!SameLetters(Trim(line.substr(0, colon)), kLengthField)) continue;
    const std::string_view value = Trim(line.substr(colon + 1));
    if (value.empty() || value.size() > kMaxLengthDigits ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      reading.fault = "Content-Length is not a number";
      reading.has_length = false;
      return reading;
    }
    ++lengths;
    reading.length = std::stoull(std::string(value));
    reading.has_length = true;
  }
  if (lengths > 1) {
    reading.fault = "Content-Length given more than once";
    reading.has_length = false;
  } else if (lengths == 0) {
    reading.fault = "no Content-Length header";
  }
  return reading;
}

}  // namespace

void MessageReader::Feed(std::string_view bytes) {
  // Read bytes are dropped before the buffer grows, so it holds about one message at a time.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

void MessageReader::Unread(std::string_view bytes) {
  buffer_.insert(start_, bytes);
}

bool MessageReader::ReadHeader(Frame& frame) {
  const std::string_view unread = std::string_view(buffer_).substr(start_);
  const size_t end = unread.find(kHeaderEnd);
  if (end == std::string_view::npos) {
    if (unread.size() <= kMaxHeaderBytes) return false;
    // No header ends in time: drop all but what could begin the next header end.
    const size_t dropped = unread.size() - (kHeaderEnd.size() - 1);
    start_ += dropped;
    frame = {Frame::Kind::kBadHeader,
             "header longer than " + std::to_string(kMaxHeaderBytes) + " bytes", 0};
    return true;
  }
  const HeaderReading reading = ReadHeaderBlock(unread.substr(0, end));
  start_ += end + kHeaderEnd.size();
  if (reading.has_length) {
    in_body_ = true;
    body_length_ = reading.length;
    if (reading.fault.empty()) return false;
  }
  frame = {Frame::Kind::kBadHeader, reading.fault, 0};
  return true;
}

bool MessageReader::Next(Frame& frame) {
  for (;;) {
    if (skipping_ > 0) {
      const uint64_t have = buffer_.size() - start_;
      const uint64_t take = std::min(have, skipping_);
      start_ += take;
      skipping_ -= take;
      if (skipping_ > 0) return false;
      frame = {Frame::Kind::kTooLarge, std::string(), skipped_length_};
      return true;
    }
    if (!in_body_) {
      if (ReadHeader(frame)) return true;
      if (!in_body_) return false;
    }
    if (body_length_ > kMaxMessageBytes) {
      in_body_ = false;
      skipping_ = body_length_;
      skipped_length_ = body_length_;
      continue;
    }
    if (buffer_.size() - start_ < body_length_) return false;
    frame = {Frame::Kind::kMessage, buffer_.substr(start_, body_length_), body_length_};
    start_ += body_length_;
    in_body_ = false;
    return true;
  }
}

std::string FrameMessage(std::string_view body) {
  std::string out = std::string(kLengthHeader) + " " + std::to_string(body.size());
  out += kHeaderEnd;
  out += body;
  return out;
}

size_t FindEmbeddedHeader(std::string_view body) {
  if (body.empty()) return std::string_view::npos;
  if (const size_t at = body.find(kLengthHeader, 1); at != std::string_view::npos) return at;
  // The body may end inside the header: its last bytes start "Content-Length:".
  for (size_t n = std::min(body.size() - 1, kLengthHeader.size() - 1); n > 0; --n) {
    if (body.substr(body.size() - n) == kLengthHeader.substr(0, n)) return body.size() - n;
  }
  return std::string_view::npos;
}

}  // namespace tv2bk::lsp
