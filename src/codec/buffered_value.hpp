#pragma once
// A generic tree in which the readers of tagged records hold a node's entries
// until its tag is known. Map keys may be any value; entries keep input order.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(v_); }
  template <class T>
  const T& as() const { return std::get<T>(v_); }
  template <class T>
  T& as() { return std::get<T>(v_); }

  friend bool operator==(const BufferedValue&, const BufferedValue&) = default;

 private:
  Storage v_;
};

}  // namespace kestavo
