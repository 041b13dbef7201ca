"""The Dask reader of text files reads every input of the command line's row-reader corpus as
the command line does: the same rows bit for bit, or the same message for the same first fault
(file, line, column and words), however the file is cut into blocks. The command line's
reading comes from row_reader_cases, built beside the fuzz replay of the same corpus."""
import json
import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

import dask

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("SERIX_BUILD_DIR", ROOT / "build" / "release")).resolve()
CORPUS = ROOT / "fuzz" / "corpus" / "row_reader"


def command_line_readings():
    program = BUILD / "tests" / "hardening" / "row_reader_cases"
    out = subprocess.run([str(program), str(CORPUS)], capture_output=True, check=True, text=True)
    return [json.loads(line) for line in out.stdout.splitlines()]


CASES = command_line_readings()
# Blocks of one line each, of a few bytes (CR LF pairs and lone CRs fall on their edges), and
# the whole file at once.
BLOCK_BYTES = [1, 3, 8, 64 << 20]


@pytest.fixture(scope="module")
def serix_dask():
    import serix_dask as module
    return module


def bits(values):
    return [struct.pack(">d", v).hex() for v in np.asarray(values, np.float64).ravel()]


def test_the_corpus_is_there():
    # Seeds and regressions of every kind: text that reads, text that is refused, written rows.
    names = [c["name"] for c in CASES]
    assert len(names) == len(os.listdir(CORPUS))
    assert any(c["ok"] for c in CASES) and any(not c["ok"] for c in CASES)


@pytest.mark.parametrize("block_bytes", BLOCK_BYTES)
@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_the_dask_reader_reads_as_the_command_line(serix_dask, tmp_path, case, block_bytes):
    path = tmp_path / "y.csv"
    path.write_bytes(bytes.fromhex(case["text"]))
    columns = case["width"] or None
    with dask.config.set(scheduler="synchronous"):
        if not case["ok"]:
            with pytest.raises(ValueError) as raised:
                serix_dask.read_rows(path, columns=columns, block_bytes=block_bytes).compute()
            assert str(raised.value) == case["message"].replace("{FILE}", str(path))
            return
        Y = serix_dask.read_rows(path, columns=columns, block_bytes=block_bytes)
        got = Y.compute()
    rows = len(case["lines"])
    assert got.shape == (rows, case["columns"] if rows else got.shape[1])
    assert bits(got) == case["values"]


def test_lone_cr_rows_are_rows_and_utf16_is_refused(serix, serix_dask, tmp_path):
    # Four rows ended by lone CRs give four values (not one value of a made-up row), whatever
    # the blocks; UTF-16 is named as such.
    x = [0.5, 0.25, 0.125, 0.0625]
    Y = np.arange(16, dtype=np.float64).reshape(4, 4) / 10
    src = tmp_path / "y.csv"
    src.write_bytes(b"\xef\xbb\xbf" + b"".join(b",".join(repr(v).encode() for v in row) + b"\r"
                                              for row in Y))
    for block_bytes in (1, 10, 1 << 20):
        target = tmp_path / "v.npy"
        assert serix_dask.evaluate_file(src, target, 8, 2.0, x, block_bytes=block_bytes) == 4
        assert bits(np.load(target)) == bits(serix.evaluate(8, 2.0, x, Y))
    src.write_bytes("1,2,3,4\n".encode("utf-16"))
    with pytest.raises(ValueError, match=r"y\.csv:1:1: the text is UTF-16 \(byte-order mark "
                                         r"\\xFF\\xFE\); write the rows as ASCII or UTF-8 text"):
        serix_dask.evaluate_file(src, tmp_path / "w.npy", 8, 2.0, x)
