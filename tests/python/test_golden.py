"""Golden tests: every observable text, byte and order of the models of
golden_models.py (descriptions, schemas, artifacts, re-saved artifacts,
every view of the compiled and the restored plan, refused compiles,
malformed inputs) equals what was captured from the code when the goldens
were written (tests/python/golden/, see golden_store.py).

Each model is captured in a fresh interpreter, so expression ids are pinned
too, with a hash seed other than the ones the goldens were written with:
output that depends on hash order fails here. A failure means an observable
change: if it is intended, regenerate with regen_golden.py and review the
diff; otherwise it is a regression.
"""

import pytest

import golden_models
import golden_store


def seed_of(model):
    return 101 + golden_models.MODELS.index(model)


@pytest.fixture(scope="module")
def captured(tmp_path_factory):
    """captured(model, seed) -> ({name: bytes}, the folder holding them);
    each model is captured once per seed. The folders stay in pytest's
    temporary directory for a look after a failure."""
    out = tmp_path_factory.mktemp("golden")
    cache = {}

    def get(model, seed=None):
        seed = seed_of(model) if seed is None else seed
        if (model, seed) not in cache:
            folder = out / f"{model}-{seed}"
            cache[(model, seed)] = golden_store.run_capture(model, seed, folder), folder
        return cache[(model, seed)]

    return get


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def check(model, name, data, entry, where):
    """Compares one capture with its golden entry."""
    if golden_store.sha256(data) == entry["sha256"] and len(data) == entry["size"]:
        return
    kept = entry.get("same_as", name)
    stored = golden_store.GOLDEN / model / kept
    where = where / name
    if stored.exists():
        want = stored.read_bytes()
        if name.endswith(".json"):
            assert data.decode() == want.decode(), f"{model}/{name} differs from {stored} (actual in {where})"
        at = first_difference(data, want)
        raise AssertionError(f"{model}/{name}: {len(data)} bytes, golden {len(want)} ({stored}); first difference "
                             f"at byte {at}: {data[at:at + 32].hex()} vs {want[at:at + 32].hex()} (actual in {where})")
    head = golden_store.head_of(data)
    raise AssertionError(f"{model}/{name}: {len(data)} bytes, sha256 {golden_store.sha256(data)}; golden "
                         f"{entry['size']} bytes, sha256 {entry['sha256']}\n  head now:    {head!r}\n"
                         f"  head golden: {entry.get('head')!r}\n(actual in {where})")


@pytest.mark.parametrize("model", golden_models.MODELS)
def test_captures_equal_the_goldens(captured, model):
    entries = golden_store.load(model)
    captures, where = captured(model)
    assert list(captures) == list(entries)
    for name, data in captures.items():
        if not name.endswith(".zst"):
            check(model, name, data, entries[name], where)


@pytest.mark.parametrize("model", [m for m in golden_models.MODELS if m in golden_models.BUILDERS
                                   or m in golden_models.RESTORED])
def test_compressed_artifacts_equal_the_goldens(captured, model):
    entries = golden_store.load(model)
    version = golden_store.libzstd_version()
    compressed = {n: e for n, e in entries.items() if n.endswith(".zst")}
    assert compressed
    if any(e["libzstd"] != version for e in compressed.values()):
        pytest.skip(f"the compressed goldens were written with another libzstd than {version}")
    captures, where = captured(model)
    for name, entry in compressed.items():
        check(model, name, captures[name], entry, where)


def test_every_model_has_goldens_and_nothing_else_does():
    folders = sorted(p.name for p in golden_store.GOLDEN.iterdir() if p.is_dir())
    assert folders == sorted(golden_models.MODELS)
    for model in folders:
        entries = golden_store.load(model)
        files = sorted(p.name for p in (golden_store.GOLDEN / model).iterdir() if p.name != "digests.json")
        assert files == sorted(n for n, e in entries.items() if e.get("stored")), model
        for name in files:
            data = (golden_store.GOLDEN / model / name).read_bytes()
            assert golden_store.sha256(data) == entries[name]["sha256"], f"{model}/{name} does not match its digest"


@pytest.mark.parametrize("model", ["rig", "hierarchy"])
def test_captures_do_not_depend_on_the_hash_seed(captured, model):
    assert captured(model)[0] == captured(model, 7)[0]
