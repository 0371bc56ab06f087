#pragma once
// Every signal a description declares, at every level, under its stored path.
// The first record offered for a path is kept; a later offer only marks the
// path as declared more than once. The index stays open to `insert`, so one
// index can follow a description while it is being declared.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ir/kind.hpp"
#include "ir/port.hpp"
#include "model/types.hpp"

namespace kestavo {

struct SystemIr;

struct SignalMetadata {
  PortFields port{};  // the port record's own fields, its path as stored
  SignalKind kind = SignalKind::Input;  // where the port was found, not the record's own kind
  std::optional<Manifold> manifold{};
  // The SO3 storage form of `port.dim`; absent unless the manifold is SO3
  // and the shape is a valid storage shape.
  std::optional<SO3Representation> representation{};

  static SignalMetadata from_block_port(const PortDecl& decl, SignalKind kind);
  // The port's own signal kind, expression and default are not read.
  static SignalMetadata from_system_port(const PortIr& port, SignalKind kind);

  friend bool operator==(const SignalMetadata&, const SignalMetadata&) = default;
};

struct IrSignalIndex {
  // Lookups by path only; never iterated for output.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using SignalMap = std::unordered_map<std::string, SignalMetadata, PathHash, std::equal_to<>>;

  SignalMap signals;                              // one entry per distinct path, the first offered
  std::set<std::string, std::less<>> duplicates;  // paths offered more than once, each held once

  // Keeps `metadata` under its port's path unless the path is already held, in
  // which case the path joins `duplicates` and `metadata` is dropped.
  void insert(SignalMetadata metadata);
  // The record under exactly `path`, or null.
  const SignalMetadata* get(std::string_view path) const;

  friend bool operator==(const IrSignalIndex&, const IrSignalIndex&) = default;
};

// What lowering and the Jacobian declaration ask of a signal index.
class SignalLookup {
 public:
  // The record in force under exactly `path`, or none.
  virtual std::optional<SignalMetadata> find(std::string_view path) const = 0;
  // Whether `path` is declared more than once.
  virtual bool is_duplicate(std::string_view path) const = 0;

 protected:
  ~SignalLookup() = default;
};

// A collected index seen through SignalLookup.
class IndexLookup final : public SignalLookup {
 public:
  explicit IndexLookup(const IrSignalIndex& index) : index_(index) {}
  std::optional<SignalMetadata> find(std::string_view path) const override;
  bool is_duplicate(std::string_view path) const override;

 private:
  const IrSignalIndex& index_;
};

// Inserts every signal of `system` and its subsystems into `index`: per
// system, its inputs, its outputs, then per block the inputs, outputs,
// states, discrete states and parameters; then each subsystem's tree.
void collect_signals(const SystemIr& system, IrSignalIndex& index);

}  // namespace kestavo
