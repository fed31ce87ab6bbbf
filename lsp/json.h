// SPDX-License-Identifier: MIT
// JSON values for the language server's messages. Fields are read only through accessors that
// check the type and give nothing (nullptr, std::nullopt) for a missing field or one of another
// type, so a message of the wrong shape becomes an error reply, never a crash. Parsing and
// writing live in json.cc alone; text written out has invalid UTF-8 replaced by U+FFFD.
#ifndef TV2BK_LSP_JSON_H_
#define TV2BK_LSP_JSON_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tv2bk::lsp {

class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;  // null
  // Implicit on purpose: a value is written where its JSON goes, Set("line", 3).
  // cppcheck-suppress noExplicitConstructor
  Json(std::nullptr_t) {}
  // cppcheck-suppress noExplicitConstructor
  Json(bool value) : value_(value) {}
  // cppcheck-suppress noExplicitConstructor
  Json(int value) : value_(static_cast<int64_t>(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Json(int64_t value) : value_(value) {}
  // cppcheck-suppress noExplicitConstructor
  Json(uint32_t value) : value_(static_cast<int64_t>(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Json(uint64_t value) : value_(static_cast<int64_t>(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Json(double value) : value_(value) {}
  // cppcheck-suppress noExplicitConstructor
  Json(std::string value) : value_(std::move(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Json(std::string_view value) : value_(std::string(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Json(const char* value) : value_(std::string(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Json(Array value) : value_(std::move(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Json(Object value) : value_(std::move(value)) {}
  static Json MakeObject() { return Json(Object{}); }
  static Json MakeArray() { return Json(Array{}); }

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
  bool IsObject() const { return std::holds_alternative<Object>(value_); }
  bool IsArray() const { return std::holds_alternative<Array>(value_); }

  // The field `key` of an object; nullptr when this is no object or has no such field.
  const Json* Get(std::string_view key) const;
  std::optional<bool> Bool() const;
  // Integral numbers only (a number with a fraction is not an integer).
  std::optional<int64_t> Int() const;
  std::optional<std::string_view> String() const;
  const Array* Items() const;
  const Object* Members() const;

  // Shorthands for Get(key)->Bool() and so on; nothing when the field is missing.
  std::optional<bool> BoolAt(std::string_view key) const;
  std::optional<int64_t> IntAt(std::string_view key) const;
  std::optional<std::string_view> StringAt(std::string_view key) const;
  const Array* ItemsAt(std::string_view key) const;
  // Follows a path of object keys: At({"a", "b"}) is Get("a")->Get("b").
  const Json* At(std::initializer_list<std::string_view> path) const;

  // Building: Set makes a null into an object and adds or replaces the field; Push makes a null
  // into an array and appends.
  Json& Set(std::string_view key, Json value);
  Json& Push(Json value);

  bool operator==(const Json& other) const { return value_ == other.value_; }

 private:
  friend struct JsonAccess;
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, Array, Object> value_;
};

// Nesting deeper than this is refused, so that no input can exhaust the stack.
inline constexpr int kMaxJsonDepth = 256;

// Parses one JSON text; on failure gives nothing and says why in `error`.
std::optional<Json> ParseJson(std::string_view text, std::string* error);
// Compact JSON text, strings with invalid UTF-8 replaced.
std::string WriteJson(const Json& value);
// A hash of the value, equal for equal values: telling a change without writing the text.
size_t HashJson(const Json& value);

}  // namespace tv2bk::lsp

#endif  // TV2BK_LSP_JSON_H_
