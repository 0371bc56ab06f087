/*
 * Maps every port path of a system tree, and of ports added, removed or moved later, to the
 * records of the ports declaring it. Lookups then give the earliest declaring port and whether a
 * path is declared more than once. Records sit in chunked storage that never moves. Table keys
 * view the path text inside the ports, so when port storage moves, repoint finds entries by hash
 * and place and re-points records and keys. Scopes mark a record count and a subsystem level:
 * rebuild drops what was recorded since the current scope opened and re-adds a system there.
 */
#include "authoring/signal_tracker.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace kestavo {

namespace {

// Section numbers order a level's records in before(): system inputs, then system outputs, then
// block ports.
constexpr std::uint8_t kSystemInputs = 0;
constexpr std::uint8_t kSystemOutputs = 1;
constexpr std::uint8_t kBlocks = 2;

// The order in which collect_signals visits a block's maps.
std::uint8_t rank_of(SignalKind kind) {
  // Returns the index of kind in kBlockPortMaps; a kind not matched before the last entry gets the
  // last index.
  std::size_t rank = 0;
  while (rank + 1 < kBlockPortMaps.size() && kBlockPortMaps[rank].second != kind) ++rank;
  return static_cast<std::uint8_t>(rank);
}

}  // namespace

// A system port keeps its 64-bit position in the pointer-sized `at` field, so that field must be
// wide enough to hold it.
static_assert(sizeof(std::uintptr_t) >= sizeof(std::uint64_t));

SignalTracker::Place SignalTracker::Place::of_system_port(std::uint32_t level, SignalKind kind,
                                                         std::uint64_t position) {
  // Every kind other than SystemInput is filed with the system outputs.
  const std::uint8_t section = kind == SignalKind::SystemInput ? kSystemInputs : kSystemOutputs;
  return {.level = level, .section = section, .kind = kind, .at = static_cast<std::uintptr_t>(position)};
}

SignalTracker::Place SignalTracker::Place::of_block_port(std::uint32_t level, SignalKind kind,
                                                        const std::string& block) {
  // A block port's place holds the address of its key string; move_block rewrites it when the key
  // moves.
  return {.level = level,
          .section = kBlocks,
          .rank = rank_of(kind),
          .kind = kind,
          .at = reinterpret_cast<std::uintptr_t>(&block)};
}

void SignalTracker::Records::push_back(const Record& record) {
  // A new chunk is allocated only when all chunks are full, size 0 included; existing records
  // never move, so pointers to them stay valid.
  if (size_ == blocks_.size() * kBlock) {
    auto block = std::make_unique<Record[]>(kBlock);
    blocks_.push_back(std::move(block));
  }
  (*this)[size_] = record;
  ++size_;
}

void SignalTracker::Records::truncate(std::size_t n) noexcept {
  size_ = n;
  // Keeps ceil(n / kBlock) chunks: n = kBlock + 1 keeps two, and n = 0 frees all of them.
  blocks_.resize((n + kBlock - 1) / kBlock);
}

// Two entries a bucket on average: the bucket array is a large part of the
// table's own memory, and a lookup compares hashes before texts.
SignalTracker::SignalTracker() : levels_(1), scopes_(1) { table_.max_load_factor(2.0F); }

bool SignalTracker::same(const Place& a, const Place& b) const {
  // Places match only on the same level, section and rank; system ports then compare by position,
  // block ports by key address or else key text.
  if (a.level != b.level || a.section != b.section || a.rank != b.rank) return false;
  if (a.section != kBlocks) return a.position() == b.position();
  return a.at == b.at || a.block() == b.block();
}

bool SignalTracker::before(const Place& a, const Place& b) const {
  if (a.level != b.level) {
    // Subsystem names from the top down; a system's own records come before
    // those of its subsystems, and subsystems follow in name order.
    auto chain = [this](std::uint32_t level) {
      // Holds depth names, filled from the level itself up through its parents, so index 0 is the
      // outermost subsystem.
      std::vector<std::string_view> names(levels_[level].depth);
      for (std::size_t i = names.size(); i > 0; --i, level = levels_[level].parent) names[i - 1] = levels_[level].name;
      return names;
    };
    const std::vector<std::string_view> ca = chain(a.level);
    const std::vector<std::string_view> cb = chain(b.level);
    const std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (ca[i] != cb[i]) return ca[i] < cb[i];
    }
    // One chain is a prefix of the other: the shorter is the enclosing system and comes first,
    // e.g. [a] before [a, b].
    if (ca.size() != cb.size()) return ca.size() < cb.size();
  }
  // Within one level: system inputs, then system outputs, then block ports.
  if (a.section != b.section) return a.section < b.section;
  if (a.section != kBlocks) return a.position() < b.position();
  // Different blocks order by key text; the address test spares the text comparison for the same
  // block.
  if (a.at != b.at && a.block() != b.block()) return a.block() < b.block();
  // Same block: the order in which its port maps are visited.
  return a.rank < b.rank;
}

// Counts every visible offer and returns the earliest by before(), or null when none is visible.
const SignalTracker::Record* SignalTracker::first_visible(const Offers& offers, std::size_t& count) const {
  const Record* first = nullptr;
  count = 0;
  auto consider = [&](std::size_t seq) {
    if (!visible(seq)) return;
    ++count;
    const Record& record = records_[seq];
    if (first == nullptr || before(record.place, first->place)) first = &record;
  };
  consider(offers.first);
  if (offers.more) {
    for (std::size_t seq : *offers.more) consider(seq);
  }
  return first;
}

SignalMetadata SignalTracker::metadata(const Record& record) const {
  if (record.place.section == kBlocks) {
    // record.port is untyped: block records point at a PortDecl and system records at a PortIr,
    // chosen by section.
    return SignalMetadata::from_block_port(*static_cast<const PortDecl*>(record.port), record.place.kind);
  }
  return SignalMetadata::from_system_port(*static_cast<const PortIr*>(record.port), record.place.kind);
}

std::string_view SignalTracker::path_of(std::size_t seq) const {
  const Record& record = records_[seq];
  if (record.place.section == kBlocks) return static_cast<const PortDecl*>(record.port)->port.path;
  return static_cast<const PortIr*>(record.port)->port.path;
}

SignalTracker::Table::iterator SignalTracker::locate(std::string_view path) {
  // Paths over kMaxPath are never stored because offer refuses them, so they are reported absent
  // without building a key.
  return path.size() > kMaxPath ? table_.end() : table_.find(key_of(path));
}

SignalTracker::Table::const_iterator SignalTracker::locate(std::string_view path) const {
  return path.size() > kMaxPath ? table_.end() : table_.find(key_of(path));
}

std::optional<SignalMetadata> SignalTracker::find(std::string_view path) const {
  const auto it = locate(path);
  if (it == table_.end()) return std::nullopt;
  std::size_t count = 0;
  const Record* first = first_visible(it->second, count);
  // The path has offers, but none of their records is visible.
  if (first == nullptr) return std::nullopt;
  return metadata(*first);
}

bool SignalTracker::is_duplicate(std::string_view path) const {
  const auto it = locate(path);
  if (it == table_.end()) return false;
  std::size_t count = 0;
  first_visible(it->second, count);
  // A duplicate is a path offered by more than one visible record.
  return count > 1;
}

IrSignalIndex SignalTracker::snapshot() const {
  IrSignalIndex index;
  for (const auto& [path, offers] : table_) {
    std::size_t count = 0;
    const Record* first = first_visible(offers, count);
    if (first == nullptr) continue;
    // Each path keeps the metadata of its earliest visible record.
    index.signals.emplace(path.text(), metadata(*first));
    if (count > 1) index.duplicates.emplace(path.text());
  }
  return index;
}

void SignalTracker::reserve_scope() {
  // Doubles capacity ahead of open_scope, whose push_backs must not reallocate; it must be called
  // before open_scope, which is noexcept.
  if (levels_.size() == levels_.capacity()) levels_.reserve(levels_.size() * 2);
  if (scopes_.size() == scopes_.capacity()) scopes_.reserve(scopes_.size() * 2);
}

void SignalTracker::open_scope(std::string name) noexcept {
  // Both vectors have room reserved; the moves cannot throw.
  const std::uint32_t parent = scopes_.back().level;
  const auto level = static_cast<std::uint32_t>(levels_.size());
  levels_.push_back(Level{std::move(name), parent, levels_[parent].depth + 1});
  scopes_.push_back(Scope{records_.size(), level});
}

void SignalTracker::close_scope() noexcept {
  // The base scope is never popped.
  if (scopes_.size() > 1) scopes_.pop_back();
}

void SignalTracker::offer(std::string_view path, Record record) {
  const std::size_t seq = records_.size();
  // The record is stored first because the new key views the path inside its port; the catch
  // undoes the push if the table insert throws.
  records_.push_back(record);
  try {
    // Over-long paths are refused with bad_alloc, so locate can treat them as absent.
    if (path.size() > kMaxPath) throw std::bad_alloc();
    auto it = locate(path);
    if (it == table_.end()) {
      Key key = key_of(path);
      // The key views the port's own path text, not the caller's view, so the text lives as long
      // as that port.
      key.view(path_of(seq));
      table_.emplace(key, Offers{seq, {}});
    } else {
      Offers& offers = it->second;
      // Later offers of a path go into a list allocated on demand; the first offer stays inline.
      if (!offers.more) offers.more = std::make_unique<std::vector<std::size_t>>();
      offers.more->push_back(seq);
    }
  } catch (...) {
    records_.pop_back();
    throw;
  }
}

void SignalTracker::withdraw(const Place& place, std::string_view path) {
  auto it = locate(path);
  if (it == table_.end()) return;
  Offers& offers = it->second;
  // Only a visible record at the same place is withdrawn, and only the first such match.
  auto matches = [&](std::size_t seq) { return visible(seq) && same(records_[seq].place, place); };
  if (matches(offers.first)) {
    if (offers.single()) {
      table_.erase(it);
      return;
    }
    // The last extra offer becomes the first, and the key is re-viewed onto its port's path, since
    // the withdrawn port's text may go away.
    offers.first = offers.more->back();
    offers.more->pop_back();
    it->first.view(path_of(offers.first));
    return;
  }
  if (!offers.more) return;
  auto gone = std::find_if(offers.more->begin(), offers.more->end(), matches);
  // Erasing keeps the remaining offers in order.
  if (gone != offers.more->end()) offers.more->erase(gone);
}

void SignalTracker::add_system_port(const PortIr& port, SignalKind kind, std::uint64_t position) {
  offer(port.port.path, Record{Place::of_system_port(scopes_.back().level, kind, position), &port});
}

template <class Moved>
void SignalTracker::repoint(std::string_view path, const void* port, Moved&& moved) {
  // Keys may view freed text, so entries are found by bucket and hash alone, and the predicate
  // picks the records.
  const std::uint32_t hash = hash_of(path);
  const std::size_t bucket = table_.bucket(Key{.hash = hash});
  for (auto it = table_.begin(bucket); it != table_.end(bucket); ++it) {
    if (it->first.hash != hash) continue;
    auto point = [&](std::size_t seq) {
      Record& record = records_[seq];
      if (visible(seq) && moved(record)) {
        // The record takes the new port; when it is the entry's first offer, the key is re-viewed
        // onto the new path text.
        record.port = port;
        if (seq == it->second.first) it->first.view(path);
      }
    };
    point(it->second.first);
    if (it->second.more) {
      for (std::size_t seq : *it->second.more) point(seq);
    }
  }
}

void SignalTracker::move_system_ports(const std::vector<PortIr>& ports, SignalKind kind) {
  // The entries of the moved ports still view their old storage, which is
  // gone: they are told apart by hash and place alone, never by text.
  const Place moved = Place::of_system_port(scopes_.back().level, kind, 0);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    repoint(ports[i].port.path, &ports[i], [&](const Record& record) {
      return record.place.level == moved.level && record.place.section == moved.section &&
             record.place.position() == i;
    });
  }
}

void SignalTracker::move_block_ports(std::span<const PortDecl* const> was, const PortDeclMap& ports,
                                     const PortDecl& added) {
  // As for system ports, entries are told apart by hash and by the old
  // place alone. Last first: an entry shifted up one place takes the old
  // place of the next one, whose records are then already pointed again.
  std::size_t i = was.size();
  for (auto entry = ports.end(); entry != ports.begin();) {
    const PortDecl& decl = (--entry)->second;
    // The added port has no old address in `was`, so it is skipped without consuming one.
    if (&decl == &added) continue;
    const PortDecl* old = was[--i];
    // Records still pointing at the old address are pointed at the new declaration; ports that did
    // not move are left alone.
    if (old != &decl) repoint(decl.port.path, &decl, [old](const Record& record) { return record.port == old; });
  }
}

void SignalTracker::add_block_port(const std::string& key, const PortDecl& decl, SignalKind kind) {
  offer(decl.port.path, Record{Place::of_block_port(scopes_.back().level, kind, key), &decl});
}

void SignalTracker::remove_block_port(const std::string& key, const PortDecl& decl, SignalKind kind) {
  withdraw(Place::of_block_port(scopes_.back().level, kind, key), decl.port.path);
}

void SignalTracker::add_ports(std::uint32_t level, const std::string& key, const BlockIr& block) {
  for (const auto& [map, kind] : kBlockPortMaps) {
    // Reads each port map named in kBlockPortMaps, in that order, and offers every port under this
    // block's key.
    for (const auto& [name, decl] : block.*map) {
      offer(decl.port.path, Record{Place::of_block_port(level, kind, key), &decl});
    }
  }
}

void SignalTracker::add_block(const std::string& key, const BlockIr& block) {
  add_ports(scopes_.back().level, key, block);
}

void SignalTracker::remove_block(const std::string& key, const BlockIr& block) {
  for (const auto& [map, kind] : kBlockPortMaps) {
    // Withdraws each port at the current scope's level.
    for (const auto& [name, decl] : block.*map) remove_block_port(key, decl, kind);
  }
}

void SignalTracker::move_block(std::uintptr_t was, const std::string& key, const BlockIr& block) {
  // The key's new address replaces `was` in each matching record's place.
  const auto at = reinterpret_cast<std::uintptr_t>(&key);
  for (const auto& [map, kind] : kBlockPortMaps) {
    for (const auto& entry : block.*map) {
      const PortDecl& decl = entry.second;
      repoint(decl.port.path, &decl, [&](Record& record) {
        // Only block records for this declaration still placed at the old key address are moved;
        // their port stays &decl.
        if (record.port != &decl || record.place.section != kBlocks || record.place.at != was) return false;
        record.place.at = at;
        return true;
      });
    }
  }
}

void SignalTracker::rebuild(const SystemIr& system) {
  // The records may point at ports a direct write removed, and the keys
  // view their paths: until every key views a kept port again, entries are
  // reached by iteration and erased by their hash alone.
  const Scope scope = scopes_.back();
  // Drops every offer recorded since the current scope opened.
  for (auto it = table_.begin(); it != table_.end();) {
    Offers& offers = it->second;
    if (offers.more) std::erase_if(*offers.more, [&](std::size_t seq) { return seq >= scope.mark; });
    if (offers.first >= scope.mark) {
      if (offers.single()) {
        it = table_.erase(it);
        continue;
      }
      offers.first = offers.more->back();
      offers.more->pop_back();
      // The promoted offer's port is kept, so the key is re-viewed onto its text before the
      // dropped records go.
      it->first.view(path_of(offers.first));
    }
    ++it;
  }
  // Records from the mark on are dropped, freeing whole chunks past it.
  records_.truncate(scope.mark);
  // Every later level lies inside the current scope, whose records are gone.
  levels_.resize(scope.level + 1);
  // Re-adds the system at the current scope's level.
  add_system(system);
}

void SignalTracker::clear() noexcept {
  // Back to the base level and base scope, with no records.
  table_.clear();
  records_.truncate(0);
  levels_.resize(1);
  scopes_.resize(1);
}

void SignalTracker::add_system(const SystemIr& system) {
  struct Item {
    const SystemIr* system;
    std::uint32_t level;
  };
  // An explicit stack instead of recursion, so nesting depth does not grow the call stack.
  std::vector<Item> stack{{&system, scopes_.back().level}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const SystemIr& s = *item.system;
    // System ports are placed by index, which move_system_ports later matches.
    for (std::size_t i = 0; i < s.system_inputs.size(); ++i) {
      offer(s.system_inputs[i].port.path,
            Record{Place::of_system_port(item.level, SignalKind::SystemInput, i), &s.system_inputs[i]});
    }
    for (std::size_t i = 0; i < s.system_outputs.size(); ++i) {
      offer(s.system_outputs[i].port.path,
            Record{Place::of_system_port(item.level, SignalKind::SystemOutput, i), &s.system_outputs[i]});
    }
    for (const auto& [key, block] : s.blocks) add_ports(item.level, key, block);
    for (const auto& [name, sub] : s.subsystems) {
      const auto level = static_cast<std::uint32_t>(levels_.size());
      // Each subsystem gets a new level under its parent, one deeper and named by its map key.
      levels_.push_back(Level{name, item.level, levels_[item.level].depth + 1});
      stack.push_back(Item{&sub, level});
    }
  }
}

}  // namespace kestavo
