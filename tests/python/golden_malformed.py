"""Malformed inputs of the readers reachable from Python, for the golden
tests: PySystemIr.from_json (the JSON reader, the system description's
reader and, inside a block, the expression reader) and
PyCompiledPlan.from_artifact_bytes (the compression layer, the artifact's
CBOR readers and, inside a block program, the expression reader).

Sources: the seed corpora of the fuzz targets, each whole, truncated and
with its middle byte overwritten, and hand-made refusals (wrong types,
unknown variants, duplicate fields, depth and size bombs). `outcomes()`
gives every case's exception class and exact text, or "ok".
"""

import zstandard

from artifact_support import SCHEMA_VERSION, compress, document_of, envelope, head, plan_entries, plan_map, text_head
from kestavo_core import _core as ks
import golden_models

CORPUS = golden_models.ROOT / "fuzz" / "corpus"


def corpus(*targets):
    return [(f"{t}/{p.name}", p.read_bytes()) for t in targets for p in sorted((CORPUS / t).iterdir())]


def variants(inputs):
    """Each input whole, cut after its first byte, in half and before its
    last byte, and with its middle byte overwritten by 0xFF and by '"'."""
    out = []
    for name, data in inputs:
        n = len(data)
        out.append((name, data))
        if n >= 2:
            out.extend((f"{name}[:{cut}]", data[:cut]) for cut in (1, n // 2, n - 1))
        if n:
            out.extend((f"{name}[{n // 2}]=0x{c:02X}", data[:n // 2] + bytes([c]) + data[n // 2 + 1:])
                       for c in (0xFF, 0x22))
    return out


def text_of(data):
    # from_json takes text: bytes that are not UTF-8 arrive as U+FFFD.
    return data.decode("utf-8", "replace")


def in_block(expr):
    return ('{"schema":"kestavo.system-ir","name":"m","blocks":{"Root.b":{"name":"b","type_id":"T",'
            '"output_exprs":{"y":' + expr + "}}}}")


def block(fields):
    return '{"schema":"kestavo.system-ir","name":"m","blocks":{"Root.b":{"name":"b","type_id":"T",' + fields + "}}}"


def port(**changes):
    fields = {"name": '"u"', "path": '"Root.b::u"', "dim": "[1]", "dtype": '"Float"', "description": '""',
              "unit": '""', "kind": '"input"'}
    fields.update(changes)
    return "{" + ",".join(f'"{k}":{v}' for k, v in fields.items()) + "}"


HAND_JSON = [
    ("empty", ""), ("blank", " \n\t "), ("bom_object", "\ufeff{}"), ("null", "null"), ("number", "-0.5e3"),
    ("array_of_two", '["kestavo.system-ir","m"]'), ("trailing_garbage", '{"name":"m"} x'),
    ("unterminated_object", '{"name":"m"'), ("missing_colon", '{"name" "m"}'), ("trailing_comma", '{"name":"m",}'),
    ("bad_escape", '{"name":"\\u12"}'), ("lone_surrogate_escape", '{"name":"\\ud800"}'),
    ("lone_surrogate", '{"name":"\ud800"}'), ("control_in_string", '{"name":"a\x01"}'), ("nan", '{"name":NaN}'),
    ("number_out_of_range", '{"name":1e400}'), ("long_number", "1" + "0" * 100000),
    ("depth_bomb_arrays", "[" * 100000), ("depth_bomb_objects", '{"a":' * 100000),
    ("depth_bomb_in_unknown_field", '{"schema":"kestavo.system-ir","name":"m","extra":' + "[" * 100000),
    ("depth_bomb_in_config", block('"config":' + "[" * 100000)),
    ("config_129_deep", block('"config":' + "[" * 129 + "]" * 129)),
    ("depth_129_arrays", "[" * 129 + "]" * 129), ("empty_object", "{}"), ("name_only", '{"name":"m"}'),
    ("wrong_type_name", '{"schema":"kestavo.system-ir","name":1}'),
    ("wrong_type_blocks", '{"schema":"kestavo.system-ir","name":"m","blocks":[]}'),
    ("connection_of_three", '{"schema":"kestavo.system-ir","name":"m","connections":[["a","b","c"]]}'),
    ("duplicate_name", '{"schema":"kestavo.system-ir","name":"a","name":"b"}'),
    ("duplicate_block_field", block('"type_id":"U"')),
    ("unknown_field", '{"schema":"kestavo.system-ir","name":"m","extra":[1,{"x":null}]}'),
    ("unknown_dtype", block('"inputs":{"u":' + port(dtype='"Int"') + "}")),
    ("unknown_manifold", block('"states":{"u":' + port(kind='"state"', manifold='"S4"') + "}")),
    ("unknown_signal_kind", block('"inputs":{"u":' + port(kind='"bogus"') + "}")),
    ("three_dims", block('"inputs":{"u":' + port(dim="[1,2,3]") + "}")),
    ("negative_dim", block('"inputs":{"u":' + port(dim="[-1]") + "}")),
    ("dim_text", block('"inputs":{"u":' + port(dim='"3"') + "}")),
    ("port_missing_path", block('"inputs":{"u":{"name":"u"}}')),
    ("unknown_expr_kind", in_block('{"kind":"bogus"}')),
    ("expr_duplicate_kind", in_block('{"kind":"literal","kind":"list","items":[]}')),
    ("expr_unknown_op", in_block('{"kind":"expr","op":"nope","args":[],"kwargs":{}}')),
    ("index_slice_text",
     in_block('{"kind":"index","items":[{"kind":"slice","start":"a","stop":null,"step":null}]}')),
    ("deep_expression_args", in_block('{"kind":"expr","op":"neg","args":[' * 5000 + '{"kind":"literal"}'
                                      + "]}" * 5000)),
    ("deep_subsystems", '{"schema":"kestavo.system-ir","name":"s","subsystems":{"s":' * 300 + "{}" + "}}" * 300),
    ("jacobian_of_three", block('"jacobian":["j","Root","Root.j"]')),
]


def with_program_expr(entries, expr):
    """The plan map with one block program whose state output is `expr`."""
    empty = ("input_outputs", "dynamics", "next_step", "constraints", "effects", "effect_output_paths")
    program = (head(5, 8) + text_head("path") + text_head("Root.x") + text_head("state_outputs") + head(5, 1)
               + text_head("y") + expr + b"".join(text_head(k) + b"\xA0" for k in empty))
    programs = head(5, 1) + text_head("Root.x") + program
    return plan_map([(k, programs if k == "block_programs" else v) for k, v in entries])


HAND_ARTIFACTS = [
    ("empty", b""), ("magic_only", b"\x28\xB5\x2F\xFD"), ("not_zstd", b"kestavo"),
    ("skippable_frame_only", b"\x5A\x2A\x4D\x18\x04\x00\x00\x00skip"), ("zstd_of_nothing", compress(b"")),
    ("zstd_of_empty_map", compress(b"\xA0")), ("zstd_of_version_7", compress(envelope(b"\xA0", 7))),
    ("zstd_of_array", compress(b"\x82\x08\xA0")),
    ("zstd_of_depth_bomb", compress(b"\x81" * 100000 + b"\x00")),
    ("zstd_of_size_bomb", compress(envelope(b"\xBB\x00\x00\x00\x01\x00\x00\x00\x00"))),
    ("zstd_of_invalid_utf8_key", compress(envelope(b"\xA1\x62\xC3\x28\x01"))),
]


def outcome(call, arg):
    try:
        call(arg)
    except Exception as e:  # noqa: BLE001 - the refusals are what is pinned
        return [type(e).__name__, str(e)]
    return "ok"


def outcomes(example_artifact):
    """[case, outcome] for every case; `example_artifact` is the example
    model's artifact, whose plan map carries spliced expressions."""
    from_json = ks.PySystemIr.from_json
    load = ks.PyCompiledPlan.from_artifact_bytes
    out = []
    json_inputs = variants(corpus("json_value_fuzz", "expr_json_fuzz", "system_ir_json_fuzz"))
    out += [[f"from_json {name}", outcome(from_json, text_of(data))] for name, data in json_inputs]
    out += [[f"from_json hand/{name}", outcome(from_json, data)] for name, data in HAND_JSON]
    out += [[f"from_json in_block({name})", outcome(from_json, in_block(text_of(data)))]
            for name, data in variants(corpus("expr_json_fuzz"))]

    artifacts = corpus("artifact_bytes_fuzz")
    out += [[f"from_artifact_bytes {name}", outcome(load, data)] for name, data in variants(artifacts)]
    documents = []
    for name, data in artifacts:
        try:
            documents.append((f"{name}.document", document_of(data)))
        except zstandard.ZstdError:
            pass
    out += [[f"from_artifact_bytes zstd({name})", outcome(load, compress(data))] for name, data in
            variants(documents)]
    out += [[f"from_artifact_bytes zstd(envelope({name}))", outcome(load, compress(envelope(data)))]
            for name, data in variants(corpus("plan_map_cbor_fuzz"))]
    entries = plan_entries(example_artifact)
    out += [[f"from_artifact_bytes program_expr({name})",
             outcome(load, compress(envelope(with_program_expr(entries, data))))]
            for name, data in variants(corpus("expr_cbor_fuzz"))]
    out += [[f"from_artifact_bytes hand/{name}", outcome(load, data)] for name, data in HAND_ARTIFACTS]
    plan = plan_map(entries)
    out += [[f"from_artifact_bytes example_version_{v}", outcome(load, compress(envelope(plan, v)))]
            for v in (SCHEMA_VERSION - 1, SCHEMA_VERSION + 1, 2**32)]
    return out
