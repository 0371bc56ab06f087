"""Artifact bytes taken apart and put together by hand, for tests that
check or corrupt them: the compression layer through zstandard, the plan
map's entries, CBOR heads, the envelope."""

import io

import cbor2
import zstandard

# The schema version the reader takes (its CBOR head is this one byte).
SCHEMA_VERSION = 8

# The envelope's head up to the plan map of 17 entries.
PREFIX = (bytes.fromhex("A2 6E 73 63 68 65 6D 61 5F 76 65 72 73 69 6F 6E") + bytes([SCHEMA_VERSION])
          + bytes.fromhex("64 70 6C 61 6E B1"))


def compress(document):
    return zstandard.ZstdCompressor(level=3).compress(document)


def document_of(artifact):
    """The decompressed document (of every frame)."""
    return zstandard.ZstdDecompressor().decompressobj().decompress(artifact)


def plan_entries(artifact):
    """The plan map's entries as (key, value bytes) in written order."""
    doc = document_of(artifact)
    fp = io.BytesIO(doc[len(PREFIX):])
    dec = cbor2.CBORDecoder(fp)
    out = []
    for _ in range(17):
        key = dec.decode()
        start = fp.tell()
        dec.decode()
        out.append((key, doc[len(PREFIX) + start:len(PREFIX) + fp.tell()]))
    assert len(PREFIX) + fp.tell() == len(doc)
    return out


def head(major, n):
    """A head with its argument in the shortest form."""
    if n < 24:
        return bytes([major << 5 | n])
    for info, width in ((24, 1), (25, 2), (26, 4), (27, 8)):
        if n < 1 << (8 * width):
            return bytes([major << 5 | info]) + n.to_bytes(width, "big")
    raise ValueError(n)


def text_head(s):
    b = s.encode()
    return head(3, len(b)) + b


def plan_map(entries, map_head=None):
    return (map_head if map_head is not None else head(5, len(entries))) + b"".join(
        text_head(k) + v for k, v in entries)


def envelope(plan, version=SCHEMA_VERSION):
    return b"\xA2" + text_head("schema_version") + cbor2.dumps(version) + text_head("plan") + plan


def item_end(doc, at):
    """Where the CBOR item starting at `at` ends."""
    fp = io.BytesIO(doc)
    fp.seek(at)
    cbor2.CBORDecoder(fp).decode()
    return fp.tell()


def read_head(doc, at):
    """A definite head at `at`: (major type, argument, where its content starts)."""
    major, info = doc[at] >> 5, doc[at] & 31
    if info < 24:
        return major, info, at + 1
    width = {24: 1, 25: 2, 26: 4, 27: 8}[info]
    return major, int.from_bytes(doc[at + 1:at + 1 + width], "big"), at + 1 + width


def value_at(doc, keys):
    """Where the value under `keys` starts, each key one map deeper, from the document's map."""
    at = 0
    for want in keys:
        major, n, at = read_head(doc, at)
        assert major == 5, want
        for _ in range(n):
            key_end = item_end(doc, at)
            if cbor2.loads(doc[at:key_end]) == want:
                at = key_end
                break
            at = item_end(doc, key_end)
        else:
            raise KeyError(want)
    return at
