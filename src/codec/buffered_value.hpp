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

  BufferedValue(const BufferedValue&) = default;
  BufferedValue(BufferedValue&&) noexcept = default;
  BufferedValue& operator=(const BufferedValue&) = default;
  BufferedValue& operator=(BufferedValue&&) noexcept = default;
  // Deep trees are torn down without recursion.
  ~BufferedValue() {
    if (has_nested_container()) teardown();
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

  friend bool operator==(const BufferedValue&, const BufferedValue&) = default;

 private:
  bool has_nested_container() const;
  void teardown() noexcept;
  // Moves the direct children into `out`, leaving this value's containers empty.
  void take_children(std::vector<BufferedValue>& out);

  Storage v_;
};

inline bool BufferedValue::has_nested_container() const {
  auto nonempty = [](const BufferedValue& c) {
    if (const auto* a = std::get_if<Array>(&c.v_)) return !a->empty();
    if (const auto* m = std::get_if<Map>(&c.v_)) return !m->empty();
    return false;
  };
  if (const auto* a = std::get_if<Array>(&v_)) {
    for (const auto& e : *a) if (nonempty(e)) return true;
  } else if (const auto* m = std::get_if<Map>(&v_)) {
    for (const auto& [k, v] : *m) if (nonempty(k) || nonempty(v)) return true;
  }
  return false;
}

inline void BufferedValue::take_children(std::vector<BufferedValue>& out) {
  if (auto* a = std::get_if<Array>(&v_)) {
    for (auto& e : *a) out.push_back(std::move(e));
    a->clear();
  } else if (auto* m = std::get_if<Map>(&v_)) {
    for (auto& [k, v] : *m) {
      out.push_back(std::move(k));
      out.push_back(std::move(v));
    }
    m->clear();
  }
}

inline void BufferedValue::teardown() noexcept {
  std::vector<BufferedValue> pending;
  take_children(pending);
  while (!pending.empty()) {
    BufferedValue next = std::move(pending.back());
    pending.pop_back();
    next.take_children(pending);
  }
}

}  // namespace kestavo
