"""Shared set-up of the Python tests: the module from the build tree and the C engine.

The build directory is SERIX_BUILD_DIR (default build/release under the repository); the module
is imported from <build>/python and the C function serix is called from the loadable module
<build>/host/serix_batch.so through ctypes, so the tests compare the binding with the very
function the host uses.
"""
import ctypes
import os
import pathlib
import sys

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("SERIX_BUILD_DIR", ROOT / "build" / "release")).resolve()
sys.path.insert(0, str(BUILD / "python"))
sys.path.insert(0, str(ROOT / "examples"))


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "simulation: compares the series with a Monte Carlo simulation (seconds)")


@pytest.fixture(scope="session")
def serix():
    import serix as module
    # The module under test is the one just built, not one installed elsewhere.
    assert pathlib.Path(module.__file__).resolve().parent == BUILD / "python" / "serix"
    return module


class CEngine:
    """serix(nrhs, Y, prhs, num_prhs, ndeltaY) of serix_batch.so with numpy arguments."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.serix.restype = ctypes.POINTER(ctypes.c_double)
        self.lib.serix.argtypes = [
            ctypes.c_int, ctypes.POINTER(ctypes.POINTER(ctypes.c_double)),
            ctypes.POINTER(ctypes.POINTER(ctypes.c_double)), ctypes.POINTER(ctypes.c_int),
            ctypes.c_int]
        libc = ctypes.CDLL(None)
        self.free = libc.free
        self.free.argtypes = [ctypes.c_void_p]

    def __call__(self, max_degree, alpha, x, Y, p=(), q=()):
        dp = ctypes.POINTER(ctypes.c_double)
        slots = [np.array([max_degree], float), np.array([alpha], float),
                 np.asarray(p, float).reshape(-1), np.asarray(q, float).reshape(-1),
                 np.asarray(x, float).reshape(-1)]
        Y = np.ascontiguousarray(np.atleast_2d(np.asarray(Y, float)))
        slots.append(Y[0] if len(Y) else np.zeros(0))
        slots = [np.ascontiguousarray(s) for s in slots]
        prhs = (dp * 6)(*[s.ctypes.data_as(dp) for s in slots])
        num = (ctypes.c_int * 6)(*[s.size for s in slots])
        rows = (dp * max(len(Y), 1))(*[Y[i].ctypes.data_as(dp) for i in range(len(Y))])
        res = self.lib.serix(6, rows, prhs, num, len(Y))
        assert res, "the C engine refused the call"
        try:
            return np.array([res[i] for i in range(len(Y))], dtype=np.float64)
        finally:
            self.free(ctypes.cast(res, ctypes.c_void_p))


@pytest.fixture(scope="session")
def c_engine():
    return CEngine(BUILD / "host" / "serix_batch.so")

