#pragma once
// The expressions of one block, grouped by the role they play at run time.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"
#include "support/indexed_iterator.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// A program's maps are built once and then only read, and most are empty.
using ProgramExprMap = SortedMap<std::string, ExprNode>;
using ProgramTextMap = SortedMap<std::string, std::string>;

struct BlockProgram {
  std::string path;               // the block path, also its key in the plan
  ProgramExprMap state_outputs;   // by output name: computable from states alone
  ProgramExprMap input_outputs;   // by output name: need the block's inputs
  ProgramExprMap dynamics;        // by continuous-state path
  ProgramExprMap next_step;       // by discrete-state path
  ProgramExprMap constraints;     // by continuous-state path
  ProgramExprMap effects;         // by effect name
  ProgramTextMap effect_output_paths;  // effect name to published path

  friend bool operator==(const BlockProgram&, const BlockProgram&);
};

// The plan's programs by block path, read like a std::map of key to program.
// One vector sorted by key; a key is its program's path, held once, unless
// some key differs from its program's path (a file may say so) or a program
// was handed out to be changed: then every key is also held apart. Not a
// SortedMap, whose key would hold each path twice: large plans load
// measurably slower so.
class BlockProgramMap {
 public:
  // An entry, borrowed: the key and its program.
  struct Entry {
    std::string_view first;
    const BlockProgram& second;
  };

  static Entry entry_at(const BlockProgramMap& map, std::size_t i) { return map.entry(i); }
  using const_iterator = IndexedIterator<BlockProgramMap, Entry, &BlockProgramMap::entry_at>;
  using iterator = const_iterator;

  BlockProgramMap() = default;

  // Entries in any order; of equal keys the later one is kept.
  static BlockProgramMap from_entries(std::vector<std::pair<std::string, BlockProgram>> entries);
  // The same, as read: `keys` empty when every key is its program's path,
  // else the key of each program.
  static BlockProgramMap from_read(std::vector<BlockProgram> programs, std::vector<std::string> keys);

  std::size_t size() const { return programs_.size(); }
  bool empty() const { return programs_.empty(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, programs_.size()}; }
  void clear();
  // Room for n programs, so that one built entry by entry is not left with
  // room it does not use.
  void reserve(std::size_t n) { programs_.reserve(n); }

  std::string_view key(std::size_t i) const { return keys_.empty() ? std::string_view(programs_[i].path) : keys_[i]; }
  Entry entry(std::size_t i) const { return Entry{key(i), programs_[i]}; }

  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  // The program of a key held; std::out_of_range otherwise, as std::map's.
  const BlockProgram& at(std::string_view key) const;

  // Programs handed out to be changed (their paths too).
  BlockProgram& at(std::string_view key);
  BlockProgram& operator[](std::string_view key);

  // Adds the entry unless its key is held; whether it was added.
  bool emplace(std::string key, BlockProgram program);
  // The same; a hint at the end (programs built in key order) costs no search.
  const_iterator emplace_hint(const_iterator hint, std::string key, BlockProgram program);

  friend bool operator==(const BlockProgramMap& a, const BlockProgramMap& b);

 private:
  // The position of the first key not below `key`.
  std::size_t lower_bound(std::string_view key) const;
  // Holds every key apart from its program's path.
  void keep_keys_apart();
  std::size_t insert_at(std::size_t at, std::string&& key, BlockProgram&& program);

  std::vector<BlockProgram> programs_;  // sorted by key
  std::vector<std::string> keys_;       // empty, or the key of each program
};

}  // namespace kestavo
