"""The automatic degree that grows with the rows: each row's entry is, bit for bit, that of the
extended evaluation with max_degree = the degree the row stopped at, whatever the ceiling."""
import numpy as np
import pytest


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64).tolist()


# Rows of one call stopping at different degrees: the Kummer form of a Wishart distribution
# (positive terms), rows 0.25 ... 9 times (1, 1, 1).
X = [1.2, 0.9, 0.5]
ROWS = [[f, f, f] for f in (0.25, 1.0, 4.0, 9.0)]


@pytest.mark.parametrize("ceiling", [80, 150, None])
@pytest.mark.parametrize("tol", [1e-8, 1e-13])
def test_each_row_is_the_evaluation_at_its_own_degree(serix, ceiling, tol):
    r = serix.evaluate_extended(ceiling, 2.0, X, ROWS, [2.0], [7.5], tol=tol)
    assert r.converged.all()
    assert len(set(r.degree.tolist())) == len(ROWS)
    for i, row in enumerate(ROWS):
        at = serix.evaluate_extended(int(r.degree[i]), 2.0, X, [row], [2.0], [7.5])
        assert bits(at.value) == bits(r.value[i:i + 1])
        assert bits(at.error) == bits(r.error[i:i + 1])
        assert bits(at.log_abs) == bits(r.log_abs[i:i + 1])


def test_a_ceiling_that_comes_first_is_where_the_row_stops(serix):
    r = serix.evaluate_extended(12, 2.0, X, ROWS, [2.0], [7.5], tol=1e-13)
    assert r.degree.tolist()[-1] == 12 and not r.converged[-1]
    assert r.converged[0]


def test_no_ceiling_needs_a_tolerance(serix):
    for tol, error in ((None, TypeError), (0.0, ValueError)):
        with pytest.raises(error, match="None only with a tolerance tol > 0"):
            serix.evaluate_extended(None, 2.0, [1.0], [[1.0]], tol=tol)


def test_a_series_that_does_not_converge_is_refused(serix):
    # 3F0 diverges for every nonzero argument.
    with pytest.raises(MemoryError, match="does not converge"):
        serix.evaluate_extended(None, 2.0, [1.0], [[1.0]], [1.0, 1.0, 1.0], [], tol=1e-12)
