"""Builders of system descriptions in their JSON form, for tests that read
them with PySystemIr.from_json, and a key-order-aware view of dicts."""


def ordered(value):
    """The value with every dict turned into a list of (key, value) pairs, so
    that comparing also compares key orders."""
    if isinstance(value, dict):
        return [(k, ordered(v)) for k, v in value.items()]
    if isinstance(value, list):
        return [ordered(v) for v in value]
    return value


def decl(name, path, dim, kind, **extra):
    d = {"name": name, "path": path, "dim": dim, "dtype": extra.pop("dtype", "Float"),
         "description": extra.pop("description", ""), "unit": extra.pop("unit", ""), "kind": kind,
         "manifold": None, "default_value": None}
    d.update(extra)
    return d


def port(name, path, dim, **extra):
    p = {"name": name, "path": path, "dim": dim, "dtype": "Float", "description": "", "unit": "", "expr": None,
         "expr_id": None, "signal_kind": None, "default_value": None, "manifold": None}
    p.update(extra)
    return p


def signal_json(name, path, kind, dim, **extra):
    s = {"kind": "signal", "name": name, "path": path, "signal_kind": kind, "dim": dim, "dtype": "Float",
         "unit": "", "description": "", "expr": None, "expr_id": None}
    s.update(extra)
    return s


def block(name, type_id, **fields):
    b = {"name": name, "type_id": type_id, "config": {}, "inputs": {}, "states": {}, "discrete_states": {},
         "params": {}, "outputs": {}, "output_exprs": {}, "dynamics": {}, "next_step": {}, "constraints": {},
         "effects": {}, "effect_output_paths": {}, "jacobian": None}
    b.update(fields)
    return b


def system(name, **fields):
    s = {"schema": "kestavo.system-ir", "name": name, "blocks": {}, "subsystems": {}, "connections": [],
         "system_inputs": [], "system_outputs": [], "resources": {}}
    s.update(fields)
    return s
