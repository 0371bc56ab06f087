#pragma once
// The paths Topology::get_block_path and get_port_path give, for a pass that
// asks for many of them: each system's and block's path is made once, not
// once per port that hangs below it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "topology/topology.hpp"

namespace kestavo {

class TopologyPaths {
 public:
  // The topology must outlive this and stay unchanged while it is used.
  explicit TopologyPaths(const Topology& topology);

  // As Topology::get_block_path, its failure included; valid until the
  // next call.
  Result<std::string_view> block(BlockId id);
  // As Topology::get_port_path, its failure included.
  Result<std::string> port(PortId id);

 private:
  // Bytes [at, at + size) of `texts_`, once made.
  struct Made {
    std::size_t at = 0;
    std::size_t size = 0;
    bool made = false;
  };

  const Made& system(SystemId id);
  std::string_view text(const Made& m) const { return std::string_view(texts_).substr(m.at, m.size); }
  // `parent` (in `texts_`) + `sep` + `name`, appended to `texts_`.
  Made append(const Made& parent, std::string_view sep, std::string_view name);

  const Topology& topology_;
  // Every path made, end to end: one buffer rather than a string each.
  std::string texts_;
  // By slot; a slot's entry is made for the key first met there, which is
  // the topology's as long as it does not change.
  std::vector<Made> systems_, blocks_;
  std::vector<SystemId> pending_;  // scratch of `system`
};

}  // namespace kestavo
