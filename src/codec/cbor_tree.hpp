#pragma once
// The one CBOR reader of generic trees, without recursion. Arrays and maps
// of either length form take one level of the nesting budget each; their
// children gather on the builder's shared stacks, so a declared count
// reserves nothing. What else a tree accepts is its rules':
//   static CborResult<void> read_leaf(CborReader&, const CborHead&, Tree& out);
//     any head but an array or map;
//   static CborResult<void> read_key(CborReader&, std::string& out);
//     trees whose keys are texts: the key of the next entry.

#include "codec/cbor_reader.hpp"
#include "codec/tree_builder.hpp"

namespace kestavo {

template <class Tree, class Rules>
CborResult<Tree> read_cbor_tree(CborReader& r, const CborHead& first) {
  using Type = CborHead::Type;
  struct Cursor {
    std::uint64_t remaining = 0;  // items of an array, entries of a map
    bool indefinite = false;
  };
  using Builder = TreeBuilder<Tree, Cursor>;
  Builder b;
  // Built in place and returned as is (moving a finished value into a new
  // result draws a false uninitialised-use warning from g++ 12).
  CborResult<Tree> result{Tree()};
  if (first.type != Type::Array && first.type != Type::Map) {
    // A leaf is read in place.
    KS_TRY_VOID(Rules::read_leaf(r, first, *result));
    return result;
  }
  Tree done;
  CborHead h = first;
  for (;;) {
    bool have = false;
    if (h.type == Type::Array) {
      KS_TRY_VOID(r.enter());
      b.open_array(Cursor{h.arg, h.indefinite});
    } else if (h.type == Type::Map) {
      KS_TRY_VOID(r.enter());
      b.open_map(Cursor{h.arg, h.indefinite});
    } else {
      KS_TRY_VOID(Rules::read_leaf(r, h, done));
      have = true;
    }
    // Attach finished values to their parents, closing containers that end.
    for (;;) {
      if (have) {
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
      if (const auto f = r.next_raw(h); f != CborReader::Fault::None) return fail(r.fault_error(f));
      break;
    }
  }
}

}  // namespace kestavo
