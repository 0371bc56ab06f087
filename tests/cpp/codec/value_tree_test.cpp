/*
 * Tests equality, copying and destruction of the two value trees, JsonValue and BufferedValue.
 * Each table case is compared in both directions so that an asymmetric operator== shows. The deep
 * builders nest values past recursion depth, and work on them runs inside
 * test::run_on_iterative_stack, where an operation that recursed per level would run out of stack.
 */
#include "codec/value_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codec/buffered_value.hpp"
#include "codec/json_value.hpp"
#include "testing/small_stack.hpp"

namespace kestavo {
namespace {

using BV = BufferedValue;
using JV = JsonValue;

// Text and byte strings are distinct storage kinds, so bstr("a") and bbytes("a") compare unequal.
BV bstr(const char* s) { return BV(BV::Storage(std::string(s))); }
BV bbytes(const char* s) { return BV(BV::Storage(BV::Bytes{s})); }
BV bu(std::uint64_t v) { return BV(BV::Storage(v)); }
BV bf(double v) { return BV(BV::Storage(v)); }
BV barr(std::initializer_list<BV> items) { return BV(BV::Storage(BV::Array(items))); }
BV bmap(std::initializer_list<std::pair<BV, BV>> entries) { return BV(BV::Storage(BV::Map(entries))); }

JV jarr(std::initializer_list<JV> items) { return JV(JV::Array(items)); }
JV jobj(std::initializer_list<JV::Object::value_type> entries) { return JV(JV::Object(entries)); }

TEST(ValueTree, JsonValueEquality) {
  struct Case {
    JV a, b;
    bool equal;
  };
  const Case cases[] = {
      {JV(), JV(), true},
      {JV(std::uint64_t{1}), JV(1.0), false},
      {JV(-1), JV(-1.0), false},
      {JV(-1), JV(-1), true},
      {JV(0.0), JV(-0.0), true},
      {JV(NAN), JV(NAN), false},
      {JV("a"), JV("a"), true},
      {JV("a"), JV("b"), false},
      {JV(true), JV(false), false},
      {jarr({JV(1), JV("x")}), jarr({JV(1), JV("x")}), true},
      {jarr({JV(1), JV("x")}), jarr({JV("x"), JV(1)}), false},
      {jarr({JV(1)}), jarr({JV(1), JV(1)}), false},
      {jarr({}), jobj({}), false},
      {jobj({{"a", JV(1)}, {"b", jarr({})}}), jobj({{"b", jarr({})}, {"a", JV(1)}}), true},
      {jobj({{"a", JV(1)}}), jobj({{"b", JV(1)}}), false},
      {jobj({{"a", JV(1)}}), jobj({{"a", JV(2)}}), false},
      {jobj({{"a", jarr({jobj({{"c", JV()}})})}}), jobj({{"a", jarr({jobj({{"c", JV(false)}})})}}), false},
  };
  for (const auto& c : cases) {
    // &c - cases is the failing case's index, streamed into the failure message.
    EXPECT_EQ(c.a == c.b, c.equal) << &c - cases;
    EXPECT_EQ(c.b == c.a, c.equal) << &c - cases;
  }
}

TEST(ValueTree, BufferedValueEquality) {
  struct Case {
    BV a, b;
    bool equal;
  };
  const Case cases[] = {
      {bstr("a"), bbytes("a"), false},
      {bbytes("a"), bbytes("a"), true},
      {bu(1), bf(1.0), false},
      {bmap({{bu(1), bstr("x")}}), bmap({{bu(1), bstr("x")}}), true},
      // Keys are compared, and entries keep their order.
      {bmap({{bu(1), bstr("x")}}), bmap({{bu(2), bstr("x")}}), false},
      {bmap({{bu(1), bu(2)}, {bu(3), bu(4)}}), bmap({{bu(3), bu(4)}, {bu(1), bu(2)}}), false},
      {bmap({{barr({bu(1)}), bu(2)}}), bmap({{barr({bu(1)}), bu(2)}}), true},
      {bmap({{barr({bu(1)}), bu(2)}}), bmap({{barr({bu(7)}), bu(2)}}), false},
      {barr({bmap({})}), barr({barr({})}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << &c - cases;
    EXPECT_EQ(c.b == c.a, c.equal) << &c - cases;
  }
}

// Values nested far deeper than any stack could recurse through.
JV deep_json(std::size_t depth, JV leaf) {
  JV v = std::move(leaf);
  for (std::size_t k = 0; k < depth; ++k) {
    // Alternating array and object levels so that both container kinds are nested throughout.
    if (k % 2 == 0) {
      JV::Array a;
      a.push_back(std::move(v));
      v = JV(std::move(a));
    } else {
      JV::Object o;
      o.emplace("k", std::move(v));
      v = JV(std::move(o));
    }
  }
  return v;
}

BV deep_buffered(std::size_t depth, BV leaf) {
  BV v = std::move(leaf);
  for (std::size_t k = 0; k < depth; ++k) {
    if (k % 2 == 0) {
      BV::Array a;
      a.push_back(std::move(v));
      v = BV(BV::Storage(std::move(a)));
    } else {
      BV::Map m;
      // Each level's key is itself an array holding k, so the comparison also walks container
      // keys.
      m.emplace_back(barr({bu(k)}), std::move(v));
      v = BV(BV::Storage(std::move(m)));
    }
  }
  return v;
}

TEST(ValueTree, DeepValuesCompareAndTearDownOnASmallStack) {
  // The values are built, compared and destroyed inside the lambda, so their teardown also runs on
  // the small stack.
  test::run_on_iterative_stack([] {
    const JV a = deep_json(test::kPastRecursionDepth, JV(1));
    const JV b = deep_json(test::kPastRecursionDepth, JV(1));
    // c differs from a only at the leaf, so telling them apart needs the whole depth.
    const JV c = deep_json(test::kPastRecursionDepth, JV(2));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    const BV x = deep_buffered(test::kPastRecursionDepth, bu(1));
    const BV y = deep_buffered(test::kPastRecursionDepth, bu(1));
    const BV z = deep_buffered(test::kPastRecursionDepth, bu(2));
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x == z);
  });
}

TEST(ValueTree, DeepValuesCopyOnASmallStack) {
  test::run_on_iterative_stack([] {
    const JV a = deep_json(test::kPastRecursionDepth, JV("leaf"));
    const JV copy = a;
    EXPECT_TRUE(copy == a);
    // The target already holds an array, so assignment must also release the old tree.
    JV assigned = jarr({JV(1)});
    assigned = copy;
    EXPECT_TRUE(assigned == a);
    const BV x = deep_buffered(test::kPastRecursionDepth, bstr("leaf"));
    const BV copied = x;
    EXPECT_TRUE(copied == x);
    BV target = bu(5);
    target = copied;
    EXPECT_TRUE(target == x);
  });
  // Every kind of entry is copied, keys included.
  const JV j = jobj({{"a", jarr({JV(1), JV(-2), JV(1.5), JV(), JV(true)})}, {"b", jobj({{"c", JV("d")}})}});
  // A shallow value holding every scalar kind checks that the copy keeps each kind, not only the
  // depth.
  const JV jc = j;
  EXPECT_TRUE(jc == j);
  const BV b = bmap({{barr({bu(1)}), bbytes("x")}, {bstr("k"), barr({bf(2.5), bmap({})})}});
  const BV bc = b;
  EXPECT_TRUE(bc == b);
}

}  // namespace
}  // namespace kestavo
