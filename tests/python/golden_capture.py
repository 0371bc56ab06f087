"""Captures everything observable about one golden model (golden_models.py)
as named byte strings, in a fresh interpreter:

    python golden_capture.py MODEL OUTDIR

writes one file per capture into OUTDIR. test_golden.py compares them with
the committed goldens; regen_golden.py writes those.

A builder model gives its description (`to_json`), `_artifact_schema` with
and without expressions (json.dumps, dict key orders kept), the same read
back through PySystemIr.from_json, the artifact (its decompressed CBOR
document and the compressed bytes), the restored plan's re-saved bytes, and
a snapshot of every view of the compiled and of the restored plan. A
restored model (an artifact of the C++ side) gives the decompressed
document, the re-saved bytes and the views.

A view snapshot walks every object of the module reachable from the plan:
its repr (where it has its own), len, truth value and iteration, every
getter of its class in the class's order, every method without arguments,
and every method taking a path called with every path of the model and a
few unknown names (exceptions recorded with their texts). Plain Python
values are recorded as their repr, which keeps dict key orders, tuples and
float digits.
"""

import json
import pathlib
import sys
from collections.abc import Mapping

import cbor2

from artifact_support import document_of
from kestavo_core import _core as ks
import golden_malformed
import golden_models

# Names a path lookup is also tried with: empty, partial, near misses and
# non-ASCII.
UNKNOWN_PATHS = ["", "Root", "Root.", "Root::", "::", "Root.none", "Root::none", "Root.none::x", "root",
                 "Root.\u00e9::x"]

# Methods pinned elsewhere (the artifact, the description) or that change
# the object.
SKIPPED = {"to_artifact_bytes", "to_json", "_artifact_schema", "begin_system", "end_system", "begin_subsystem",
           "end_subsystem", "begin_block", "end_block", "_mark_failed", "finalize"}


_CORE = {}
_SCALARS = (str, int, float, bool, type(None), bytes)

# Getters that build a new signal from this one: walking them would not end.
SIGNAL_VALUED = {(ks.PySignal, "T")}


def is_core(value):
    """Whether the value is an object of the module (its classes and their
    unbound iterator classes)."""
    t = type(value)
    core = _CORE.get(t)
    if core is None:
        core = _CORE[t] = t.__module__ == "builtins" and t.__name__.startswith("Py")
    return core


def has_core(value):
    if type(value) in _SCALARS:
        return False
    if is_core(value):
        return True
    if isinstance(value, (list, tuple)):
        return any(has_core(v) for v in value)
    if isinstance(value, dict):
        return any(has_core(k) or has_core(v) for k, v in value.items())
    return False


def raised(error):
    return {"raises": type(error).__name__, "text": str(error)}


class Walker:
    def __init__(self, probes):
        self.probes = probes
        # Below an expression node its subtree's dict form repeats what the
        # root's already holds: it is taken at roots only.
        self.in_expr = False

    def guarded(self, call, *args):
        try:
            return self.snap(call(*args))
        except RecursionError:
            raise
        except Exception as error:  # noqa: BLE001 - every refusal is pinned with its text
            return raised(error)

    def snap(self, value):
        if is_core(value):
            return self.core(value)
        if not has_core(value):
            return repr(value)
        if isinstance(value, (list, tuple)):
            return {type(value).__name__: [self.snap(v) for v in value]}
        return {"dict": [[repr(k), self.snap(v)] for k, v in value.items()]}

    def core(self, obj):
        cls = type(obj)
        if cls is not ks.PyExprNode:
            return self.members(obj, cls, nested=False)
        nested, self.in_expr = self.in_expr, True
        try:
            return self.members(obj, cls, nested)
        finally:
            self.in_expr = nested

    def members(self, obj, cls, nested):
        out = {"type": cls.__name__}
        own = vars(cls)
        if cls.__repr__ is not object.__repr__:
            out["repr"] = self.guarded(repr, obj)
        if "__len__" in own:
            out["len"] = self.guarded(len, obj)
        if "__bool__" in own:
            out["bool"] = self.guarded(bool, obj)
        if "__iter__" in own:
            it = iter(obj)
            out["iter_type"] = type(it).__name__
            out["iter"] = self.guarded(list, it)
        for name, attr in own.items():
            if name.startswith("__") or name in SKIPPED:
                continue
            kind = type(attr).__name__
            if kind == "getset_descriptor":
                if (cls, name) in SIGNAL_VALUED:
                    out[name] = self.guarded(lambda: getattr(obj, name).to_expr_json())
                else:
                    out[name] = self.guarded(getattr, obj, name)
            elif kind == "method_descriptor":
                if nested and name == "to_dict":
                    continue
                params = parameters(attr.__text_signature__)
                method = getattr(obj, name)
                if not params:
                    out[name + "()"] = self.guarded(method)
                elif len(params) == 1:
                    out[f"{name}({params[0]})"] = {p: self.guarded(method, p) for p in self.probes}
                    out[f"{name}(3)"] = self.guarded(method, 3)
                else:  # not an Exception: `guarded` must not record it
                    raise SystemExit(f"{cls.__name__}.{name} takes {params}: add a way to call it")
        return out


def parameters(signature):
    """The positional parameters of a text signature, without $self."""
    inner = signature[signature.index("(") + 1:signature.rindex(")")]
    out = []
    for p in (p.strip() for p in inner.split(",")):
        if p in ("*", "/") or p.startswith("*") or "=" in p:
            break
        if p and p != "$self":
            out.append(p)
    return out


def dumps(value, levels=3):
    """JSON with the first `levels` levels of objects one member a line, the
    rest compact (the C encoder: indenting every level is slow on large
    snapshots)."""
    return _dumps(value, levels, "").encode()


def _dumps(value, levels, pad):
    if levels == 0 or not isinstance(value, dict) or not value:
        return json.dumps(value, ensure_ascii=False)
    inner = pad + " "
    members = (f"{inner}{json.dumps(k, ensure_ascii=False)}: {_dumps(v, levels - 1, inner)}" for k, v in value.items())
    return "{\n" + ",\n".join(members) + "\n" + pad + "}"


def paths_in(value, into):
    """Every string of a decoded document that looks like a path (from
    "Root"), walked without recursion."""
    stack = [value]
    while stack:
        v = stack.pop()
        if isinstance(v, str):
            if v.startswith("Root"):
                into.add(v)
        elif isinstance(v, Mapping):
            stack.extend(v.keys())
            stack.extend(v.values())
        elif isinstance(v, (list, tuple, frozenset)):
            stack.extend(v)
    return into


def probes_of(*documents):
    """The paths of the documents, the block or system path of each port
    path and every enclosing system path, then the unknown names."""
    found = set()
    for doc in documents:
        paths_in(doc, found)
    for path in list(found):
        owner = path.split("::")[0]
        parts = owner.split(".")
        found.update(".".join(parts[:i]) for i in range(1, len(parts) + 1))
    return sorted(found) + [p for p in UNKNOWN_PATHS if p not in found]


def plan_captures(plan, artifact, probes, prefix):
    """The artifact, the re-saved bytes of the restored plan, and the views
    of both plans."""
    out = {}
    restored = ks.PyCompiledPlan.from_artifact_bytes(artifact)
    if plan is not None:
        out["views.json"] = dumps(Walker(probes).snap(plan))
    out[f"{prefix}.cbor"] = document_of(artifact)
    out[f"{prefix}.zst"] = artifact
    resaved = restored.to_artifact_bytes()
    out["resaved.zst"] = resaved
    out["resaved.cbor"] = document_of(resaved)
    out["restored_views.json"] = dumps(Walker(probes).snap(restored))
    return out


def builder_captures(name):
    builder, objects = golden_models.BUILDERS[name]()
    out = {}
    description = builder.to_json()
    out["description.json"] = description.encode()
    out["schema.json"] = json.dumps(builder._artifact_schema()).encode()
    out["schema_no_exprs.json"] = json.dumps(builder._artifact_schema(include_exprs=False)).encode()
    ir = ks.PySystemIr.from_json(description)
    out["system_ir.json"] = ir.to_json().encode()
    out["system_ir_schema.json"] = json.dumps(ir._artifact_schema()).encode()
    out["system_ir_schema_no_exprs.json"] = json.dumps(ir._artifact_schema(include_exprs=False)).encode()
    finalized = builder.finalize()
    out["finalized.json"] = finalized.to_json().encode()
    authoring = Walker(UNKNOWN_PATHS)
    out["authoring.json"] = dumps({"builder": authoring.snap(builder), "finalized": authoring.snap(finalized),
                                   "system_ir": authoring.snap(ir),
                                   "objects": {k: authoring.snap(v) for k, v in objects.items()}})
    plan = ks.PyCompiler.compile_from_builder(builder)
    artifact = plan.to_artifact_bytes()
    probes = probes_of(json.loads(description))
    out.update(plan_captures(plan, artifact, probes, "artifact"))
    return out


def restored_captures(name):
    artifact = golden_models.RESTORED[name].read_bytes()
    probes = probes_of(cbor2.loads(document_of(artifact)))
    return plan_captures(None, artifact, probes, "input")


def refused_captures():
    out = {}
    for name, declare in golden_models.REFUSED.items():
        builder = ks.PyIrBuilder()
        builder.begin_system(name)
        declare(builder)
        builder.end_system()
        try:
            ks.PyCompiler.compile_from_builder(builder)
            error = None
        except Exception as e:  # noqa: BLE001
            error = raised(e)
        out[name] = {"description": builder.to_json(), "compile": error}
    return {"refused.json": dumps(out)}


def module_captures():
    walker = Walker(UNKNOWN_PATHS)
    names = json.loads(ks.registered_ops_json())
    hooks = {}
    for hook in ("raise_missing_derivative_error", "raise_missing_next_state_error", "raise_missing_output_error"):
        hooks[hook] = walker.guarded(getattr(ks, hook), "Root.sub.blk", "x\u00e9")
    out = {
        "registered_ops_json": ks.registered_ops_json(),
        "op_specs": {n: walker.guarded(ks.get_op_spec, n) for n in names + ["nope", ""]},
        "runtime_hooks": hooks,
        "compiler": walker.snap(ks.PyCompiler()),
    }
    return {"module.json": dumps(out)}


def reader_error_captures():
    # The example's plan map carries the spliced expressions.
    builder, _ = golden_models.BUILDERS["example"]()
    artifact = ks.PyCompiler.compile_from_builder(builder).to_artifact_bytes()
    lines = (json.dumps(case, ensure_ascii=False) for case in golden_malformed.outcomes(artifact))
    return {"reader_errors.json": ("[\n" + ",\n".join(lines) + "\n]").encode()}


def capture(name):
    if name in golden_models.BUILDERS:
        return builder_captures(name)
    if name in golden_models.RESTORED:
        return restored_captures(name)
    if name == "refused":
        return refused_captures()
    if name == "module":
        return module_captures()
    if name == "reader_errors":
        return reader_error_captures()
    raise SystemExit(f"unknown model {name!r}")


def main():
    # The walk recurses along expression trees (a few frames a level): the
    # Jacobian of the chain is some hundreds of levels deep.
    sys.setrecursionlimit(20000)
    name, outdir = sys.argv[1], pathlib.Path(sys.argv[2])
    outdir.mkdir(parents=True, exist_ok=True)
    for file, data in capture(name).items():
        (outdir / file).write_bytes(data)


if __name__ == "__main__":
    main()
