#pragma once
// A document as the writers produce it (definite lengths, shortest heads)
// held as a tree of items, and every document that differs from it by one
// change at one item: the forms a general reader accepts and a fast path of
// the written form may not (wider heads, tags, indefinite lengths, chunked
// or non-UTF-8 texts, byte-string keys, null for undefined), and maps and
// arrays that are not what the writer gives (entries reordered, unknown or
// repeated keys, counts off by one). Independent of the readers under test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestavo::test {

struct FormItem {
  unsigned major = 0;
  std::uint64_t arg = 0;  // the head's argument (for major 7, the simple value or the float's bits)
  unsigned width = 0;     // bytes of the argument after the initial byte: 0, 1, 2, 4 or 8
  bool indefinite = false;
  std::string content;          // of a byte or text string
  std::vector<FormItem> items;  // of an array, of a map (key, value, ...), of a tag (its item)
};

inline FormItem parse_form(std::string_view doc, std::size_t& at) {
  FormItem item;
  const auto initial = static_cast<unsigned char>(doc.at(at++));
  item.major = initial >> 5;
  const unsigned info = initial & 0x1F;
  if (info < 24) {
    item.arg = info;
  } else {
    item.width = 1u << (info - 24);
    for (unsigned i = 0; i < item.width; ++i) item.arg = (item.arg << 8) | static_cast<unsigned char>(doc.at(at++));
  }
  switch (item.major) {
    case 2:
    case 3:
      item.content = std::string(doc.substr(at, item.arg));
      at += item.arg;
      break;
    case 4:
      for (std::uint64_t i = 0; i < item.arg; ++i) item.items.push_back(parse_form(doc, at));
      break;
    case 5:
      for (std::uint64_t i = 0; i < 2 * item.arg; ++i) item.items.push_back(parse_form(doc, at));
      break;
    case 6:
      item.items.push_back(parse_form(doc, at));
      break;
    default:
      break;
  }
  return item;
}

inline FormItem parse_form(std::string_view doc) {
  std::size_t at = 0;
  return parse_form(doc, at);
}

inline void put_head(std::string& out, unsigned major, std::uint64_t arg, unsigned width) {
  if (width == 0) {
    out += static_cast<char>((major << 5) | arg);
    return;
  }
  const unsigned info = width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27;
  out += static_cast<char>((major << 5) | info);
  for (unsigned i = width; i-- > 0;) out += static_cast<char>((arg >> (8 * i)) & 0xFF);
}

inline void write_form(const FormItem& item, std::string& out) {
  if (item.indefinite) {
    out += static_cast<char>((item.major << 5) | 31);
    if (item.major == 2 || item.major == 3) {
      // Two chunks.
      const std::size_t half = item.content.size() / 2;
      for (const std::string& chunk : {item.content.substr(0, half), item.content.substr(half)}) {
        put_head(out, item.major, chunk.size(), chunk.size() < 24 ? 0 : chunk.size() < 256 ? 1 : 2);
        out += chunk;
      }
    } else {
      for (const FormItem& child : item.items) write_form(child, out);
    }
    out += '\xFF';
    return;
  }
  put_head(out, item.major, item.arg, item.width);
  if (item.major == 2 || item.major == 3) out += item.content;
  for (const FormItem& child : item.items) write_form(child, out);
}

inline std::string write_form(const FormItem& item) {
  std::string out;
  write_form(item, out);
  return out;
}

// Levels of nesting the document's arrays and maps hold.
inline std::size_t form_depth(const FormItem& item) {
  std::size_t deepest = 0;
  for (const FormItem& child : item.items) deepest = std::max(deepest, form_depth(child));
  return deepest + (item.major == 4 || item.major == 5 ? 1 : 0);
}

// The items in document order (pre-order).
inline void collect_forms(FormItem& item, std::vector<FormItem*>& out) {
  out.push_back(&item);
  for (FormItem& child : item.items) collect_forms(child, out);
}

inline unsigned wider(unsigned width) { return width == 0 ? 1 : width * 2; }

// Every document `doc` becomes with one change at one item, labelled.
inline std::vector<std::pair<std::string, std::string>> changed_forms(std::string_view doc) {
  std::vector<std::pair<std::string, std::string>> out;
  const FormItem root = parse_form(doc);
  std::vector<FormItem*> count;
  FormItem probe = root;
  collect_forms(probe, count);
  for (std::size_t i = 0; i < count.size(); ++i) {
    const auto change = [&](const std::string& label, auto&& edit) {
      FormItem copy = root;
      std::vector<FormItem*> items;
      collect_forms(copy, items);
      if (edit(*items[i])) out.emplace_back(label + " at item " + std::to_string(i), write_form(copy));
    };
    change("wider head", [](FormItem& it) {
      if (it.major > 5 || it.width == 8) return false;
      it.width = wider(it.width);
      return true;
    });
    change("tag before", [](FormItem& it) {
      FormItem inner = it;
      it = FormItem{};
      it.major = 6;
      it.arg = 6;
      it.items.push_back(std::move(inner));
      return true;
    });
    change("indefinite", [](FormItem& it) {
      if (it.major < 2 || it.major > 5) return false;
      it.indefinite = true;
      return true;
    });
    change("not UTF-8", [](FormItem& it) {
      if (it.major != 3) return false;
      if (it.content.empty()) {
        it.content = "\xFF";
        it.arg = 1;
      } else {
        it.content[it.content.size() / 2] = '\xFF';
      }
      return true;
    });
    change("bytes for text", [](FormItem& it) {
      if (it.major != 3) return false;
      it.major = 2;
      return true;
    });
    change("undefined for null", [](FormItem& it) {
      if (it.major != 7 || it.width != 0 || (it.arg != 22 && it.arg != 23)) return false;
      it.arg = it.arg == 22 ? 23 : 22;
      return true;
    });
    change("count up", [](FormItem& it) {
      if (it.major != 4 && it.major != 5) return false;
      it.arg += 1;
      it.width = std::max(it.width, it.arg < 24 ? 0u : 1u);
      return true;
    });
    change("count down", [](FormItem& it) {
      if ((it.major != 4 && it.major != 5) || it.arg == 0) return false;
      it.arg -= 1;
      return true;
    });
    change("entries reversed", [](FormItem& it) {
      if (it.major != 5 || it.arg < 2) return false;
      std::vector<FormItem> items;
      for (std::size_t e = it.arg; e-- > 0;) {
        items.push_back(it.items[2 * e]);
        items.push_back(it.items[2 * e + 1]);
      }
      it.items = std::move(items);
      return true;
    });
    change("unknown key first", [](FormItem& it) {
      if (it.major != 5) return false;
      FormItem key;
      key.major = 3;
      key.arg = 2;
      key.content = "zz";
      FormItem value;  // 0
      it.items.insert(it.items.begin(), {key, value});
      it.arg += 1;
      return true;
    });
    change("key repeated", [](FormItem& it) {
      if (it.major != 5 || it.arg == 0) return false;
      it.items.push_back(it.items[0]);
      it.items.push_back(it.items[1]);
      it.arg += 1;
      return true;
    });
  }
  return out;
}

}  // namespace kestavo::test
