#pragma once
// The paths Topology::get_block_path and get_port_path give, for a pass that
// asks for many of them: each system's and block's path is made once, not
// once per port that hangs below it.

#include <string>
#include <vector>

#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "topology/topology.hpp"

namespace kestavo {

class TopologyPaths {
 public:
  // The topology must outlive this and stay unchanged while it is used.
  explicit TopologyPaths(const Topology& topology);

  // As Topology::get_block_path, its failure included.
  Result<const std::string*> block(BlockId id);
  // As Topology::get_port_path, its failure included.
  Result<std::string> port(PortId id);

 private:
  const std::string& system(SystemId id);

  const Topology& topology_;
  // By slot; a slot's entry is made for the key first met there, which is
  // the topology's as long as it does not change.
  std::vector<std::string> systems_, blocks_;
  std::vector<bool> system_made_, block_made_;
  std::vector<SystemId> pending_;  // scratch of `system`
};

}  // namespace kestavo
