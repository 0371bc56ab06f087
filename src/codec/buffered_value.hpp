#pragma once
// A generic tree in which the readers of tagged records hold a node's entries
// until its tag is known. Map keys may be any value; entries keep input order.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "codec/value_tree.hpp"

namespace kestavo {

// Where the tree came from: a few refusals describe a null differently.
enum class BufferOrigin : std::uint8_t { Json, Cbor };

class BufferedValue {
 public:
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  struct Bytes {
    std::string data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  using Array = std::vector<BufferedValue>;
  using Map = std::vector<std::pair<BufferedValue, BufferedValue>>;
  // NegInt: negative values only.
  using Storage = std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Bytes, Array, Map>;

  BufferedValue() = default;
  explicit BufferedValue(Storage s) : v_(std::move(s)) {}

  // Deep values are copied without recursion.
  BufferedValue(const BufferedValue& other) {
    if (value_tree::holds_nonempty_container(other)) {
      value_tree::copy(*this, other);
    } else {
      v_ = other.v_;
    }
  }
  BufferedValue(BufferedValue&&) noexcept = default;
  BufferedValue& operator=(const BufferedValue& other) {
    if (this != &other) *this = BufferedValue(other);
    return *this;
  }
  BufferedValue& operator=(BufferedValue&&) noexcept = default;
  // Deep trees are torn down without recursion.
  ~BufferedValue() {
    if (value_tree::holds_nonempty_container(*this)) value_tree::release(*this);
  }

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(v_); }
  template <class T>
  const T& as() const { return std::get<T>(v_); }
  template <class T>
  T& as() { return std::get<T>(v_); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&v_); }
  template <class T>
  T* get_if() { return std::get_if<T>(&v_); }

  bool is_null() const { return is<Null>(); }

  friend bool operator==(const BufferedValue& a, const BufferedValue& b) { return value_tree::equal(a, b); }

 private:
  Storage v_;
};

}  // namespace kestavo
