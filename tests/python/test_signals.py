"""Expression signals: conversions, operators, indexing, expr, hash, resources."""

import json
import math
import subprocess
import sys
import textwrap
import threading

import pytest

from builder_support import message_of
from deep_support import NODE_CAP_MESSAGE, doubled_builder
from kestavo_core import _core as c

np = pytest.importorskip("numpy")


def sig(dim=1):
    """A fresh expression signal of shape `dim` (Float)."""
    return c.expr("add", [0.0] * dim if dim != 1 else 0.0, [0.0] * dim if dim != 1 else 0.0)


def node(s):
    return s.to_expr_dict()["expr"]


def arg_json(value):
    """The node `expr("neg", value, shape=..., dtype=...)` gets for value."""
    return node(c.expr("neg", value))["args"][0]


# ---- conversions -------------------------------------------------------


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 7


CONVERSIONS = [
    # value, dtype, shape, JSON value
    (1.5, "Float", [1], 1.5),
    (3, "Float", [1], 3),
    (True, "Bool", [1], True),
    (np.bool_(True), "Bool", [1], True),
    (np.bool_(False), "Bool", [1], False),
    (np.int64(4), "Float", [1], 4),
    (np.float64(0.25), "Float", [1], 0.25),
    (np.array(2.0), "Float", [1], 2.0),
    (np.array([3]), "Float", [1], [3]),
    (np.array([1.0, 2.0]), "Float", [2], [1.0, 2.0]),
    (np.array([[1, 2], [3, 4]]), "Float", [2, 2], [[1, 2], [3, 4]]),
    (Floaty(), "Float", [1], 2.5),
    (Indexy(), "Float", [1], 7),
    (2**70, "Float", [1], float(2**70)),
    ([], "Float", [0], []),
    ((), "Float", [0], []),
    ([5], "Float", [1], [5]),
    ([True, 1.0], "Bool", [2], [True, 1.0]),
    ([1.0, True], "Float", [2], [1.0, True]),
    ([[1, 2], [3, 4]], "Float", [2, 2], [[1, 2], [3, 4]]),
    ("text", "Float", [1], "text"),
    (None, "Float", [1], None),
    ({"b": 1, "a": [2]}, "Float", [1], {"a": [2], "b": 1}),
    (slice(1, None, 2), "Float", [1], {"_type": "slice", "start": 1, "stop": None, "step": 2}),
]


@pytest.mark.parametrize("value,dtype,shape,expected", CONVERSIONS)
def test_conversion_table(value, dtype, shape, expected):
    lit = arg_json(value)
    assert lit["kind"] == "literal"
    assert lit["dtype"] == dtype
    assert lit["shape"] == shape
    assert lit["value"] == expected
    assert type(lit["value"]) is type(expected)


def test_list_with_signal_is_a_list_node():
    x = sig()
    n = arg_json([x, 0.0])
    assert n["kind"] == "list"
    assert n["items"][0]["kind"] == "signal"
    assert n["items"][1] == {"kind": "literal", "dtype": "Float", "shape": [1], "value": 0.0}


def test_signal_node_is_its_own():
    x = sig()
    assert arg_json(x) == x.to_expr_dict()


REFUSALS = [
    ({1, 2}, TypeError, "Cannot convert object of type set to a Kestavo literal."),
    (b"xy", TypeError, "Cannot convert object of type bytes to a Kestavo literal."),
    (object(), TypeError, "Cannot convert object of type object to a Kestavo literal."),
    (float("nan"), TypeError, "Cannot convert non-finite float nan to a Kestavo literal."),
    (float("inf"), TypeError, "Cannot convert non-finite float inf to a Kestavo literal."),
    (-float("inf"), TypeError, "Cannot convert non-finite float -inf to a Kestavo literal."),
    ([[1, 2], [3]], TypeError, "Cannot convert a ragged nested sequence to a Kestavo literal."),
    ([[1, 2], 3], TypeError, "Cannot convert a ragged nested sequence to a Kestavo literal."),
    ([[[1]]], ValueError, "Only 0D, 1D, 2D dimensions are supported, got 3D"),
    (slice(1.5, 2), TypeError, "integer"),
    ({1: 2}, TypeError, "cannot be cast as 'str'"),
]


@pytest.mark.parametrize("value,exc,text", REFUSALS)
def test_refusals(value, exc, text):
    with pytest.raises(exc) as info:
        c.expr("neg", value)
    assert text in str(info.value)


def test_deep_nesting_is_refused():
    v = 0.0
    for _ in range(100):
        v = [v]
    with pytest.raises(TypeError, match="nested more than 64 levels deep"):
        c.expr("neg", v)


def test_cycle_is_refused_cleanly():
    a = []
    a.append(a)
    with pytest.raises(TypeError, match="nested more than 64 levels deep"):
        c.expr("neg", a)


def test_self_returning_tolist_ends():
    class Loop:
        def tolist(self):
            return self

    with pytest.raises(TypeError, match="nested more than 64 levels deep"):
        c.expr("neg", Loop())


def test_mutating_dict_is_refused():
    d = {}

    class Grow:
        def __float__(self):
            d["new"] = 1
            return 1.0

    d["a"] = Grow()
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        c.expr("neg", d)


def test_dict_keys_changed_is_refused():
    d = {}

    class Swap:
        def __float__(self):
            del d["b"]
            d["c"] = 2.0
            return 1.0

    d["a"] = Swap()
    d["b"] = 1.0
    with pytest.raises(RuntimeError, match="dictionary keys changed during iteration"):
        c.expr("neg", d)


def test_expr_shape_accepts_index_objects():
    a = sig(2)
    assert c.expr("add", a, a, shape=np.int64(2)).dim == [2]
    assert c.expr("add", a, a, shape=[np.int64(2)]).dim == [2]
    assert c.expr("add", a, a, shape=range(2, 3)).dim == [2]


def test_other_exceptions_are_not_swallowed():
    class Bad:
        def __float__(self):
            raise KeyError("boom")

    with pytest.raises(KeyError):
        c.expr("neg", Bad())

    class BadLookup:
        def __getattr__(self, name):
            raise KeyError(name)

    with pytest.raises(KeyError):
        c.expr("neg", BadLookup())


# ---- operators ---------------------------------------------------------


def args_of(s):
    return node(s)["args"]


def test_binary_operators():
    a, b = sig(), sig()
    cases = [
        (a + b, "add"), (a - b, "sub"), (a * b, "mul"), (a / b, "truediv"),
        (a ** b, "pow"), (a < b, "less_than"), (a <= b, "less_equal"),
        (a > b, "greater_than"), (a >= b, "greater_equal"),
    ]
    for s, op in cases:
        n = node(s)
        assert n["op"] == op and s.name == op and s.kind == "expr" and s.path == ""
        assert n["args"] == [a.to_expr_dict(), b.to_expr_dict()]


def test_matmul():
    m = c.expr("add", [[1.0, 2.0], [3.0, 4.0]], [[0.0, 0.0], [0.0, 0.0]])
    s = m @ m
    assert node(s)["op"] == "matmul" and s.dim == [2, 2]


def test_reflected_forms_keep_source_order():
    a = sig()
    for s, op in [(1 + a, "add"), (2 - a, "sub"), (3 * a, "mul"), (4 / a, "truediv"), (5 ** a, "pow")]:
        n = node(s)
        assert n["op"] == op
        assert n["args"][0]["kind"] == "literal"
        assert n["args"][1] == a.to_expr_dict()


def test_compare_with_signal_on_right():
    a = sig()
    n = node(1 < a)
    assert n["op"] == "greater_than"
    assert n["args"][0] == a.to_expr_dict() and n["args"][1]["value"] == 1


def test_pow_modulus_ignored_and_neg_and_transpose():
    a = sig()
    assert node(pow(a, 2, 5))["args"] == node(a ** 2)["args"]
    assert node(pow(2, a, 5))["args"][1] == a.to_expr_dict()
    assert node(-a)["op"] == "neg" and node(-a)["args"] == [a.to_expr_dict()]
    t1, t2 = a.T, a.T
    assert node(t1)["op"] == "transpose" and t1 is not t2
    assert node(t1)["expr_id"] != node(t2)["expr_id"]


@pytest.mark.parametrize("fn", [
    lambda s: s // 2, lambda s: s % 2, lambda s: +s, lambda s: abs(s), lambda s: ~s,
    lambda s: s << 1, lambda s: s & 1, lambda s: s | 1, lambda s: s ^ 1, lambda s: iter(s),
])
def test_unsupported_operators(fn):
    with pytest.raises(TypeError):
        fn(sig())


def test_unconvertible_operand_raises_typeerror():
    a = sig()
    with pytest.raises(TypeError, match="Cannot convert object of type object to a Kestavo literal."):
        a + object()
    with pytest.raises(TypeError, match="Cannot convert object of type object to a Kestavo literal."):
        object() + a


def test_shape_mismatch_is_valueerror():
    with pytest.raises(ValueError, match="Invalid expression metadata for operation 'add'"):
        sig(2) + sig(3)


def test_inplace_rebinds():
    a = sig()
    old = a
    a += 1
    assert a is not old and node(a)["op"] == "add" and node(old)["op"] == "add"
    assert node(a)["args"][0] == old.to_expr_dict()


def test_truth_value_refused():
    msg = "Signal cannot be used as a Python boolean. Use ks.math.where or ks.math.if_else."
    a = sig()
    for fn in (bool, lambda s: not s, lambda s: s and 1):
        with pytest.raises(TypeError) as info:
            fn(a)
        assert msg in str(info.value)


def test_equality_is_identity():
    a, b = sig(), sig()
    assert (a == a) is True and (a != a) is False
    assert (a == b) is False and (a != b) is True


def test_repr():
    assert repr(sig()) == "Signal(<expr add>)"
    assert repr(-sig()) == "Signal(<expr neg>)"


def test_numpy_array_on_left_defers():
    a = sig(2)
    s = np.array([1.0, 2.0]) + a
    assert isinstance(s, c.PySignal) and node(s)["args"][0]["value"] == [1.0, 2.0]


# ---- indexing ----------------------------------------------------------


INDEXING = [
    (lambda s: s[0], [{"kind": "integer", "value": 0}]),
    (lambda s: s[-1], [{"kind": "integer", "value": -1}]),
    (lambda s: s[1:3], [{"kind": "slice", "start": 1, "stop": 3, "step": None}]),
    (lambda s: s[0, ::2], [{"kind": "integer", "value": 0}, {"kind": "slice", "start": None, "stop": None, "step": 2}]),
    (lambda s: s[np.int64(1)], [{"kind": "integer", "value": 1}]),
]


def index_items(s):
    idx = node(s)["args"][1]
    assert idx["kind"] == "index"
    return idx["items"]


@pytest.mark.parametrize("fn,items", INDEXING)
def test_indexing_table(fn, items):
    m = c.expr("add", [[1.0, 2.0, 3.0]] * 4, [[0.0, 0.0, 0.0]] * 4)
    assert index_items(fn(m)) == items


COUNT = "Normal indexing requires one or two integer/slice selectors."
KIND = "Normal indexing accepts only integer and slice selectors; use ks.math.get_at() for symbolic gather indices."


@pytest.mark.parametrize("key,text", [
    ((), COUNT), ((0, 1, 2), COUNT), ([0, 1], KIND), (Ellipsis, KIND), (None, KIND), (2**70, KIND), (1.0, KIND),
])
def test_indexing_refusals(key, text):
    a = sig(3)
    with pytest.raises(TypeError) as info:
        a[key]
    assert text in str(info.value)
    with pytest.raises(TypeError) as info:
        a[a]
    assert KIND in str(info.value)


def test_slice_bound_not_integer():
    with pytest.raises(TypeError):
        sig(3)[1.5:2]


# ---- expr --------------------------------------------------------------


def test_expr_shape_and_dtype_forms():
    a, b = sig(), sig()
    assert c.expr("add", a, b, shape=1).dim == [1]
    assert c.expr("add", a, b, shape=[]).dim == [1]
    assert c.expr("add", a, b, shape=(1,)).dim == [1]
    assert c.expr("add", a, b, dtype="Float").dtype == "Float"
    with pytest.raises(ValueError, match=r"explicit shape Vector\(2\) conflicts with inferred shape Scalar"):
        c.expr("add", a, b, shape=2)
    with pytest.raises(ValueError, match="explicit dtype Bool conflicts with inferred dtype Float"):
        c.expr("add", a, b, dtype="Bool")
    with pytest.raises(TypeError):
        c.expr("add", a, b, shape=None)
    with pytest.raises(OverflowError):
        c.expr("add", a, b, shape=-1)
    with pytest.raises(ValueError, match="Unsupported data type 'float'"):
        c.expr("add", a, b, dtype="float")
    with pytest.raises(ValueError, match="got 3D"):
        c.expr("add", a, b, shape=[1, 2, 3])
    with pytest.raises(TypeError, match="'op'"):
        c.expr(3, a)


def test_expr_keyword_errors_come_before_positional_ones():
    # The bad dtype is reported although the positional argument is bad too.
    with pytest.raises(ValueError, match="Unsupported data type 'x'"):
        c.expr("add", object(), dtype="x")
    # Keywords in the order given: shape fails first here.
    with pytest.raises(TypeError):
        c.expr("add", 1.0, 1.0, shape=None, dtype="x")


def test_expr_other_keywords_go_to_kwargs():
    a = sig()
    n = node(c.expr("sum", a, axis=0, shape=1, dtype="Float")) if False else None
    s = c.expr("add", a, a, extra=2.0)
    assert node(s)["kwargs"] == {"extra": {"kind": "literal", "dtype": "Float", "shape": [1], "value": 2.0}}
    assert "shape" not in node(s)["kwargs"]


def test_expr_unknown_and_uninferable():
    with pytest.raises(ValueError, match="Invalid operation: 'nope'"):
        c.expr("nope", 1.0)


ID_SCRIPT = textwrap.dedent(
    """
    from kestavo_core import _core as c
    ids = []
    ids.append(c.expr("add", 1.0, 2.0).to_expr_dict()["expr_id"])
    try:
        c.expr("no_such_op", 1.0)
    except ValueError:
        pass
    ids.append(c.expr("neg", 1.0).to_expr_dict()["expr_id"])
    try:
        c.expr("add", [1.0, 2.0], [1.0, 2.0, 3.0])
    except ValueError:
        pass
    s = c.expr("neg", 1.0)
    ids.append(s.to_expr_dict()["expr_id"])
    ids.append(s.T.to_expr_dict()["expr_id"])
    ids.append(s.T.to_expr_dict()["expr_id"])
    print(",".join(ids))
    """
)


def test_ids_in_fresh_process():
    out = subprocess.run([sys.executable, "-c", ID_SCRIPT], capture_output=True, text=True, check=True).stdout
    assert out.strip() == "e1,e2,e4,e5,e6"


# ---- hash --------------------------------------------------------------


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & 0xFFFFFFFFFFFFFFFF


def siphash13(data: bytes) -> int:
    """An independent SipHash-1-3 with zero keys."""
    M = 0xFFFFFFFFFFFFFFFF
    v0, v1, v2, v3 = 0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573

    def rnd(v0, v1, v2, v3):
        v0 = (v0 + v1) & M; v1 = _rotl(v1, 13) ^ v0; v0 = _rotl(v0, 32)
        v2 = (v2 + v3) & M; v3 = _rotl(v3, 16) ^ v2
        v0 = (v0 + v3) & M; v3 = _rotl(v3, 21) ^ v0
        v2 = (v2 + v1) & M; v1 = _rotl(v1, 17) ^ v2; v2 = _rotl(v2, 32)
        return v0, v1, v2, v3

    n = len(data)
    full = n - n % 8
    for i in range(0, full, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v3 ^= m
        v0, v1, v2, v3 = rnd(v0, v1, v2, v3)
        v0 ^= m
    b = ((n & 0xFF) << 56) | int.from_bytes(data[full:], "little")
    v3 ^= b
    v0, v1, v2, v3 = rnd(v0, v1, v2, v3)
    v0 ^= b
    v2 ^= 0xFF
    for _ in range(3):
        v0, v1, v2, v3 = rnd(v0, v1, v2, v3)
    return v0 ^ v1 ^ v2 ^ v3


def expected_hash(expr_id: str) -> int:
    h = siphash13((1).to_bytes(8, "little") + expr_id.encode() + b"\xff")
    if h >= 1 << 63:
        h -= 1 << 64
    return -2 if h == -1 else h


def test_hash_matches_siphash13():
    for _ in range(5):
        s = sig()
        assert hash(s) == expected_hash(s.to_expr_dict()["expr_id"])


# ---- resources: no declaration function yet, so only the class ---------


def test_resource_class_has_no_constructor():
    with pytest.raises(TypeError, match="cannot create 'builtins.PyResource' instances"):
        c.PyResource()


# ---- big chains --------------------------------------------------------


def test_long_chain_builds_and_drops():
    s = sig()
    x = sig()
    for _ in range(10**6):
        s = s + x
    del s


def test_chain_writes_json():
    s = sig()
    for _ in range(10**4):
        s = s + 1.0
    text = s.to_expr_json()
    assert text.startswith('{"kind":"signal"')


# ---- to_expr_dict: the JSON text read back -----------------------------


def in_deep_thread(fn):
    """fn() in a thread with a large stack and a raised recursion limit, as
    json.loads, json.dumps and == of deeply nested values need."""
    out = {}

    def run():
        try:
            out["value"] = fn()
        except BaseException as e:  # handed to the caller
            out["error"] = e

    limit = sys.getrecursionlimit()
    size = threading.stack_size(512 << 20)
    sys.setrecursionlimit(1_000_000)
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(size)
        sys.setrecursionlimit(limit)
    if "error" in out:
        raise out["error"]
    return out["value"]


def same(a, b):
    """Equal, with the same key orders and the same int, float and bool types."""
    return a == b and json.dumps(a) == json.dumps(b)


def declared_inputs(n, dim=(1,)):
    b = c.PyIrBuilder()
    b.begin_system("s")
    b.begin_block("b", "T")
    xs = [c._ks_input(f"x{i}", list(dim), unit="m", description=f"drive {i}") for i in range(n)]
    b.end_block()
    b.end_system()
    return xs


@pytest.mark.parametrize("terms", [1, 200, 5000])
def test_to_expr_dict_of_a_sum_is_the_json_text_read_back(terms):
    s = sum(declared_inputs(terms))
    native = s.to_expr_dict()  # here, at the interpreter's own limits
    assert in_deep_thread(lambda: same(native, json.loads(s.to_expr_json())))


LITERAL_VALUES = [1.0, 1, 1e2, -0.0, 2.5, 1e300, 5e-324, 2**63 - 1, -(2**63), True, None, "a\nb\"\u00e9\x01",
                  {"b": 1, "a": [2.5, None, False]}, slice(1, None, 2)]


def test_to_expr_dict_of_every_node_kind_is_the_json_text_read_back():
    b = c.PyIrBuilder()
    b.begin_system("s")
    b.begin_block("b", "T")
    x = c._ks_state("x", [3], unit="rad", description="angle")
    table = c._ks_resource("Root.b.tab", "tab", "interpolator", data={"g": [0, 1]}, input_dims=[[1]],
                           output_dim=[2])
    b.end_block()
    b.end_system()
    parts = [c.expr("neg", v) for v in LITERAL_VALUES]
    parts += [x, x.T, x[1], x[-1], x[0:2], x[::2], table(x[0]), c.expr("neg", [x[0], 0.5]),
              c.expr("neg", [1.0, 2, 3]), c.expr("add", x, x, shape=[3], dtype="Float", extra=2.0, mode="wrap")]
    for s in parts:
        assert same(s.to_expr_dict(), json.loads(s.to_expr_json())), s.to_expr_json()
    assert list(x.to_expr_dict().items())[-2:] == [("expr", None), ("expr_id", None)]


def test_to_expr_dict_of_a_long_chain_returns():
    (x,) = declared_inputs(1)
    s = x
    for _ in range(10**5):
        s = s + x
    node = s.to_expr_dict()
    depth = 0
    while node["expr"] is not None:
        e = node["expr"]
        assert (e["op"], e["args"][1]["path"], e["shape"], e["dtype"]) == ("add", "Root.b::x0", [1], "Float")
        node = e["args"][0]
        depth += 1
    assert depth == 10**5 and node["path"] == "Root.b::x0" and node["expr_id"] is None


def test_shared_graphs_too_large_to_write_are_refused_at_once():
    b, s = doubled_builder()
    with pytest.raises(ValueError) as written:
        b.to_json()
    assert message_of(written.value) == NODE_CAP_MESSAGE
    for view in (s.to_expr_json, s.to_expr_dict):
        with pytest.raises(ValueError) as e:
            view()
        assert e.value.args[0] == written.value.args[0]
