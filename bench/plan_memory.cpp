// Where a compiled plan's heap goes, by record and by field, per block.
//
//   plan_memory INPUT ...
//
// An INPUT is an artifact file (as `bench/plan_scale.py --save-artifacts`
// writes them: the plan restored from it), or "generated:N" / "tree:N", a
// plan compiled here from the generated model of
// tests/cpp/testing/system_ir_generator.hpp (N blocks in four subsystems, or
// a tree of fan-out 10). The plan is taken apart one part at a time and each
// part is charged the heap that its release gives back: malloc's chunk of
// every block freed (usable size and its 8-byte header), counted by the
// replaced operator delete. Expression nodes shared between records (a
// compiled plan shares them; a restored one shares only equal signals within
// one program) are charged to the record released last, the block programs. A text of up to 15 bytes lives
// inside its record and is charged with it; a longer one is a chunk of its
// own, charged as "texts".

#include <malloc.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "artifact/artifact.hpp"
#include "compiler/compile.hpp"
#include "testing/system_ir_generator.hpp"

namespace {
std::uint64_t g_freed_bytes = 0;
std::uint64_t g_freed_blocks = 0;
}  // namespace

// The replacement operator delete frees what the replacement operator new
// took from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_freed_bytes += malloc_usable_size(p) + 8;
  ++g_freed_blocks;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace kestavo {
namespace {

struct Part {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;
};

class Ledger {
 public:
  // Runs `release` and charges what it frees to `name`.
  template <class F>
  void charge(const std::string& name, F&& release) {
    const std::uint64_t bytes = g_freed_bytes, blocks = g_freed_blocks;
    release();
    add(name, g_freed_bytes - bytes, g_freed_blocks - blocks);
  }
  void add(const std::string& name, std::uint64_t bytes, std::uint64_t blocks) {
    for (Part& p : parts_) {
      if (p.name == name) {
        p.bytes += bytes;
        p.blocks += blocks;
        return;
      }
    }
    parts_.push_back(Part{name, bytes, blocks});
  }
  const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

template <class T>
void drop(T& value) {
  T gone = std::move(value);
  value = T{};
}

void drop_text(std::string& s) { std::string().swap(s); }

// Keys cannot be released before their nodes: their chunks are measured in
// place and taken out of what the nodes give back.
std::uint64_t text_heap(const std::string& s) {
  return s.capacity() > 15 ? malloc_usable_size(const_cast<char*>(s.data())) + 8 : 0;
}

template <class Map>
void drop_map(Ledger& ledger, const std::string& prefix, Map& map) {
  std::uint64_t keys = 0, key_blocks = 0;
  for (const auto& entry : map) {
    const std::uint64_t h = text_heap(entry.first);
    keys += h;
    key_blocks += h ? 1 : 0;
  }
  const std::uint64_t bytes = g_freed_bytes, blocks = g_freed_blocks;
  drop(map);
  ledger.add(prefix + " texts", keys, key_blocks);
  ledger.add(prefix + " nodes", g_freed_bytes - bytes - keys, g_freed_blocks - blocks - key_blocks);
}

void take_apart(Ledger& l, CompiledPlan& plan) {
  l.charge("routing: routes", [&] { drop(plan.routing); });
  if (plan.schedule) {
    ExecutionSchedule& s = *plan.schedule;
    l.charge("schedule: order and graph", [&] {
      drop(s.order);
      drop(s.graph);
    });
    l.charge("schedule: maps by block and node", [&] {
      drop(s.position);
      drop(s.block_to_node);
      drop(s.node_to_block);
    });
  }
  l.charge("execution_order", [&] { drop(plan.execution_order); });
  l.charge("layout: signal mappings", [&] { drop(plan.layout); });

  if (plan.execution_plan) {
    ExecutionPlan& e = *plan.execution_plan;
    // Records, lists and texts of every context in one set of stores.
    l.charge("contexts: records and stores", [&] { drop(e.contexts); });
    SlicePlan* plans[] = {&e.continuous_states_plan, &e.continuous_tangents_plan, &e.discrete_states_plan,
                          &e.parameters_plan,        &e.inputs_plan,              &e.outputs_plan};
    l.charge("slice plans: key texts", [&] {
      for (SlicePlan* p : plans) {
        for (SliceEntry& s : p->slices) drop_text(s.key);
      }
    });
    l.charge("slice plans: entries", [&] {
      for (SlicePlan* p : plans) drop(p->slices);
    });
    l.charge("execution plan: root ports", [&] {
      drop(e.input_port_ids);
      drop(e.output_routes);
    });
    l.charge("execution plan: rest", [&] { drop(plan.execution_plan); });
  }

  ExecutionSlice* slices[] = {&plan.execution_slices.full,       &plan.execution_slices.continuous,
                              &plan.execution_slices.dynamics,   &plan.execution_slices.transition,
                              &plan.execution_slices.constraint, &plan.execution_slices.observation};
  // Records, names and their texts together: the slice owns them as one.
  l.charge("execution slices", [&] {
    for (ExecutionSlice* s : slices) drop(s->blocks);
  });
  l.charge("jacobian plans", [&] { drop(plan.jacobian_plans); });

  // Entries and their text store.
  l.charge("signal_to_port", [&] { drop(plan.signal_to_port); });

  // Records, their text store and the expressions and defaults beside them.
  l.charge("port_metadata", [&] { drop(plan.port_metadata); });

  for (DefaultValueMap* m : {&plan.param_defaults, &plan.state_defaults, &plan.discrete_state_defaults}) {
    l.charge("defaults: values", [&] {
      for (auto& [path, value] : *m) value = JsonValue();
    });
    drop_map(l, "defaults: key", *m);
  }

  // Rows, entries, texts and defaults of every interface in one store, and
  // the keys beside it.
  l.charge("block_interfaces: table", [&] { drop(plan.block_interfaces); });

  // The programs are read-only through the map; taken apart here in place,
  // the map itself released last.
  auto programs_of = [&plan] {
    std::vector<BlockProgram*> out;
    for (const auto& [path, p] : plan.block_programs) out.push_back(const_cast<BlockProgram*>(&p));
    return out;
  };
  const std::vector<BlockProgram*> programs = programs_of();
  auto maps_of = [](BlockProgram& p) {
    return std::array{&p.state_outputs, &p.input_outputs, &p.dynamics, &p.next_step, &p.constraints, &p.effects};
  };
  l.charge("block_programs: expressions", [&] {
    for (BlockProgram* p : programs) {
      for (ProgramExprMap* m : maps_of(*p)) {
        for (auto& [name, e] : *m) e = ExprNode();
      }
    }
  });
  l.charge("block_programs: expression maps", [&] {
    for (BlockProgram* p : programs) {
      for (ProgramExprMap* m : maps_of(*p)) drop(*m);
      drop(p->effect_output_paths);
    }
  });
  // Each key is its program's path (held once) unless the map holds keys apart.
  l.charge("block_programs: path and key texts", [&] {
    for (BlockProgram* p : programs) drop_text(p->path);
  });
  l.charge("block_programs: map (and keys held apart)", [&] { drop(plan.block_programs); });

  l.charge("resources, effects, diagnostics", [&] {
    drop(plan.resources);
    drop(plan.effect_layout);
    drop(plan.diagnostics);
  });
}

CompiledPlan load(const std::string& input, std::string& origin) {
  auto compiled = [&](SystemIr ir) {
    auto plan = compile_system_ir_inner(ir);
    if (!plan.ok()) {
      std::fprintf(stderr, "%s: %s\n", input.c_str(), plan.error().message().c_str());
      std::exit(1);
    }
    origin = "compiled";
    return std::move(plan).value();
  };
  const auto colon = input.find(':');
  if (colon != std::string::npos) {
    const std::size_t n = std::strtoull(input.c_str() + colon + 1, nullptr, 10);
    if (input.compare(0, colon, "generated") == 0) {
      test::GeneratedSystemShape shape;
      shape.blocks = n;
      return compiled(test::generate_system_ir(shape));
    }
    if (input.compare(0, colon, "tree") == 0) return compiled(test::generate_tree_system_ir(n, 10));
  }
  std::ifstream f(input, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  auto plan = read_artifact(bytes);
  if (!f || !plan.ok()) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), f ? plan.error().text.c_str() : "cannot read");
    std::exit(1);
  }
  origin = "restored";
  return std::move(plan).value();
}

}  // namespace
}  // namespace kestavo

int main(int argc, char** argv) {
  using namespace kestavo;
  if (argc < 2) {
    std::fprintf(stderr, "usage: plan_memory ARTIFACT | generated:N | tree:N ...\n");
    return 2;
  }
  for (int a = 1; a < argc; ++a) {
    std::string origin;
    CompiledPlan plan = load(argv[a], origin);
    const double blocks = static_cast<double>(plan.execution_order.empty() ? 1 : plan.execution_order.size());
    Ledger ledger;
    take_apart(ledger, plan);
    std::uint64_t total = 0, total_blocks = 0;
    for (const Part& p : ledger.parts()) {
      total += p.bytes;
      total_blocks += p.blocks;
    }
    std::printf("%s (%s, %.0f blocks): %.0f bytes and %.1f heap blocks per block\n", argv[a], origin.c_str(),
                blocks, static_cast<double>(total) / blocks, static_cast<double>(total_blocks) / blocks);
    for (const Part& p : ledger.parts()) {
      std::printf("  %-46s %8.0f B %6.1f%% %7.2f blocks\n", p.name.c_str(), static_cast<double>(p.bytes) / blocks,
                  100.0 * static_cast<double>(p.bytes) / static_cast<double>(total ? total : 1),
                  static_cast<double>(p.blocks) / blocks);
    }
  }
  return 0;
}
