"""The Python layer over the compiled module: signatures, docstrings, version, and the short
TypeError of a wrong keyword, for every public function and method."""
import inspect
import pathlib
import re

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

SIGNATURES = [
    ("evaluate", "(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None)"),
    ("degree_sums", "(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None)"),
    ("evaluate_extended",
     "(max_degree, alpha, x, Y, p=(), q=(), *, tol=None, threads=1, digits=None, memory=None, "
     "scale=None, gradient=False)"),
    ("Plan", "(max_degree, alpha, p=(), q=(), *, n)"),
    ("Plan.evaluate", "(self, x, Y, threads=1)"),
    ("Plan.degree_sums", "(self, x, Y, threads=1)"),
    ("Plan.evaluate_extended", "(self, x, Y, *, tol=None, threads=1, digits=None, gradient=False)"),
    ("plot_degree_sums", "(max_degree, alpha, x, Y, p=(), q=(), *, ax=None, labels=None)"),
]


def attribute(module, dotted):
    obj = module
    for part in dotted.split("."):
        obj = getattr(obj, part)
    return obj


@pytest.mark.parametrize("name,signature", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_signatures_and_docstrings(serix, name, signature):
    obj = attribute(serix, name)
    assert str(inspect.signature(obj)) == signature
    doc = inspect.getdoc(obj)
    # The docstring describes the function and no longer starts with pybind11's untyped
    # signature ("max_degree: handle").
    assert doc and "handle" not in doc and len(doc) > 80


WRONG_KEYWORDS = [
    lambda s: s.evaluate(3, 2.0, [0.5], np.ones((1000, 1)), treads=2),
    lambda s: s.degree_sums(3, 2.0, [0.5], np.ones((1000, 1)), treads=2),
    lambda s: s.evaluate_extended(3, 2.0, [0.5], np.ones((1000, 1)), treads=2),
    lambda s: s.Plan(3, 2.0, n=1, treads=2),
    lambda s: s.Plan(3, 2.0, n=1).evaluate([0.5], np.ones((1000, 1)), treads=2),
    lambda s: s.Plan(3, 2.0, n=1).evaluate_extended([0.5], np.ones((1000, 1)), treads=2),
]


@pytest.mark.parametrize("call", WRONG_KEYWORDS)
def test_a_wrong_keyword_is_a_short_type_error_naming_it(serix, call):
    with pytest.raises(TypeError) as info:
        call(serix)
    message = str(info.value)
    assert re.search(r"got an unexpected keyword argument 'treads'$", message)
    assert len(message) < 100  # not the arguments printed back


def test_the_version_is_the_projects(serix):
    cmake = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(serix VERSION ([0-9.]+)", cmake).group(1)
    assert serix.__version__ == version


def test_the_layer_keeps_the_bits_of_the_compiled_module(serix):
    x, Y = [0.4, 0.2], np.array([[1.0, 2.0], [-0.5, 0.3]])
    assert serix.evaluate(12, 2.0, x, Y, [1.5], [3.0], 2).tobytes() == \
        serix._serix.evaluate(12, 2.0, x, Y, [1.5], [3.0], 2, None).tobytes()
    plan = serix.Plan(12, 2.0, [1.5], [3.0], n=2)
    assert isinstance(plan, serix._serix.Plan)
    assert plan.degree_sums(x, Y).tobytes() == serix.degree_sums(12, 2.0, x, Y, [1.5], [3.0]).tobytes()


def test_a_range_warning_points_at_the_callers_line(serix):
    with pytest.warns(serix.RangeWarning) as record:
        serix.evaluate(144, 2.0, [30.0], [[5.0]])
    assert record[0].filename == __file__
