"""The shared table of cases (tests/data/serix_cases.csv): it reproduces from the C function
serix of the module just built, and the Python module gives its values bit for bit."""
import pathlib
import struct
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "data"))
import make_serix_cases  # noqa: E402

CASES = make_serix_cases.read_table()


def bits(values):
    return [struct.pack(">d", float(v)).hex() for v in values]


def test_table_reproduces_from_the_c_engine(c_engine):
    assert make_serix_cases.TABLE.read_text() == make_serix_cases.table_text(c_engine)


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_module_gives_the_table_bit_for_bit(serix, case):
    _, max_degree, alpha, p, q, x, rows, expected = case
    assert bits(serix.evaluate(max_degree, alpha, x, rows, p, q)) == expected
