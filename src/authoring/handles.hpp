#pragma once
// What closing a block or a subsystem scope hands back: snapshots of the
// signals declared, which never refer back to the builder.

#include <string>

#include "authoring/signal.hpp"

namespace kestavo {

struct PyBlockHandle {
  std::string path;     // the block's full path
  SignalRecordMap signals;  // every signal the block declared, by name
};

struct PySubsystemHandle {
  std::string path;   // the subsystem's full path
  std::string name;   // its bare name
  SignalRecordMap ports;  // its exported ports: outputs, then inputs shadowing them
};

}  // namespace kestavo
