"""evaluate_extended(..., digits=D): correct digits where the terms cancel.

The references are the truncated series of a row c*(1, ..., 1) without parameters,
exp(-2 sum x) sum_{k <= max} (c sum x)^k / k!, for every alpha and number of variables,
summed by mpmath at 80 digits.
"""
import mpmath
import numpy as np
import pytest


def truncated(max_degree, x, c):
    with mpmath.workdps(80):
        s = mpmath.fsum(mpmath.mpf(v) for v in x)
        t = mpmath.mpf(c) * s
        term, total = mpmath.mpf(1), mpmath.mpf(1)
        for k in range(1, max_degree + 1):
            term *= t / k
            total += term
        return mpmath.exp(-2 * s) * total


# c sum x = -10, -15, -30: about 9, 13 and 26 digits cancel in double.
@pytest.mark.parametrize("max_degree, x, c", [
    (100, [10.0], -1.0),
    (80, [6.0, 4.0], -1.5),
    (150, [15.0], -2.0),
])
def test_twelve_digits_where_double_has_few(serix, max_degree, x, c):
    Y = np.full((3, len(x)), c)
    Y[1] *= 1.01
    Y[2] *= 0.99
    plain = serix.evaluate_extended(max_degree, 2.0, x, Y)
    asked = serix.evaluate_extended(max_degree, 2.0, x, Y, digits=12)
    for i in range(3):
        exact = float(truncated(max_degree, x, Y[i, 0]))
        assert plain.error[i] > 1e-12 * abs(exact)
        assert abs(asked.value[i] - exact) <= 1e-12 * abs(exact)
        assert asked.error[i] <= 1e-12 * abs(asked.value[i])
        assert abs(asked.value[i] - exact) <= 10 * asked.error[i]
    assert asked.converged.all()


def test_past_the_ceiling_says_so(serix):
    # c sum x = -400: some 350 digits cancel, more than 1024 bits hold.
    r = serix.evaluate_extended(2000, 2.0, [200.0], [[-2.0]], digits=12)
    assert not r.converged[0]
    assert r.error[0] > 1e-12 * abs(r.value[0])


def test_no_request_is_the_double_evaluation(serix):
    Y = np.array([[0.5, 0.2], [-0.3, 0.1]])
    a = serix.evaluate_extended(20, 2.0, [0.4, 0.1], Y, [1.5], [3.0])
    for digits in (None, 0):
        b = serix.evaluate_extended(20, 2.0, [0.4, 0.1], Y, [1.5], [3.0], digits=digits)
        assert a.value.tobytes() == b.value.tobytes()
        assert a.error.tobytes() == b.error.tobytes()


@pytest.mark.parametrize("digits, error", [
    (-1, ValueError), (16, ValueError), (10**30, ValueError),
    (12.0, TypeError), ("12", TypeError), (True, TypeError),
])
def test_bad_digits(serix, digits, error):
    with pytest.raises(error):
        serix.evaluate_extended(10, 2.0, [1.0], [[-1.0]], digits=digits)


def test_numpy_integer_digits(serix):
    r = serix.evaluate_extended(100, 2.0, [10.0], [[-1.0]], digits=np.int64(12))
    assert r.converged[0]
