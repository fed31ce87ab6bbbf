// SPDX-License-Identifier: MIT
// The one translation unit that includes the JSON library: a SAX reader building Json values
// with a depth limit. The writer is this file's own: it writes the members in their order with
// no copy into the library's tree, strings with invalid UTF-8 replaced.
#include "lsp/json.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>

#include "lsp/text_encoding.h"

namespace tv2bk::lsp {

// Turns JSON text into Json trees and back, and hashes them. ParseJson drives the library's parser
// with a Builder, whose callbacks hang each value into a growing tree; if that fails, the text
// goes through ReplaceLoneSurrogates and, if that changed it, is parsed once more. WriteJson and
// HashJson walk a finished tree recursively, while the accessors, Set and Push work on a single
// Json. JsonAccess, a friend of Json, lets the Builder and the free functions here reach the
// private variant.
struct JsonAccess {
  static auto& Value(Json& json) { return json.value_; }
  static const auto& Value(const Json& json) { return json.value_; }
};

namespace {

using Library = nlohmann::json;

// Builds a Json as the parser reports events. The open containers are kept on a stack of
// pointers into the tree, which stays valid as only the innermost container grows.
class Builder : public nlohmann::json_sax<Library> {
 public:
  bool null() override { return Add(Json()); }
  bool boolean(bool value) override { return Add(Json(value)); }
  bool number_integer(number_integer_t value) override { return Add(Json(value)); }
  // The library reports non-negative integers here, so a plain 5 becomes an int64_t like any
  // negative number. Above INT64_MAX the value is kept as a double and may lose its low digits;
  // Int() then gives nothing for it.
  bool number_unsigned(number_unsigned_t value) override {
    if (value <= static_cast<number_unsigned_t>(INT64_MAX)) {
      return Add(Json(static_cast<int64_t>(value)));
    }
    return Add(Json(static_cast<double>(value)));
  }
  bool number_float(number_float_t value, const string_t& /*text*/) override {
    return Add(Json(static_cast<double>(value)));
  }
  bool string(string_t& value) override { return Add(Json(std::move(value))); }
  bool binary(binary_t& /*value*/) override { return false; }
  bool start_object(std::size_t /*elements*/) override { return Open(Json::MakeObject()); }
  // One pending key is enough even for nested objects: in {"a":{"b":1}} the inner object is placed
  // under "a" when it opens, before "b" overwrites the key.
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t /*elements*/) override { return Open(Json::MakeArray()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  Json& result() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Places `value` where the parser stands and gives where it went.
  Json* Place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    auto& container = JsonAccess::Value(*open_.back());
    if (auto* array = std::get_if<Json::Array>(&container)) {
      array->push_back(std::move(value));
      return &array->back();
    }
    auto& object = std::get<Json::Object>(container);
    // Repeated names are not merged: both members stay in the tree, and Get returns the first.
    object.emplace_back(std::move(key_), std::move(value));
    return &object.back().second;
  }
  bool Add(Json value) {
    Place(std::move(value));
    return true;
  }
  bool Open(Json container) {
    // Checked before the push, so 256 open containers are accepted and the 257th stops the parse.
    if (static_cast<int>(open_.size()) >= kMaxJsonDepth) {
      error_ = "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
      return false;
    }
    // The container goes into the tree while still empty and is filled through this pointer, so
    // Close has nothing to store and only pops.
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  // While the outermost container is open, open_ holds this member's own address, so a Builder
  // must not be copied or moved in the middle of a parse.
  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::string error_;
};

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kNibbleBits = 4;
constexpr unsigned char kNibbleMask = 0x0F;
constexpr unsigned char kFirstPrintable = 0x20;
// Enough for the longest output of to_chars here: 20 characters for the lowest int64_t, 24 for a
// double in shortest form. That is why its error code is not looked at.
constexpr int kNumberRoom = 32;

void WriteString(std::string_view text, std::string& out) {
  // The repaired copy is made only for invalid text. It must live to the end of the function, as
  // `text` is then a view of it.
  const std::string repaired = IsValidUtf8(text) ? std::string() : ReplaceInvalidUtf8(text);
  if (!repaired.empty()) text = repaired;
  out += '"';
  // Runs of characters that need no escape are appended whole: most of a message's text.
  size_t plain = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // The cast matters: with a signed char, bytes from 0x80 up would be negative, compare below
    // 0x20 and be escaped. As unsigned values they pass through, which leaves UTF-8 sequences
    // whole.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= kFirstPrintable && c != '"' && c != '\\') continue;
    // `plain` is the first byte not yet written. For a"b the quote at index 1 flushes "a" and sets
    // `plain` to 2; the append after the loop then writes "b".
    out.append(text, plain, at - plain);
    plain = at + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHexDigits[c >> kNibbleBits];
        out += kHexDigits[c & kNibbleMask];
    }
  }
  out.append(text, plain);
  out += '"';
}

void WriteNumber(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null";  // JSON has no infinity or NaN
    return;
  }
  char number[kNumberRoom];
  // Without a precision to_chars writes the shortest text that reads back as the same double. A
  // whole value loses its point: 3.0 is written as 3, which ParseJson reads back as an int64_t.
  const char* const end = std::to_chars(number, number + kNumberRoom, d).ptr;
  out.append(number, static_cast<size_t>(end - number));
}

// Recursion goes as deep as the value is nested. kMaxJsonDepth bounds trees made by ParseJson; for
// trees built with Set and Push the caller sets the depth.
void WriteValue(const Json& json, std::string& out) {
  const auto& value = JsonAccess::Value(json);
  if (const auto* b = std::get_if<bool>(&value)) {
    out += *b ? "true" : "false";
  } else if (const auto* n = std::get_if<int64_t>(&value)) {
    char number[kNumberRoom];
    const char* const end = std::to_chars(number, number + kNumberRoom, *n).ptr;
    out.append(number, static_cast<size_t>(end - number));
  } else if (const auto* d = std::get_if<double>(&value)) {
    WriteNumber(*d, out);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    WriteString(*text, out);
  } else if (const auto* array = std::get_if<Json::Array>(&value)) {
    out += '[';
    for (size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out += ',';
      WriteValue((*array)[i], out);
    }
    out += ']';
  } else if (const auto* object = std::get_if<Json::Object>(&value)) {
    out += '{';
    for (size_t i = 0; i < object->size(); ++i) {
      if (i > 0) out += ',';
      WriteString((*object)[i].first, out);
      out += ':';
      WriteValue((*object)[i].second, out);
    }
    out += '}';
  } else {
    out += "null";
  }
}

// FNV-1a's step, over the hashes of a value's parts.
constexpr size_t kHashPrime = 0x100000001b3;

// The multiplication after each XOR makes the order of the parts count, so that [1,2] and [2,1] do
// not simply cancel out to one hash. Overflow wraps, as size_t is unsigned.
size_t Mix(size_t hash, size_t part) {
  return (hash ^ part) * kHashPrime;
}

size_t HashValue(const Json& json) {
  const auto& value = JsonAccess::Value(json);
  // The type's index goes in first, so an empty array and an empty object, which have no parts to
  // add, still hash differently.
  size_t hash = Mix(0, value.index());
  if (const auto* b = std::get_if<bool>(&value)) return Mix(hash, *b ? 1 : 0);
  if (const auto* n = std::get_if<int64_t>(&value)) return Mix(hash, std::hash<int64_t>{}(*n));
  if (const auto* d = std::get_if<double>(&value)) return Mix(hash, std::hash<double>{}(*d));
  if (const auto* text = std::get_if<std::string>(&value)) {
    return Mix(hash, std::hash<std::string>{}(*text));
  }
  if (const auto* array = std::get_if<Json::Array>(&value)) {
    return std::accumulate(array->begin(), array->end(), hash, [](size_t so_far, const Json& item) {
      return Mix(so_far, HashValue(item));
    });
  }
  if (const auto* object = std::get_if<Json::Object>(&value)) {
    // Members are mixed in stored order. This agrees with operator==, which compares the vectors
    // and so treats the same fields in another order as a different value.
    for (const auto& [name, field] : *object) {
      hash = Mix(Mix(hash, std::hash<std::string>{}(name)), HashValue(field));
    }
  }
  return hash;
}

}  // namespace

// A linear search in stored order. The pointer leads into this object, so a later Set that adds a
// field may invalidate it.
const Json* Json::Get(std::string_view key) const {
  const auto* object = std::get_if<Object>(&value_);
  if (object == nullptr) return nullptr;
  for (const auto& [name, value] : *object) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<bool> Json::Bool() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

// The stored type decides, not the numeric value: 3.0 is parsed as a double and gives nothing
// here.
std::optional<int64_t> Json::Int() const {
  if (const auto* n = std::get_if<int64_t>(&value_)) return *n;
  return std::nullopt;
}

// The view points into this Json and is good only until the value is changed or destroyed.
std::optional<std::string_view> Json::String() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return std::string_view(*s);
  return std::nullopt;
}

const Json::Array* Json::Items() const {
  return std::get_if<Array>(&value_);
}

const Json::Object* Json::Members() const {
  return std::get_if<Object>(&value_);
}

std::optional<bool> Json::BoolAt(std::string_view key) const {
  const Json* field = Get(key);
  return field == nullptr ? std::nullopt : field->Bool();
}

std::optional<int64_t> Json::IntAt(std::string_view key) const {
  const Json* field = Get(key);
  return field == nullptr ? std::nullopt : field->Int();
}

std::optional<std::string_view> Json::StringAt(std::string_view key) const {
  const Json* field = Get(key);
  return field == nullptr ? std::nullopt : field->String();
}

const Json::Array* Json::ItemsAt(std::string_view key) const {
  const Json* field = Get(key);
  return field == nullptr ? nullptr : field->Items();
}

const Json* Json::At(std::initializer_list<std::string_view> path) const {
  const Json* at = this;
  for (const std::string_view key : path) {
    // Tested before each step, so a missing key or a non-object part way gives nullptr. An empty
    // path gives this value itself.
    if (at == nullptr) return nullptr;
    at = at->Get(key);
  }
  return at;
}

// Must be called on a null or an object; for another type std::get throws std::bad_variant_access.
// A replaced field keeps its position, so the order written out does not change.
Json& Json::Set(std::string_view key, Json value) {
  if (IsNull()) value_ = Object{};
  auto& object = std::get<Object>(value_);
  for (auto& [name, field] : object) {
    if (name == key) {
      field = std::move(value);
      return *this;
    }
  }
  object.emplace_back(std::string(key), std::move(value));
  return *this;
}

// Needs a null or an array, and throws for other types as Set does.
Json& Json::Push(Json value) {
  if (IsNull()) value_ = Array{};
  std::get<Array>(value_).push_back(std::move(value));
  return *this;
}

namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr int kHexBase = 16;
constexpr unsigned kHighSurrogate = 0xD800;
constexpr unsigned kLowSurrogate = 0xDC00;
constexpr unsigned kSurrogateEnd = 0xE000;

// The code unit of the "\\uXXXX" escape at `at`, or nothing.
std::optional<unsigned> EscapedUnit(std::string_view text, size_t at) {
  if (at + kReplacementEscape.size() > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return std::nullopt;
  }
  const char* const digits = text.data() + at + 2;
  const char* const end = text.data() + at + kReplacementEscape.size();
  unsigned unit = 0;
  if (std::from_chars(digits, end, unit, kHexBase).ptr != end) return std::nullopt;
  return unit;
}

// The text with each unpaired surrogate escape made U+FFFD, in place (the escapes are of the
// same length), or nothing when it has none. JSON's grammar allows them and a client's strings
// may hold one, but the parser refuses them, and with them an edit.
std::optional<std::string> ReplaceLoneSurrogates(std::string_view text) {
  std::string out(text);
  bool replaced = false;
  bool in_string = false;
  for (size_t at = 0; at < out.size(); ++at) {
    const char c = out[at];
    // Only unescaped quotes get here, since the step at the end of the loop jumps over the
    // character after a backslash.
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\') continue;
    const std::optional<unsigned> unit = EscapedUnit(out, at);
    if (unit && *unit >= kHighSurrogate && *unit < kSurrogateEnd) {
      const std::optional<unsigned> next = EscapedUnit(out, at + kReplacementEscape.size());
      if (*unit < kLowSurrogate && next && *next >= kLowSurrogate && *next < kSurrogateEnd) {
        at += 2 * kReplacementEscape.size() - 1;  // a pair
        continue;
      }
      out.replace(at, kReplacementEscape.size(), kReplacementEscape);
      replaced = true;
    }
    ++at;  // past the escaped character, which may be a quote
  }
  if (!replaced) return std::nullopt;
  return out;
}

bool SaxParse(std::string_view text, Builder& builder) {
  // The last two arguments make anything but whitespace after the value an error and refuse
  // comments.
  return Library::sax_parse(text.begin(), text.end(), &builder,
                            nlohmann::detail::input_format_t::json, true, false);
}

}  // namespace

std::optional<Json> ParseJson(std::string_view text, std::string* error) {
  Builder builder;
  bool parsed = SaxParse(text, builder);
  if (!parsed) {
    // The repair runs only after a failure, so text that parses at once costs no scan or copy.
    // When there is nothing to repair, the first error stands.
    if (const std::optional<std::string> repaired = ReplaceLoneSurrogates(text)) {
      // The failed run may have left a partial tree, open containers and an error text, none of
      // which may leak into the second run.
      builder = Builder();
      parsed = SaxParse(*repaired, builder);
    }
  }
  if (!parsed) {
    if (error != nullptr) *error = builder.error().empty() ? "invalid JSON" : builder.error();
    return std::nullopt;
  }
  // result() returns an lvalue reference, so without the move the whole tree would be copied.
  return std::move(builder.result());
}

// Built on std::hash, which promises equal results only within one run of the program, so the hash
// is not fit for storing.
size_t HashJson(const Json& value) {
  return HashValue(value);
}

std::string WriteJson(const Json& value) {
  std::string out;
  WriteValue(value, out);
  return out;
}

}  // namespace tv2bk::lsp
