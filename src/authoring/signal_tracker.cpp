#include "authoring/signal_tracker.hpp"

#include <algorithm>
#include <utility>

namespace kestavo {

namespace {

constexpr std::uint8_t kSystemInputs = 0;
constexpr std::uint8_t kSystemOutputs = 1;
constexpr std::uint8_t kBlocks = 2;

// The order in which collect_signals visits a block's maps.
std::uint8_t rank_of(SignalKind kind) {
  switch (kind) {
    case SignalKind::Input: return 0;
    case SignalKind::Output: return 1;
    case SignalKind::State: return 2;
    case SignalKind::DState: return 3;
    default: return 4;
  }
}

}  // namespace

SignalTracker::SignalTracker() : level_(std::make_shared<Level>()) {}

SignalTracker::Level::~Level() {
  std::shared_ptr<Level> next = std::move(parent);
  while (next && next.use_count() == 1) {
    std::shared_ptr<Level> after = std::move(next->parent);
    next = std::move(after);  // releases a level whose parent is already taken
  }
}

bool SignalTracker::Place::same(const Place& other) const {
  return level == other.level && section == other.section && position == other.position && rank == other.rank &&
         block == other.block;
}

bool SignalTracker::before(const Place& a, const Place& b) {
  if (a.level != b.level) {
    // Subsystem names from the top down; a system's own records come before
    // those of its subsystems, and subsystems follow in name order.
    auto chain = [](const Level* level) {
      std::vector<std::string_view> names;
      for (; level; level = level->parent.get()) names.push_back(level->name);
      std::reverse(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string_view> ca = chain(a.level.get());
    const std::vector<std::string_view> cb = chain(b.level.get());
    const std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (ca[i] != cb[i]) return ca[i] < cb[i];
    }
    if (ca.size() != cb.size()) return ca.size() < cb.size();
  }
  if (a.section != b.section) return a.section < b.section;
  if (a.section != kBlocks) return a.position < b.position;
  if (a.block != b.block) return a.block < b.block;
  return a.rank < b.rank;
}

void SignalTracker::offer(Place place, SignalMetadata metadata) {
  std::string path = metadata.port.path;
  std::vector<Offer>& list = offers_[path];
  list.push_back(Offer{std::move(place), metadata});
  if (list.size() == 1) {
    index_.signals.insert_or_assign(std::move(path), std::move(metadata));
    return;
  }
  index_.duplicates.insert(path);
  const Offer& added = list.back();
  bool first = true;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    if (before(list[i].place, added.place)) {
      first = false;
      break;
    }
  }
  if (first) index_.signals.insert_or_assign(std::move(path), std::move(metadata));
}

void SignalTracker::withdraw(const Place& place, const std::string& path) {
  auto it = offers_.find(path);
  if (it == offers_.end()) return;
  std::vector<Offer>& list = it->second;
  auto gone = std::find_if(list.begin(), list.end(), [&](const Offer& o) { return o.place.same(place); });
  if (gone == list.end()) return;
  list.erase(gone);
  if (list.empty()) {
    offers_.erase(it);
    index_.signals.erase(path);
    return;
  }
  if (list.size() == 1) index_.duplicates.erase(path);
  const Offer* first = &list.front();
  for (const Offer& o : list) {
    if (before(o.place, first->place)) first = &o;
  }
  index_.signals.insert_or_assign(path, first->metadata);
}

void SignalTracker::add_system_port(const PortIr& port, SignalKind kind, std::uint64_t position) {
  Place place{level_, kind == SignalKind::SystemInput ? kSystemInputs : kSystemOutputs, position, {}, 0};
  offer(std::move(place), SignalMetadata::from_system_port(port, kind));
}

void SignalTracker::add_block_port(const std::string& key, const PortDecl& decl, SignalKind kind) {
  offer(Place{level_, kBlocks, 0, key, rank_of(kind)}, SignalMetadata::from_block_port(decl, kind));
}

void SignalTracker::remove_block_port(const std::string& key, const PortDecl& decl, SignalKind kind) {
  withdraw(Place{level_, kBlocks, 0, key, rank_of(kind)}, decl.port.path);
}

void SignalTracker::add_ports(const std::shared_ptr<Level>& level, const std::string& key, const BlockIr& block) {
  auto add = [&](const PortDeclMap& ports, SignalKind kind) {
    for (const auto& [name, decl] : ports) {
      offer(Place{level, kBlocks, 0, key, rank_of(kind)}, SignalMetadata::from_block_port(decl, kind));
    }
  };
  add(block.inputs, SignalKind::Input);
  add(block.outputs, SignalKind::Output);
  add(block.states, SignalKind::State);
  add(block.discrete_states, SignalKind::DState);
  add(block.params, SignalKind::Param);
}

void SignalTracker::add_block(const std::string& key, const BlockIr& block) { add_ports(level_, key, block); }

void SignalTracker::remove_block(const std::string& key, const BlockIr& block) {
  auto remove = [&](const PortDeclMap& ports, SignalKind kind) {
    for (const auto& [name, decl] : ports) remove_block_port(key, decl, kind);
  };
  remove(block.inputs, SignalKind::Input);
  remove(block.outputs, SignalKind::Output);
  remove(block.states, SignalKind::State);
  remove(block.discrete_states, SignalKind::DState);
  remove(block.params, SignalKind::Param);
}

void SignalTracker::adopt(const std::string& name, SignalTracker&& child) {
  // The child's records keep their level, which now hangs below ours.
  child.level_->name = name;
  child.level_->parent = level_;
  // The smaller table moves into the larger, so each record moves
  // O(log n) times however deep the nesting.
  if (child.offers_.size() > offers_.size()) {
    std::swap(offers_, child.offers_);
    std::swap(index_, child.index_);
  }
  for (auto& [path, list] : child.offers_) {
    for (Offer& o : list) offer(std::move(o.place), std::move(o.metadata));
  }
  child.offers_.clear();
  child.index_ = IrSignalIndex{};
}

void SignalTracker::rebuild(const SystemIr& system) {
  level_ = std::make_shared<Level>();
  offers_.clear();
  index_ = IrSignalIndex{};
  struct Item {
    const SystemIr* system;
    std::shared_ptr<Level> level;
  };
  std::vector<Item> stack{{&system, level_}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const SystemIr& s = *item.system;
    for (std::size_t i = 0; i < s.system_inputs.size(); ++i) {
      offer(Place{item.level, kSystemInputs, i, {}, 0},
            SignalMetadata::from_system_port(s.system_inputs[i], SignalKind::SystemInput));
    }
    for (std::size_t i = 0; i < s.system_outputs.size(); ++i) {
      offer(Place{item.level, kSystemOutputs, i, {}, 0},
            SignalMetadata::from_system_port(s.system_outputs[i], SignalKind::SystemOutput));
    }
    for (const auto& [key, block] : s.blocks) add_ports(item.level, key, block);
    for (const auto& [name, sub] : s.subsystems) {
      auto level = std::make_shared<Level>();
      level->name = name;
      level->parent = item.level;
      stack.push_back(Item{&sub, std::move(level)});
    }
  }
}

}  // namespace kestavo
