#pragma once
// The one CBOR reader of generic trees, without recursion. Arrays and maps
// of either length form take one level of the nesting budget each; their
// children gather on the builder's shared stacks, which a declared count
// grows only within the reader's reservations (reserve_more). What else a
// tree accepts is its rules':
//   static CborResult<void> read_leaf(CborReader&, const CborHead&, Tree& out);
//     any head but an array or map;
//   static CborResult<void> read_key(CborReader&, std::string& out);
//     trees whose keys are texts: the key of the next entry.
// Rules that name a `Place` type are told where each item stands in the
// form its reader will take it as, and may refuse an item from its head:
//   Place element(const Place& array, std::uint64_t index) const;
//   Place value(const Place& map, const Tree& key) const;     (keys: Place{})
//   void settle(Place& container, std::uint64_t index, const Tree* key, const Tree& item) const;
//     an element (index) or entry (key) just read, which may say more of
//     its container (a tag naming a variant);
//   bool refuses(const CborHead&, const Place&) const;
//   static void stand_in(const CborHead&, Tree& out);
//     an empty item of the head's type, standing in for a refused one.
// A refused item is not read: its stand-in ends the tree, every open
// container closing as it stands, and *cut is set. What its reader then
// says of that tree is what it would have said of the whole, as far as
// the refused item.

#include <type_traits>

#include "codec/cbor_containers.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/tree_builder.hpp"

namespace kestavo {

namespace cbor_tree_detail {
struct Anywhere {};
template <class Rules>
struct PlaceOf {
  using type = Anywhere;
};
template <class Rules>
  requires requires { typename Rules::Place; }
struct PlaceOf<Rules> {
  using type = typename Rules::Place;
};
}  // namespace cbor_tree_detail

template <class Tree, class Rules>
CborResult<Tree> read_cbor_tree(CborReader& r, const CborHead& first, const Rules& rules = {},
                                typename cbor_tree_detail::PlaceOf<Rules>::type root = {}, bool* cut = nullptr) {
  using Type = CborHead::Type;
  using Place = typename cbor_tree_detail::PlaceOf<Rules>::type;
  constexpr bool kPlaced = !std::is_same_v<Place, cbor_tree_detail::Anywhere>;
  struct Cursor {
    std::uint64_t remaining = 0;  // items of an array, entries of a map
    bool indefinite = false;
    [[no_unique_address]] Place place{};
    std::uint64_t index = 0;  // arrays: the next element's
  };
  using Builder = TreeBuilder<Tree, Cursor>;
  Builder b;
  // Built in place and returned as is (moving a finished value into a new
  // result draws a false uninitialised-use warning from g++ 12).
  CborResult<Tree> result{Tree()};
  if constexpr (kPlaced) {
    if (rules.refuses(first, root)) {
      Rules::stand_in(first, *result);
      if (cut) *cut = true;
      return result;
    }
  }
  if (first.type != Type::Array && first.type != Type::Map) {
    // A leaf is read in place.
    KS_TRY_VOID(Rules::read_leaf(r, first, *result));
    return result;
  }
  Tree done;
  CborHead h = first;
  Place place = root;
  for (;;) {
    bool have = false;
    if constexpr (kPlaced) {
      if (rules.refuses(h, place)) {
        // Nothing more is read: the open containers close as they stand.
        Rules::stand_in(h, done);
        while (!b.place(std::move(done), *result)) {
          b.close(done);
          r.leave();
        }
        if (cut) *cut = true;
        return result;
      }
    }
    if (h.type == Type::Array) {
      KS_TRY_VOID(r.enter());
      b.open_array(Cursor{h.arg, h.indefinite, place});
    } else if (h.type == Type::Map) {
      KS_TRY_VOID(r.enter());
      b.open_map(Cursor{h.arg, h.indefinite, place});
    } else {
      KS_TRY_VOID(Rules::read_leaf(r, h, done));
      have = true;
    }
    // Attach finished values to their parents, closing containers that end.
    for (;;) {
      if (have) {
        if constexpr (kPlaced) {
          if (!b.empty()) {
            auto& open = b.top();
            if (!open.map) {
              rules.settle(open.at.place, open.at.index - 1, nullptr, done);
            } else if (open.has_key) {
              rules.settle(open.at.place, 0, &open.key, done);
            }
          }
        }
        if (b.place(std::move(done), *result)) return result;
        have = false;
      }
      auto& top = b.top();
      if (!(top.map && top.has_key)) {
        bool closed = false;
        if (top.at.indefinite) {
          CborHead p;
          if (const auto f = r.peek_raw(p); f != CborReader::Fault::None) return fail(r.fault_error(f));
          if (p.type == Type::Break) {
            r.next_raw(p);
            closed = true;
          }
        } else if (top.at.remaining == 0) {
          closed = true;
        } else {
          // A declared count is trusted only as far as the reader's
          // reservations allow; past that the stack grows on its own.
          b.make_room([&](std::size_t size, std::size_t element_size) {
            return reserve_more(r, top.at.remaining, size, element_size);
          });
          --top.at.remaining;
        }
        if (closed) {
          b.close(done);
          r.leave();
          have = true;
          continue;
        }
        if constexpr (!Builder::kKeysAreItems) {
          if (top.map) {
            std::string key;
            KS_TRY_VOID(Rules::read_key(r, key));
            b.set_key(std::move(key));
          }
        }
      }
      if constexpr (kPlaced) {
        if (!top.map) {
          place = rules.element(top.at.place, top.at.index++);
        } else if (!top.has_key) {
          place = Place{};
        } else {
          place = rules.value(top.at.place, top.key);
        }
      }
      if (const auto f = r.next_raw(h); f != CborReader::Fault::None) return fail(r.fault_error(f));
      break;
    }
  }
}

}  // namespace kestavo
