/*
 * Checks the operation registry: its size and byte-ordered names, per-entry argument bounds,
 * groups by lowering, backend names, alias targets, exact lookups through find_op, and that
 * op_registry returns one shared instance when called from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ir/op_registry.hpp"

namespace kestavo {
namespace {

TEST(OpRegistry, Facts) {
  const OpRegistry& registry = *OP_REGISTRY;
  ASSERT_EQ(registry.size(), 90u);
  EXPECT_EQ(registry.begin()->first, "abs");
  EXPECT_EQ(registry.rbegin()->first, "zeros_like");

  std::vector<std::string> first;
  // Walks the first six entries; the size assertion above ensures there are enough.
  for (auto it = registry.begin(); first.size() < 6; ++it) first.push_back(it->first);
  EXPECT_EQ(first, (std::vector<std::string>{"abs", "acos", "acosh", "add", "add_at", "argmax"}));

  std::vector<std::string> names;
  std::map<OpLowering, std::vector<std::string>> by_lowering;
  std::vector<std::string> unbounded;
  std::map<std::string, std::string> backend_names;
  // Per-entry rules: the key equals spec.name, and every operation takes at least one argument. A
  // bounded maximum is not below the minimum, and an unbounded operation has a minimum of exactly
  // one.
  for (const auto& [name, spec] : registry) {
    EXPECT_EQ(name, spec.name);
    EXPECT_GE(spec.min_args, 1u) << name;
    if (spec.max_args) {
      EXPECT_GE(*spec.max_args, spec.min_args) << name;
    } else {
      unbounded.push_back(name);
      EXPECT_EQ(spec.min_args, 1u) << name;
    }
    // Names are appended during the ordered walk, so each group keeps registry order.
    by_lowering[spec.lowering].push_back(name);
    if (spec.backend_name) backend_names[name] = std::string(*spec.backend_name);
    names.push_back(name);
  }
  // Ascending byte order: a name sorts before its extensions.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Index of n in names, or names.size() when absent.
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  // The pairs check that a name precedes its extensions, and that the extensions precede the next
  // base name.
  EXPECT_LT(pos("max"), pos("max_reduce"));
  EXPECT_LT(pos("max_reduce"), pos("mean"));
  EXPECT_LT(pos("mean"), pos("min"));
  EXPECT_LT(pos("min"), pos("min_reduce"));

  EXPECT_EQ(unbounded, (std::vector<std::string>{"concatenate", "custom_call", "resource_call", "stack"}));
  EXPECT_EQ(by_lowering[OpLowering::Builtin],
            (std::vector<std::string>{"add", "const", "getitem", "matmul", "mul", "neg", "resource_call", "sub",
                                      "transpose", "truediv"}));
  EXPECT_EQ(by_lowering[OpLowering::Alias], (std::vector<std::string>{"pow", "where"}));
  EXPECT_EQ(by_lowering[OpLowering::Backend].size(), 78u);
  // Exactly four operations carry a backend name; all other entries have none.
  EXPECT_EQ(backend_names, (std::map<std::string, std::string>{
                               {"max", "maximum"}, {"min", "minimum"}, {"pow", "power"}, {"where", "if_else"}}));
  // An alias names a registered operation with the same bounds.
  for (const char* alias : {"pow", "where"}) {
    // Each alias's backend_name must resolve through find_op to a registered Backend operation
    // with the same argument bounds.
    const OpSpec* a = find_op(alias);
    const OpSpec* target = find_op(*a->backend_name);
    ASSERT_NE(target, nullptr) << alias;
    EXPECT_EQ(target->lowering, OpLowering::Backend);
    EXPECT_EQ(a->min_args, target->min_args);
    EXPECT_EQ(a->max_args, target->max_args);
  }
}

TEST(OpRegistry, Lookups) {
  struct C {
    const char* name;
    std::uint64_t min;
    std::optional<std::uint64_t> max;
    OpLowering lowering;
    std::optional<std::string_view> backend;
  };
  // Expected bounds, lowering and backend name per operation; nullopt as the maximum means any
  // number of arguments.
  const std::vector<C> cases = {
      {"add", 2, 2, OpLowering::Builtin, std::nullopt},
      {"pow", 2, 2, OpLowering::Alias, "power"},
      {"power", 2, 2, OpLowering::Backend, std::nullopt},
      {"where", 3, 3, OpLowering::Alias, "if_else"},
      {"max", 2, 2, OpLowering::Backend, "maximum"},
      {"min", 2, 2, OpLowering::Backend, "minimum"},
      {"max_reduce", 1, 2, OpLowering::Backend, std::nullopt},
      {"smooth_clip", 4, 4, OpLowering::Backend, std::nullopt},
      {"clip", 3, 3, OpLowering::Backend, std::nullopt},
      {"regularized_divide", 3, 3, OpLowering::Backend, std::nullopt},
      {"if_else", 3, 3, OpLowering::Backend, std::nullopt},
      {"update_at", 3, 3, OpLowering::Backend, std::nullopt},
      {"add_at", 3, 3, OpLowering::Backend, std::nullopt},
      {"resource_call", 1, std::nullopt, OpLowering::Builtin, std::nullopt},
      {"custom_call", 1, std::nullopt, OpLowering::Backend, std::nullopt},
      {"transpose", 1, 1, OpLowering::Builtin, std::nullopt},
  };
  for (const C& c : cases) {
    const OpSpec* spec = find_op(c.name);
    ASSERT_NE(spec, nullptr) << c.name;
    EXPECT_EQ(spec->min_args, c.min) << c.name;
    EXPECT_EQ(spec->max_args, c.max) << c.name;
    EXPECT_EQ(spec->lowering, c.lowering) << c.name;
    EXPECT_EQ(spec->backend_name, c.backend) << c.name;
  }
  // Lookup is exact: case, a trailing space, empty text, a backend-only name and a hyphenated
  // spelling all return null.
  for (const char* missing : {"Add", "add ", "", "maximum", "if-else", "frobnicate"}) {
    EXPECT_EQ(find_op(missing), nullptr) << missing;
  }
  EXPECT_EQ(to_string(OpLowering::Builtin), "builtin");
  EXPECT_EQ(to_string(OpLowering::Backend), "backend");
  EXPECT_EQ(to_string(OpLowering::Alias), "alias");
}

TEST(OpRegistry, ConcurrentReadersSeeOneRegistry) {
  // One slot per thread, all null until written.
  std::vector<const OpRegistry*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot, so no two threads touch the same element; the joins
    // below finish before any slot is read.
    threads.emplace_back([&seen, i] { seen[i] = &op_registry(); });
  }
  for (auto& t : threads) t.join();
  for (const OpRegistry* r : seen) {
    // Every thread got the address of OP_REGISTRY itself, so all callers share one fully built
    // registry of 90 entries.
    EXPECT_EQ(r, &*OP_REGISTRY);
    EXPECT_EQ(r->size(), 90u);
  }
}

}  // namespace
}  // namespace kestavo
