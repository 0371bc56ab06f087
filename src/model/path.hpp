#pragma once
// Path strings: "Root", "Root.ctrl.plant", "Root.ctrl.plant::y".

#include <string>
#include <string_view>

namespace kestavo {

// parent + "." + name; checks nothing.
std::string make_block_path(std::string_view parent, std::string_view name);
// block + "::" + port; checks nothing.
std::string make_port_path(std::string_view block, std::string_view port);

}  // namespace kestavo
