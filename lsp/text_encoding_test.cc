// SPDX-License-Identifier: MIT
#include "lsp/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "lsp/json.h"

namespace tv2bk::lsp {
namespace {

// Checks the encoding functions and, in the JsonTest cases, the JSON parser, writer and hash. The
// encoding tests compare exact bytes and also run results back through the code, so that repaired
// text must count as valid and decoded bytes must encode to themselves. The JSON tests parse
// literal texts, read values through the typed getters and compare what is written, including how
// broken UTF-8 and unpaired surrogates come out.
TEST(TextEncodingTest, InvalidUtf8BecomesOneReplacementPerMaximalPart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated: one part
      {"\xE2\x82"
       "a",
       r + "a"},
      {"\xC0\x80", r + r},                  // overlong: C0 is never a lead
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\x80", r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.out) << c.in;
    EXPECT_TRUE(IsValidUtf8(ReplaceInvalidUtf8(c.in)));
  }
}

TEST(TextEncodingTest, EightBitEncodingsGoBothWays) {
  for (const Encoding e : {Encoding::kCp437, Encoding::kLatin1}) {
    std::string bytes;
    // Taking all 256 values also shows that no two bytes share a character: the second of such a
    // pair would come back as the first.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string text = Decode(bytes, e);
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_EQ(Encode(text, e), bytes) << EncodingName(e);
  }
  // A few code page 437 characters by their Unicode names, and what neither encoding holds.
  EXPECT_EQ(Decode("\x80\xB0\xE1\xF7", Encoding::kCp437),
            "\xC3\x87\xE2\x96\x91\xC3\x9F\xE2\x89\x88");
  EXPECT_EQ(Encode("\xE2\x82\xAC", Encoding::kCp437), "?");
  EXPECT_EQ(Encode("\xE2\x82\xAC", Encoding::kLatin1), "?");
  // The length is passed explicitly, so the count of bytes does not hang on a terminator.
  EXPECT_EQ(Cp437Glyphs(std::string("\x01\xF3\xF2", 3)), "\xE2\x98\xBA\xE2\x89\xA4\xE2\x89\xA5");
}

TEST(JsonTest, ParsesWritesAndChecksTypes) {
  std::string error;
  const auto json = ParseJson(
      R"({"id":7,"s":"\u00e9","a":[1,2.5,null,true],"big":18446744073709551615})", &error);
  ASSERT_TRUE(json) << error;
  EXPECT_EQ(json->IntAt("id"), 7);
  EXPECT_EQ(json->StringAt("id"), std::nullopt);  // the wrong type gives nothing
  EXPECT_EQ(json->StringAt("s"), "\xC3\xA9");
  EXPECT_EQ(json->IntAt("missing"), std::nullopt);
  ASSERT_NE(json->ItemsAt("a"), nullptr);
  EXPECT_EQ((*json->ItemsAt("a"))[1].Int(), std::nullopt);  // 2.5 is no integer
  // 2^64 - 1 is beyond a signed 64-bit integer, so the integer getter gives nothing.
  EXPECT_EQ(json->IntAt("big"), std::nullopt);
  // "a" is an array, so the path cannot go on to a key "b" and ends in null, not in a failure.
  EXPECT_EQ(json->At({"a", "b"}), nullptr);
  // The large number comes back as 2^64, the nearest double to 2^64 - 1, while key order and the
  // other values are kept.
  EXPECT_EQ(WriteJson(*json),
            R"({"id":7,"s":"é","a":[1,2.5,null,true],"big":18446744073709551616})");
  // The space after \x01 is needed: C++ would otherwise read the letters "ab" as more hex digits
  // of the escape.
  EXPECT_EQ(WriteJson(Json("q\"\\\n\x01 ab\tc")), R"("q\"\\\n\u0001 ab\tc")");
  // What is written parses back to the same value.
  EXPECT_EQ(ParseJson(WriteJson(*json), &error), json);
  // Output replaces invalid UTF-8, in keys too.
  Json out;
  out.Set("k\xFF", "v\xFF");
  EXPECT_EQ(WriteJson(out), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
  for (const char* bad : {"{", "[1,]", "{\"a\" 1}", "nul", ""}) {
    EXPECT_FALSE(ParseJson(bad, &error)) << bad;
  }
  EXPECT_FALSE(ParseJson(std::string(kMaxJsonDepth + 1, '['), &error));
  // Nesting of exactly kMaxJsonDepth is still accepted, so the limit itself is inside the allowed
  // range.
  EXPECT_TRUE(ParseJson(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), &error));
}

TEST(JsonTest, UnpairedSurrogateEscapesBecomeReplacements) {
  std::string error;
  const auto json =
      ParseJson(R"(["a\ud800b","\ud83d\ude00","\udc00","\\ud800","\ud800\"\udc00"])", &error);
  ASSERT_TRUE(json) << error;
  const Json::Array& items = *json->Items();
  const char* const want[] = {
      "a\xEF\xBF\xBD"
      "b",
      "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\\ud800", "\xEF\xBF\xBD\"\xEF\xBF\xBD"};
  // Stops the test on a wrong count, since the loop indexes `want` by the parsed items.
  ASSERT_EQ(items.size(), std::size(want));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].String(), want[i]) << i;
}

TEST(JsonTest, HashTellsValuesApart) {
  // The result is dereferenced unchecked, so each text given to it must be valid JSON.
  const auto parse = [](std::string_view text) { return *ParseJson(text, nullptr); };
  const Json base = parse(R"({"range":{"line":1},"message":"m","tags":[1]})");
  EXPECT_EQ(HashJson(base), HashJson(parse(R"({"range":{"line":1},"message":"m","tags":[1]})")));
  // Each text differs from the base in one respect: a number, a string, an array's length, a
  // value's type, a key's spelling, or the order of keys, which therefore counts in the hash.
  for (const char* other : {R"({"range":{"line":2},"message":"m","tags":[1]})",
                            R"({"range":{"line":1},"message":"n","tags":[1]})",
                            R"({"range":{"line":1},"message":"m","tags":[1,1]})",
                            R"({"range":{"line":1},"message":"m","tags":["1"]})",
                            R"({"range":{"lime":1},"message":"m","tags":[1]})",
                            R"({"message":"m","range":{"line":1},"tags":[1]})"}) {
    EXPECT_NE(HashJson(base), HashJson(parse(other))) << other;
  }
}

}  // namespace
}  // namespace tv2bk::lsp
