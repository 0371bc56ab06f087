#include "ir/refs.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ir/expr_walk.hpp"

namespace kestavo {

namespace {

// The shared records one walk has met. Kept per thread from walk to walk,
// so that once a thread has walked an expression as large, a walk allocates
// nothing. The first few are searched in place; past them, a linear-probing
// table over the front of a buffer, as long as this walk needs, so that a
// small walk after a large one stays on a few cache lines.
class SeenRecords {
 public:
  // Whether `record` was not met before in this walk.
  bool insert(const void* record) {
    if (bits_ == 0) {
      if (std::find(met_.begin(), met_.end(), record) != met_.end()) return false;
      met_.push_back(record);
      if (met_.size() > kScanned) spread(kFirstBits);
      return true;
    }
    const std::size_t mask = (std::size_t{1} << bits_) - 1;
    std::size_t slot = slot_of(record);
    for (; slots_[slot]; slot = (slot + 1) & mask) {
      if (slots_[slot] == record) return false;
    }
    slots_[slot] = record;
    met_.push_back(record);
    if (met_.size() * 2 > mask + 1) spread(bits_ + 1);
    return true;
  }

  // Ready for the next walk. What a very large walk made it allocate is not
  // kept.
  void clear() {
    if (bits_ != 0) std::fill_n(slots_.begin(), std::size_t{1} << bits_, nullptr);
    bits_ = 0;
    met_.clear();
    if (slots_.size() > kKeptSlots) std::vector<const void*>().swap(slots_);
    if (met_.capacity() > kKeptSlots / 2) std::vector<const void*>().swap(met_);
  }

 private:
  static constexpr std::size_t kScanned = 8;
  static constexpr unsigned kFirstBits = 6;
  static constexpr std::size_t kKeptSlots = std::size_t{1} << 13;

  // Fibonacci hashing: the top bits of the product.
  std::size_t slot_of(const void* record) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(record) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - bits_));
  }

  // Every record met, placed in a table of 2^bits slots. Slots past the
  // table in use are always empty.
  void spread(unsigned bits) {
    const std::size_t size = std::size_t{1} << bits;
    // Grown before bits_ changes, so that a failed allocation leaves the
    // table as it was for clear().
    if (slots_.size() < size) {
      slots_.assign(size, nullptr);
    } else if (bits_ != 0) {
      std::fill_n(slots_.begin(), std::size_t{1} << bits_, nullptr);
    }
    bits_ = bits;
    for (const void* record : met_) {
      std::size_t slot = slot_of(record);
      while (slots_[slot]) slot = (slot + 1) & (size - 1);
      slots_[slot] = record;
    }
  }

  std::vector<const void*> met_;    // in meeting order
  std::vector<const void*> slots_;  // null when empty
  unsigned bits_ = 0;               // 0 while met_ alone is searched
};

// This thread's records, taken at the first shared record a walk meets
// (most walks meet none) and emptied again when the walk ends, however it
// ends. Walks here never nest: the hooks only append to the caller's lists.
class SeenScope {
 public:
  SeenScope() = default;
  ~SeenScope() {
    if (seen_) seen_->clear();
  }
  SeenScope(const SeenScope&) = delete;
  SeenScope& operator=(const SeenScope&) = delete;

  // Whether the shared `record` was not met before in this walk.
  bool insert(const void* record) {
    if (!seen_) seen_ = &records();
    return seen_->insert(record);
  }

 private:
  static SeenRecords& records() {
    thread_local SeenRecords records;
    return records;
  }
  SeenRecords* seen_ = nullptr;
};

// `bare_output` hears of each output reference that carries no expression of
// its own (followed, it contributes no path). The flag never changes during
// one walk, so a subtree seen once has nothing more to give: the walk meets
// every occurrence and passes over the shared ones it has met, with the
// thread's records in place of a set of its own.
template <class Found, class BareOutput>
void walk_signal_refs(const ExprNode& node, bool follow_outputs, Found&& found, BareOutput&& bare_output) {
  SeenScope seen;
  walk_expr<ExprRepeats::Every>(node, [&](const ExprNode& n) {
    if (n.is_shared() && !seen.insert(n.identity())) return ExprVisit::skip();
    if (!n.is_signal()) return ExprVisit::descend();
    const ExprNode::SignalView s = n.as_signal();
    const bool computed = is_computed(s.signal_kind);
    if (!computed && !(follow_outputs && s.signal_kind == SignalKind::Output)) {
      found(s.path);
      return ExprVisit::skip();
    }
    if (!s.expr && !computed) bare_output(s.path);
    return ExprVisit::descend();
  });
}

void ignore(std::string_view) {}

void sort_unique(std::vector<std::string_view>& paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace

std::vector<std::string_view> signal_ref_path_views(const ExprNode& node, bool follow_outputs) {
  std::vector<std::string_view> paths;
  signal_ref_path_views(node, follow_outputs, paths);
  return paths;
}

void signal_ref_path_views(const ExprNode& node, bool follow_outputs, std::vector<std::string_view>& paths) {
  paths.clear();
  walk_signal_refs(node, follow_outputs, [&paths](std::string_view path) { paths.push_back(path); }, ignore);
  sort_unique(paths);
}

OutputExprReads output_expr_reads(const ExprNode& node) {
  OutputExprReads reads;
  output_expr_reads(node, reads);
  return reads;
}

void output_expr_reads(const ExprNode& node, OutputExprReads& reads) {
  reads.paths.clear();
  reads.bare_outputs.clear();
  walk_signal_refs(
      node, /*follow_outputs=*/true, [&reads](std::string_view path) { reads.paths.push_back(path); },
      [&reads](std::string_view path) { reads.bare_outputs.push_back(path); });
  sort_unique(reads.paths);
  sort_unique(reads.bare_outputs);
}

}  // namespace kestavo
