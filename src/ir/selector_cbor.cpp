#include "ir/selector_cbor.hpp"

namespace kestavo {

namespace {
void write_bound(CborWriter& w, std::optional<std::int64_t> v) {
  if (v) {
    w.int64(*v);
  } else {
    w.null();
  }
}
}  // namespace

void write_selector(CborWriter& w, const IndexItem& item) {
  if (item.is_integer()) {
    w.map(2);
    w.text("kind");
    w.text("integer");
    w.text("value");
    w.int64(item.value());
    return;
  }
  w.map(4);
  w.text("kind");
  w.text("slice");
  w.text("start");
  write_bound(w, item.start());
  w.text("stop");
  write_bound(w, item.stop());
  w.text("step");
  write_bound(w, item.step());
}

void write_selectors(CborWriter& w, std::span<const IndexItem> items) {
  w.array(items.size());
  for (const IndexItem& item : items) write_selector(w, item);
}

}  // namespace kestavo
