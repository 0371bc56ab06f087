"""How the goldens of test_golden.py are captured and stored.

Each model's captures (golden_capture.py, run in a fresh interpreter) are
kept in tests/python/golden/<model>/: digests.json gives every capture's
size and sha256, and the capture itself is stored beside it when it is
small (or belongs to the example), unless an earlier capture of the model
has the same bytes ("same_as"). A capture kept only as a digest has a short
head in digests.json to help reading a failure. Compressed artifacts
(".zst") are kept as digests with the version of the libzstd that wrote
them, since another version may compress the same document differently.
"""

import ctypes
import hashlib
import json
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
GOLDEN = HERE / "golden"
CAPTURE = HERE / "golden_capture.py"
FULL_LIMIT = 32 * 1024
FULL_MODELS = {"example", "refused", "module", "reader_errors"}
HEAD = 240
# Captures in the order they are made, so that a repeated capture refers to
# the first one.
ORDER = ["description.json", "schema.json", "schema_no_exprs.json", "system_ir.json", "system_ir_schema.json",
         "system_ir_schema_no_exprs.json", "finalized.json", "authoring.json", "views.json", "artifact.cbor",
         "artifact.zst", "input.cbor", "input.zst", "resaved.zst", "resaved.cbor", "restored_views.json"]


def libzstd_version():
    """The version of the libzstd the module loads (the system's)."""
    lib = ctypes.CDLL("libzstd.so.1")
    lib.ZSTD_versionString.restype = ctypes.c_char_p
    return lib.ZSTD_versionString().decode()


def run_capture(model, seed, outdir):
    """The captures of `model`, made in a fresh interpreter with the given
    hash seed; {name: bytes}."""
    outdir = pathlib.Path(outdir)
    env = dict(os.environ, PYTHONHASHSEED=str(seed))
    done = subprocess.run([sys.executable, str(CAPTURE), model, str(outdir)], env=env, capture_output=True,
                          text=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError(f"capturing {model} failed:\n{done.stderr[-4000:]}")
    files = sorted(outdir.iterdir(), key=lambda p: (ORDER.index(p.name) if p.name in ORDER else len(ORDER), p.name))
    return {p.name: p.read_bytes() for p in files}


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def head_of(data):
    try:
        return data[:HEAD].decode()
    except UnicodeDecodeError:
        return data[:HEAD // 2].hex()


def stored_form(model, captures):
    """(the digests.json entries, {file name: bytes} to keep in full)."""
    entries, files, by_digest = {}, {}, {}
    for name, data in captures.items():
        digest = sha256(data)
        entry = {"size": len(data), "sha256": digest}
        if name.endswith(".zst"):
            entry["libzstd"] = libzstd_version()
        elif digest in by_digest:
            entry["same_as"] = by_digest[digest]
        elif model in FULL_MODELS or len(data) <= FULL_LIMIT:
            entry["stored"] = True
            files[name] = data
        else:
            entry["head"] = head_of(data)
        by_digest.setdefault(digest, name)
        entries[name] = entry
    return entries, files


def load(model):
    """The digests.json entries of a model."""
    return json.loads((GOLDEN / model / "digests.json").read_text())


def write(model, captures):
    folder = GOLDEN / model
    folder.mkdir(parents=True, exist_ok=True)
    entries, files = stored_form(model, captures)
    for old in folder.iterdir():
        old.unlink()
    for name, data in files.items():
        (folder / name).write_bytes(data)
    (folder / "digests.json").write_text(json.dumps(entries, indent=1, ensure_ascii=False) + "\n")
