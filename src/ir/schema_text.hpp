#pragma once
// A description's schema text. Nearly every description carries the one
// written into new descriptions, so that text is not held per description:
// only a read text that differs from it is kept, on the heap.

#include <string>
#include <string_view>
#include <utility>

#include "support/boxed.hpp"

namespace kestavo {

// The schema identifier written into every new description.
inline constexpr std::string_view kSystemIrSchema = "kestavo.system-ir";

class SchemaText {
 public:
  SchemaText() noexcept = default;  // kSystemIrSchema
  SchemaText(std::string_view text) { assign(text); }
  SchemaText(const char* text) { assign(std::string_view(text)); }
  SchemaText(std::string&& text) { assign(std::move(text)); }

  SchemaText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  SchemaText& operator=(const char* text) { return *this = std::string_view(text); }
  SchemaText& operator=(std::string&& text) {
    assign(std::move(text));
    return *this;
  }

  std::string_view view() const noexcept { return own_ ? std::string_view(*own_) : kSystemIrSchema; }
  operator std::string_view() const noexcept { return view(); }
  // Whether the text is held apart (differs from kSystemIrSchema).
  bool held() const noexcept { return own_.has_value(); }

  void swap(SchemaText& other) noexcept { std::swap(own_, other.own_); }

  friend bool operator==(const SchemaText& a, const SchemaText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SchemaText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SchemaText& a, const char* b) noexcept { return a.view() == std::string_view(b); }

 private:
  void assign(std::string_view text) {
    if (text == kSystemIrSchema) {
      own_.reset();
    } else {
      own_ = std::string(text);
    }
  }
  void assign(std::string&& text) {
    if (text == kSystemIrSchema) {
      own_.reset();
    } else {
      own_ = std::move(text);
    }
  }

  Boxed<std::string> own_{};
};

}  // namespace kestavo
