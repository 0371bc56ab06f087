#pragma once
// A fast-first reader (one that reads the written form in place and falls
// back to the general way) against its general reader over the same bytes:
// on every input both take it, with equal values, to the same position and
// budget, or both refuse it with the same error (kind, offset, message).
//
// The inputs are a document as the writers give it and every form of it
// where a fast path could part from the general reader: each head in a
// longer form, a tag before each item, each text, byte string, array and
// map of indefinite length, texts in two chunks, text keys as byte strings,
// texts that are not UTF-8, map entries in other orders, unknown and
// repeated entries, counts one more or one less than the items, null and
// undefined swapped, the document cut before every byte, and nesting
// budgets and key scratch sizes at the edges the document needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/cbor_reader.hpp"
#include "testing/cbor_test_util.hpp"

namespace kestavo::test {

struct ReadLimits {
  std::uint32_t budget = CborReader::kDefaultNestingBudget;
  std::size_t scratch = CborReader::kDefaultScratchSize;
};

template <class T>
using CborRead = std::function<CborResult<T>(CborReader&)>;

// The reader that tries `take` first (nullopt: declined, nothing consumed)
// and reads with `general` where it declines.
template <class T>
CborRead<T> fast_first(std::function<std::optional<T>(CborReader&)> take, CborRead<T> general) {
  return [take = std::move(take), general = std::move(general)](CborReader& r) -> CborResult<T> {
    if (std::optional<T> taken = take(r)) return std::move(*taken);
    return general(r);
  };
}

// Both readers over `bytes` within `limits`: the same outcome. With
// `general_prefix`, the general reader reads `general_prefix` + `bytes`
// (positions and error offsets compared past it).
template <class T, class Equal = std::equal_to<T>>
void expect_readers_agree(std::string_view bytes, const ReadLimits& limits, const CborRead<T>& fast,
                          const CborRead<T>& general, const std::string& label, Equal equal = {},
                          std::string_view general_prefix = {}) {
  const std::string general_bytes = std::string(general_prefix) + std::string(bytes);
  CborReader f(bytes, limits.budget, limits.scratch);
  CborReader g(general_bytes, limits.budget, limits.scratch);
  const CborResult<T> a = fast(f);
  const CborResult<T> b = general(g);
  const std::string where = label + " [" + bytes_to_hex(bytes) + "] budget " + std::to_string(limits.budget) +
                            " scratch " + std::to_string(limits.scratch);
  ASSERT_EQ(a.ok(), b.ok()) << where << ": " << (a.ok() ? "fast took it, general refused " + b.error().debug()
                                                         : "fast refused " + a.error().debug() + ", general took it");
  if (a.ok()) {
    EXPECT_TRUE(equal(*a, *b)) << where;
    EXPECT_EQ(f.position() + general_prefix.size(), g.position()) << where;
    EXPECT_EQ(f.budget_left(), g.budget_left()) << where;
  } else {
    const CborError& e = a.error();
    const CborError shifted = e.kind() == CborError::Kind::Syntax ? CborError::syntax(e.offset() + general_prefix.size()) : e;
    EXPECT_EQ(e.kind(), b.error().kind()) << where;
    EXPECT_EQ(shifted.debug(), b.error().debug()) << where;
  }
}

// One item of a definite-length document, parsed to be written again with
// one change.
struct CborItem {
  std::vector<std::uint64_t> tags;
  unsigned major = 0;
  std::uint64_t arg = 0;        // integers: the value; texts and byte strings: the size; arrays, maps: the count
  std::string content;          // texts and byte strings: the bytes; major 7: the whole item as read
  std::vector<CborItem> items;  // arrays: the items; maps: key, value, key, value...
  bool map_key = false;         // a key of its map
  // How it is written again.
  int longer_head = 0;          // steps past the shortest head width
  bool indefinite = false;
  bool two_chunks = false;      // with `indefinite`, a text or byte string in two chunks
  std::int64_t count_change = 0;
};

namespace reader_agreement_detail {

inline bool parse_head(std::string_view b, std::size_t& at, unsigned& major, unsigned& info, std::uint64_t& arg) {
  if (at >= b.size()) return false;
  const auto initial = static_cast<unsigned char>(b[at++]);
  major = initial >> 5;
  info = initial & 0x1F;
  arg = info;
  if (info < 24) return true;
  if (info > 27) return false;
  const std::size_t n = std::size_t{1} << (info - 24);
  if (b.size() - at < n) return false;
  arg = 0;
  for (std::size_t i = 0; i < n; ++i) arg = arg << 8 | static_cast<unsigned char>(b[at++]);
  return true;
}

// Definite items only, as the writers give them.
inline bool parse(std::string_view b, std::size_t& at, CborItem& out) {
  for (;;) {
    const std::size_t start = at;
    unsigned major = 0, info = 0;
    std::uint64_t arg = 0;
    if (!parse_head(b, at, major, info, arg)) return false;
    if (major == 6) {
      out.tags.push_back(arg);
      continue;
    }
    out.major = major;
    out.arg = arg;
    switch (major) {
      case 0:
      case 1:
        return true;
      case 2:
      case 3:
        if (arg > b.size() - at) return false;
        out.content = std::string(b.substr(at, arg));
        at += arg;
        return true;
      case 4:
      case 5: {
        const std::uint64_t n = major == 5 ? arg * 2 : arg;
        if (arg > b.size()) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
          CborItem item;
          item.map_key = major == 5 && i % 2 == 0;
          if (!parse(b, at, item)) return false;
          out.items.push_back(std::move(item));
        }
        return true;
      }
      default:
        if (info == 31) return false;
        out.content = std::string(b.substr(start, at - start));
        return true;
    }
  }
}

inline void head(std::string& out, unsigned major, std::uint64_t arg, int longer) {
  int width = arg < 24 ? 0 : arg < 0x100 ? 1 : arg < 0x10000 ? 2 : arg <= 0xFFFFFFFFu ? 3 : 4;
  width = std::min(width + longer, 4);
  if (width == 0) {
    out.push_back(static_cast<char>(major << 5 | arg));
    return;
  }
  const std::size_t n = std::size_t{1} << (width - 1);
  out.push_back(static_cast<char>(major << 5 | (23 + width)));
  for (std::size_t i = n; i-- > 0;) out.push_back(static_cast<char>(arg >> (8 * i) & 0xFF));
}

inline void write(const CborItem& item, std::string& out) {
  for (const std::uint64_t tag : item.tags) head(out, 6, tag, 0);
  switch (item.major) {
    case 0:
    case 1:
      head(out, item.major, item.arg, item.longer_head);
      return;
    case 2:
    case 3:
      if (!item.indefinite) {
        head(out, item.major, item.content.size(), item.longer_head);
        out += item.content;
        return;
      }
      out.push_back(static_cast<char>(item.major << 5 | 31));
      if (item.two_chunks) {
        const std::size_t cut = item.content.size() / 2;
        head(out, item.major, cut, item.longer_head);
        out += item.content.substr(0, cut);
        head(out, item.major, item.content.size() - cut, 0);
        out += item.content.substr(cut);
      } else {
        head(out, item.major, item.content.size(), item.longer_head);
        out += item.content;
      }
      out.push_back('\xFF');
      return;
    case 4:
    case 5: {
      const std::uint64_t count = (item.major == 5 ? item.items.size() / 2 : item.items.size());
      if (item.indefinite) {
        out.push_back(static_cast<char>(item.major << 5 | 31));
      } else {
        head(out, item.major, static_cast<std::uint64_t>(static_cast<std::int64_t>(count) + item.count_change),
             item.longer_head);
      }
      for (const CborItem& child : item.items) write(child, out);
      if (item.indefinite) out.push_back('\xFF');
      return;
    }
    default:
      out += item.content;
      return;
  }
}

// Every item, depth first, the item before its children.
inline void all_items(CborItem& item, std::vector<CborItem*>& out) {
  out.push_back(&item);
  for (CborItem& child : item.items) all_items(child, out);
}

inline std::size_t longest_text(const CborItem& item) {
  std::size_t n = item.major == 3 ? item.content.size() : 0;
  for (const CborItem& child : item.items) n = std::max(n, longest_text(child));
  return n;
}

inline void text_sizes(const CborItem& item, std::set<std::size_t>& out) {
  if (item.major == 3 || (item.major == 2 && item.map_key)) out.insert(item.content.size());
  for (const CborItem& child : item.items) text_sizes(child, out);
}

}  // namespace reader_agreement_detail

// `bytes` (one definite item as the writers give it) in every changed form
// listed at the top, each with a label.
inline std::vector<std::pair<std::string, std::string>> changed_documents(std::string_view bytes) {
  namespace d = reader_agreement_detail;
  std::vector<std::pair<std::string, std::string>> out;
  CborItem root;
  std::size_t at = 0;
  const bool parsed = d::parse(bytes, at, root) && at == bytes.size();
  EXPECT_TRUE(parsed) << "not one definite item: " << bytes_to_hex(bytes);
  if (!parsed) return out;
  {
    std::string again;
    d::write(root, again);
    EXPECT_EQ(bytes_to_hex(again), bytes_to_hex(bytes)) << "not in the writers' form";
  }
  std::vector<CborItem*> items;
  d::all_items(root, items);
  const auto variant = [&](std::string label, std::size_t k, const std::function<bool(CborItem&)>& change) {
    CborItem copy = root;
    std::vector<CborItem*> copied;
    d::all_items(copy, copied);
    if (!change(*copied[k])) return;
    std::string written;
    d::write(copy, written);
    out.emplace_back(std::move(label) + " at item " + std::to_string(k), std::move(written));
  };
  const auto entry = [](std::string key, CborItem value) {
    CborItem k;
    k.major = 3;
    k.arg = key.size();
    k.content = std::move(key);
    k.map_key = true;
    return std::pair<CborItem, CborItem>{std::move(k), std::move(value)};
  };
  for (std::size_t k = 0; k < items.size(); ++k) {
    const CborItem& item = *items[k];
    const bool sized = item.major <= 5;
    const bool string = item.major == 2 || item.major == 3;
    const bool container = item.major == 4 || item.major == 5;
    const std::uint64_t size = string ? item.content.size() : container ? item.items.size() : item.arg;
    if (sized && size <= 0xFFFFFFFFu) {
      variant("longer head", k, [](CborItem& i) { return ++i.longer_head, true; });
    }
    variant("tag before", k, [](CborItem& i) { return i.tags.insert(i.tags.begin(), 6), true; });
    if (string || container) variant("indefinite", k, [](CborItem& i) { return i.indefinite = true, true; });
    if (string && item.content.size() >= 2) {
      variant("two chunks", k, [](CborItem& i) { return i.indefinite = i.two_chunks = true, true; });
    }
    if (item.major == 3 && item.map_key) variant("byte-string key", k, [](CborItem& i) { return i.major = 2, true; });
    if (item.major == 3 && !item.content.empty()) {
      variant("not UTF-8", k, [](CborItem& i) { return i.content[0] = '\xFF', true; });
      variant("not UTF-8 at the end", k, [](CborItem& i) { return i.content.back() = '\xC3', true; });
    }
    if (item.major == 7 && item.content == "\xF6") variant("undefined for null", k, [](CborItem& i) {
      return i.content = "\xF7", true;
    });
    if (item.major == 7 && item.content == "\xF7") variant("null for undefined", k, [](CborItem& i) {
      return i.content = "\xF6", true;
    });
    if (container) {
      variant("count one more", k, [](CborItem& i) { return ++i.count_change, true; });
      if (!item.items.empty()) variant("count one less", k, [](CborItem& i) { return --i.count_change, true; });
    }
    if (item.major == 5) {
      const std::size_t n = item.items.size() / 2;
      const auto swap_entries = [](CborItem& i, std::size_t a, std::size_t b) {
        std::swap(i.items[2 * a], i.items[2 * b]);
        std::swap(i.items[2 * a + 1], i.items[2 * b + 1]);
      };
      if (n >= 2) {
        variant("first two entries swapped", k, [&](CborItem& i) { return swap_entries(i, 0, 1), true; });
        variant("last two entries swapped", k, [&](CborItem& i) { return swap_entries(i, n - 2, n - 1), true; });
        variant("entries reversed", k, [&](CborItem& i) {
          for (std::size_t a = 0, b = n - 1; a < b; ++a, --b) swap_entries(i, a, b);
          return true;
        });
      }
      CborItem nested;
      nested.major = 4;
      nested.arg = 2;
      nested.items.resize(2);
      nested.items[0].major = 7;
      nested.items[0].content = "\xF6";
      nested.items[1].major = 0;
      nested.items[1].arg = 300;
      for (const bool first : {true, false}) {
        variant(first ? "unknown entry first" : "unknown entry last", k, [&](CborItem& i) {
          auto [key, value] = entry("unknown", nested);
          const auto pos = first ? i.items.begin() : i.items.end();
          i.items.insert(pos, {std::move(key), std::move(value)});
          return true;
        });
      }
      if (n >= 1) {
        variant("first entry again at the end", k, [](CborItem& i) {
          CborItem key = i.items[0], value = i.items[1];
          i.items.push_back(std::move(key));
          i.items.push_back(std::move(value));
          return true;
        });
        variant("last entry again at the start", k, [](CborItem& i) {
          CborItem key = i.items[i.items.size() - 2], value = i.items.back();
          i.items.insert(i.items.begin(), {std::move(key), std::move(value)});
          return true;
        });
      }
    }
  }
  for (std::size_t n = 0; n < bytes.size(); ++n) out.emplace_back("cut before byte " + std::to_string(n), bytes.substr(0, n));
  return out;
}

// Nesting budgets and key scratch sizes about what `bytes` needs: below,
// at and past the depth of its nesting, one short of each text's size and
// that size.
inline std::vector<ReadLimits> edge_limits(std::string_view bytes) {
  std::vector<ReadLimits> out = {ReadLimits{}};
  const auto depth = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_nesting(bytes), 1000));
  for (std::uint32_t budget = depth > 2 ? depth - 2 : 0; budget <= depth + 1; ++budget) out.push_back({budget, {}});
  CborItem root;
  std::size_t at = 0;
  if (!reader_agreement_detail::parse(bytes, at, root)) return out;
  std::set<std::size_t> sizes;
  reader_agreement_detail::text_sizes(root, sizes);
  for (const std::size_t n : sizes) {
    if (n >= CborReader::kDefaultScratchSize) continue;
    if (n > 0) out.push_back({CborReader::kDefaultNestingBudget, n - 1});
    out.push_back({CborReader::kDefaultNestingBudget, n});
  }
  return out;
}

// Both readers agree on `bytes`, on every changed form of it and within
// every edge limit.
template <class T, class Equal = std::equal_to<T>>
void expect_readers_agree_on_every_form(std::string_view bytes, const CborRead<T>& fast, const CborRead<T>& general,
                                        Equal equal = {}, std::string_view general_prefix = {}) {
  for (const ReadLimits& limits : edge_limits(bytes)) {
    expect_readers_agree<T>(bytes, limits, fast, general, "as written", equal, general_prefix);
  }
  for (const auto& [label, doc] : changed_documents(bytes)) {
    expect_readers_agree<T>(doc, ReadLimits{}, fast, general, label, equal, general_prefix);
  }
}

// For a reader whose fast path has no general reader of its own: the
// reader against itself over the same item behind a tag, which sends it past
// its fast path (that takes only the writers' form) to the general way,
// which passes tags over.
inline constexpr std::string_view kTagBefore = "\xC6";

template <class T, class Equal = std::equal_to<T>>
void expect_agrees_behind_a_tag_on_every_form(std::string_view bytes, const CborRead<T>& read, Equal equal = {}) {
  expect_readers_agree_on_every_form<T>(bytes, read, read, equal, kTagBefore);
}

}  // namespace kestavo::test
