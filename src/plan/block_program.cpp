/*
 * Keeps block programs in one vector sorted by key and searched by binary search. A second key
 * vector stays empty while every key equals its program's path. The accessors that hand out a
 * changeable program hold keys apart first, so a changed path never moves its key. insert_at keeps
 * both vectors the same length whenever keys are held.
 */
#include "plan/block_program.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestavo {

bool operator==(const BlockProgram&, const BlockProgram&) = default;

BlockProgramMap BlockProgramMap::from_entries(std::vector<std::pair<std::string, BlockProgram>> entries) {
  // Afterwards the keys are ascending and equal keys are reduced to the later entry, which
  // lower_bound needs.
  sort_keeping_last(entries, [](const auto& a, const auto& b) { return a.first < b.first; });
  BlockProgramMap out;
  out.programs_.reserve(entries.size());
  // Keys are stored only if some key differs from its path; otherwise key(i) reads the path
  // itself.
  const bool apart = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.first != e.second.path; });
  if (apart) out.keys_.reserve(entries.size());
  for (auto& [key, program] : entries) {
    if (apart) out.keys_.push_back(std::move(key));
    out.programs_.push_back(std::move(program));
  }
  return out;
}

BlockProgramMap BlockProgramMap::from_read(std::vector<BlockProgram> programs, std::vector<std::string> keys) {
  BlockProgramMap out;
  out.programs_ = std::move(programs);
  out.keys_ = std::move(keys);
  // Written maps come in key order, each key once.
  bool in_order = true;
  // The comparison is strict less-than, so a repeated key counts as out of order and goes through
  // from_entries.
  for (std::size_t i = 1; i < out.programs_.size() && in_order; ++i) in_order = out.key(i - 1) < out.key(i);
  if (!in_order) {
    std::vector<std::pair<std::string, BlockProgram>> entries;
    entries.reserve(out.programs_.size());
    for (std::size_t i = 0; i < out.programs_.size(); ++i) {
      // The key is copied before the program is moved, since key(i) may be a view of that
      // program's path.
      std::string key(out.key(i));
      entries.emplace_back(std::move(key), std::move(out.programs_[i]));
    }
    return from_entries(std::move(entries));
  }
  // A vector grown while reading keeps no room it will not use.
  out.programs_.shrink_to_fit();
  out.keys_.shrink_to_fit();
  return out;
}

void BlockProgramMap::clear() {
  programs_.clear();
  keys_.clear();
}

std::size_t BlockProgramMap::lower_bound(std::string_view key) const {
  std::size_t lo = 0, hi = programs_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (this->key(mid) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

BlockProgramMap::const_iterator BlockProgramMap::find(std::string_view key) const {
  const std::size_t at = lower_bound(key);
  return at < programs_.size() && this->key(at) == key ? const_iterator(this, at) : end();
}

const BlockProgram& BlockProgramMap::at(std::string_view key) const {
  const const_iterator it = find(key);
  if (it == end()) throw std::out_of_range("BlockProgramMap::at");
  return programs_[it.position()];
}

BlockProgram& BlockProgramMap::at(std::string_view key) {
  const std::size_t at = std::as_const(*this).find(key).position();
  if (at == programs_.size()) throw std::out_of_range("BlockProgramMap::at");
  // Keys are held apart before the program is handed out, so a change to its path cannot move its
  // key out of order.
  keep_keys_apart();
  return programs_[at];
}

BlockProgram& BlockProgramMap::operator[](std::string_view key) {
  std::size_t at = lower_bound(key);
  // A missing key gets an empty program at its sorted place.
  if (at == programs_.size() || this->key(at) != key) at = insert_at(at, std::string(key), BlockProgram{});
  keep_keys_apart();
  return programs_[at];
}

bool BlockProgramMap::emplace(std::string key, BlockProgram program) {
  const std::size_t at = lower_bound(key);
  if (at < programs_.size() && this->key(at) == key) return false;
  insert_at(at, std::move(key), std::move(program));
  return true;
}

BlockProgramMap::const_iterator BlockProgramMap::emplace_hint(const_iterator hint, std::string key,
                                                              BlockProgram program) {
  const std::size_t n = programs_.size();
  // A hint at the end with a key above the last one, or an empty map, skips the search; any other
  // hint is ignored.
  std::size_t at = hint.position() == n && (n == 0 || this->key(n - 1) < key) ? n : lower_bound(key);
  if (at < n && this->key(at) == key) return const_iterator(this, at);
  at = insert_at(at, std::move(key), std::move(program));
  return const_iterator(this, at);
}

void BlockProgramMap::keep_keys_apart() {
  if (!keys_.empty() || programs_.empty()) return;
  keys_.reserve(programs_.size());
  for (const BlockProgram& p : programs_) keys_.push_back(p.path);
}

std::size_t BlockProgramMap::insert_at(std::size_t at, std::string&& key, BlockProgram&& program) {
  if (keys_.empty() && key != program.path) keep_keys_apart();
  // A key is stored when keys are already apart, or when the first program's key differs from its
  // path, since keep_keys_apart does nothing on an empty map.
  if (!keys_.empty() || (programs_.empty() && key != program.path)) {
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
  }
  programs_.insert(programs_.begin() + static_cast<std::ptrdiff_t>(at), std::move(program));
  return at;
}

bool operator==(const BlockProgramMap& a, const BlockProgramMap& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Keys compare through key(i), so a map holding keys apart equals one that reads them from
    // paths when the keys match.
    if (a.key(i) != b.key(i) || !(a.programs_[i] == b.programs_[i])) return false;
  }
  return true;
}

}  // namespace kestavo
