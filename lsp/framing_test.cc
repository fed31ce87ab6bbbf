// SPDX-License-Identifier: MIT
#include "lsp/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/transport.h"

namespace tv2bk::lsp {
namespace {

// What the reader gives for a stream, fed in chunks of every size from 1 byte to all at once:
// "M:body" for a message, "H" for a bad header, "L:n" for a body over the limit read past.
std::vector<std::string> Frames(const std::string& stream, size_t chunk) {
  MessageReader reader;
  std::vector<std::string> out;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    reader.Feed(std::string_view(stream).substr(at, chunk));
    Frame frame;
    while (reader.Next(frame)) {
      switch (frame.kind) {
        case Frame::Kind::kMessage: {
          const Incoming in = ParseFrame(frame, reader);
          out.push_back((in.kind == Incoming::Kind::kMessage ? "M:" : "P:") + frame.body);
          break;
        }
        case Frame::Kind::kBadHeader:
          out.push_back("H");
          break;
        case Frame::Kind::kTooLarge:
          out.push_back("L:" + std::to_string(frame.length));
          break;
      }
    }
  }
  return out;
}

TEST(MessageReaderTest, FramesAndFaults) {
  const std::string a = FrameMessage("{\"a\":1}");
  const std::string b = FrameMessage("[2]");
  struct Case {
    std::string name;
    std::string stream;
    std::vector<std::string> frames;
  };
  const std::vector<Case> cases = {
      {"two messages", a + b, {"M:{\"a\":1}", "M:[2]"}},
      {"other headers, any case",
       "content-type: x\r\nCONTENT-LENGTH:  3 \r\n\r\n[2]" + b, {"M:[2]", "M:[2]"}},
      {"no length", "Content-Type: x\r\n\r\n" + b, {"H", "M:[2]"}},
      {"length not a number", "Content-Length: 3x\r\n\r\n" + b, {"H", "M:[2]"}},
      {"length twice", "Content-Length: 3\r\nContent-Length: 3\r\n\r\n" + b, {"H", "M:[2]"}},
      {"garbage before a header", "junk\r\n" + b, {"H", "M:[2]"}},
      // A length too long swallows the next frame's start; it is read again from there.
      {"length too long", "Content-Length: 12\r\n\r\n[1]" + b, {"P:[1]Content-L", "M:[2]"}},
      {"length too short", "Content-Length: 2\r\n\r\n[1]" + b, {"P:[1", "H", "M:[2]"}},
      {"over the limit",
       "Content-Length: 67108865\r\n\r\n" + std::string(67108865, 'x') + b,
       {"L:67108865", "M:[2]"}},
      {"invalid UTF-8 replaced", FrameMessage("[\"\xFF\"]"), {"M:[\"\xFF\"]"}},
  };
  for (const Case& c : cases) {
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{65536}, c.stream.size()}) {
      if (chunk == 1 && c.stream.size() > 100000) continue;
      EXPECT_EQ(Frames(c.stream, chunk), c.frames) << c.name << ", chunks of " << chunk;
    }
  }
}

TEST(MessageReaderTest, AHeaderThatNeverEndsIsDropped) {
  const std::string stream = std::string(kMaxHeaderBytes * 3, 'h') + FrameMessage("[2]");
  const std::vector<std::string> frames = Frames(stream, 4096);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), "M:[2]");
  for (size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i], "H");
}

}  // namespace
}  // namespace tv2bk::lsp
