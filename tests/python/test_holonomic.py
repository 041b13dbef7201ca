"""serix.hgm_1f1, the holonomic method from Python: one variable against mpmath's confluent
function at 40 digits along a curve, the curve against single calls, a multiple of the
identity against the series, and the errors and outcomes of what it cannot do."""
import inspect
import math

import mpmath
import numpy as np
import pytest


def test_signature(serix):
    assert str(inspect.signature(serix.hgm_1f1)) == \
        "(a, c, x, *, scale=None, tol=1e-10, alpha=2.0, max_steps=2000000)"
    assert "holonomic" in inspect.getdoc(serix.hgm_1f1)


@pytest.mark.parametrize("a,c,x", [(3.0, 7.0, 1.0), (2.0, 5.0, -1.0), (0.5, 1.5, 2.0)])
def test_curve_matches_the_confluent_function(serix, a, c, x):
    mpmath.mp.dps = 40
    t = np.array([0.5, 3.0, 40.0, 250.0, 1000.0])
    r = serix.hgm_1f1(a, c, [x], scale=t, tol=1e-11)
    assert len(r) == len(t) and list(r.outcome) == ["ok"] * len(t)
    for k, s in enumerate(t):
        ref = float(mpmath.log(abs(mpmath.hyp1f1(a, c, s * x))))
        assert abs(r.log_abs[k] - ref) <= 1e-12 * max(1.0, abs(ref)) + 1e-13
        assert abs(r.log_abs[k] - ref) <= r.relative_error[k]
    assert r.converged.all() and (r.steps > 0).all()


def test_curve_values_are_those_of_single_calls_in_any_order(serix):
    x = [1.2, 0.5]
    t = np.array([3.0, 1.0, 2.0])
    curve = serix.hgm_1f1(1.5, 4.0, x, scale=t)
    for k, s in enumerate(t):
        single = serix.hgm_1f1(1.5, 4.0, [s * v for v in x])
        assert single.log_abs[0] == pytest.approx(curve.log_abs[k], rel=1e-10)


def test_multiple_of_the_identity_matches_the_series(serix):
    x = np.full(3, 4.0)
    ext = serix.evaluate_extended(80, 2.0, x, np.ones((1, 3)), [2.0], [6.5], digits=13)
    reference = ext.log_abs[0] + 2.0 * x.sum()
    r = serix.hgm_1f1(2.0, 6.5, x, tol=1e-8)
    assert r.converged[0]
    assert r.log_abs[0] == pytest.approx(reference, rel=1e-8)


def test_bad_arguments_name_themselves(serix):
    for call, word in [
            (lambda: serix.hgm_1f1(math.nan, 3.0, [1.0]), "a must"),
            (lambda: serix.hgm_1f1(1.0, 3.0, [1.0, math.inf]), "x must"),
            (lambda: serix.hgm_1f1(1.0, 3.0, [1.0], scale=[1.0, 0.0]), "scale must"),
            (lambda: serix.hgm_1f1(1.0, 3.0, [1.0], alpha=0.0), "alpha must"),
            (lambda: serix.hgm_1f1(1.0, 3.0, [1.0], tol=-1.0), "tol must"),
            (lambda: serix.hgm_1f1(1.0, 0.7, [1.0, 0.5, 0.2]), "c must"),
            (lambda: serix.hgm_1f1(1.0, 9.0, np.full(11, 0.5)), "more than 10"),
            (lambda: serix.hgm_1f1(1.0, 3.0, [[1.0]]), "1-d"),
    ]:
        with pytest.raises(ValueError, match=word):
            call()
    with pytest.raises(TypeError):
        serix.hgm_1f1(1.0, 3.0, ["one"])


def test_mixed_signs_and_step_limit_are_outcomes_not_numbers(serix):
    r = serix.hgm_1f1(1.0, 3.0, [1.0, -0.5], scale=[1.0, 2.0])
    assert list(r.outcome) == ["mixed signs"] * 2
    assert np.isnan(r.value).all() and not r.converged.any()
    r = serix.hgm_1f1(1.0, 3.0, [1.0, 0.5], scale=[100.0], max_steps=3)
    assert r.outcome[0] == "step limit" and np.isnan(r.value[0])


def test_pfq_methods_agree_where_both_reach(serix):
    x = [1.0, 0.7, 0.4]
    t = [1.0, 10.0, 50.0]
    series = serix.pfq([2.0], [7.0], x, scale=t, method="series")
    holonomic = serix.pfq([2.0], [7.0], x, scale=t, method="holonomic", tol=1e-11)
    np.testing.assert_allclose(holonomic.log_abs, series.log_abs, rtol=0, atol=1e-11)
    assert (holonomic.degree == -1).all() and holonomic.converged.all()
    assert (holonomic.error <= 1e-11 * np.abs(holonomic.value)).all()


def test_pfq_auto_takes_the_method_where_it_pays_and_applies(serix):
    # Three variables at tr X = 90: the holonomic method; fewer variables, a small trace, a
    # ceiling, mixed signs or a 2F1: the series.
    big = [60.0, 20.0, 10.0]
    assert serix.pfq([2.0], [7.0], big).degree[0] == -1
    assert serix.pfq([2.0], [7.0], big, tol=1e-9).converged[0]
    assert serix.pfq([2.0], [7.0], [30.0]).degree[0] > 0
    assert serix.pfq([2.0], [7.0], [30.0, 1.0]).degree[0] > 0
    assert serix.pfq([2.0], [7.0], [3.0, 2.0, 1.0]).degree[0] > 0
    assert serix.pfq([2.0], [7.0], big, max_degree=10).degree[0] == 10
    assert serix.pfq([2.0], [7.0], [3.0, -1.0, 2.0]).degree[0] > 0
    assert serix.pfq([2.0, 1.0], [7.0], [0.3, 0.1]).degree[0] > 0
    # Negative X by Kummer's relation, where the series cancels.
    r = serix.pfq([2.0], [7.0], [-60.0, -30.0, -10.0, 0.0])
    assert r.degree[0] == -1 and r.converged[0]
    kummer = serix.hgm_1f1(5.0, 7.0, [60.0, 30.0, 10.0], tol=1e-11)
    assert r.log_abs[0] == pytest.approx(kummer.log_abs[0] - 100.0, abs=1e-10)
    # Scale 0 is X = 0.
    z = serix.pfq([2.0], [7.0], [3.0, 1.0], scale=[0.0, 10.0], method="holonomic")
    assert z.value[0] == 1.0 and z.converged.all()


def test_pfq_holonomic_says_why_it_does_not_apply(serix):
    for kwargs, word in [({"x": [1.0, -1.0]}, "one sign"), ({"x": [1.0, 1.0], "max_degree": 5}, "max_degree"),
                         ({"x": [0.5, 0.5], "p": [1.0, 2.0, 3.0]}, "0F1, 1F1 and 2F1"),
                         ({"x": [1.0, 1.0], "p": [1.0, 2.0]}, "below 1 for 2F1"),
                         ({"x": [1.0, -1.0], "p": []}, "positive for 0F1")]:
        args = {"p": [2.0], "q": [7.0]}
        args.update(kwargs)
        with pytest.raises(ValueError, match=word):
            serix.pfq(args.pop("p"), args.pop("q"), args.pop("x"), method="holonomic", **args)
    with pytest.raises(ValueError, match="method must be"):
        serix.pfq([2.0], [7.0], [1.0, 1.0], method="Holonomic")


def test_pfq_takes_0f1_and_2f1_by_their_systems(serix):
    # Where the series still reaches, the method agrees with it, and "auto" keeps the series.
    for p, x in [([], [60.0, 40.0, 20.0]), ([1.5, 2.25], [0.7, 0.42, 0.21])]:
        ray = serix.pfq(p, [4.5], x, method="holonomic", tol=1e-11)
        series = serix.pfq(p, [4.5], x, method="series", tol=1e-15)
        assert ray.degree[0] == -1 and ray.converged[0] and series.degree[0] > 0
        assert ray.log_abs[0] == pytest.approx(series.log_abs[0], rel=1e-11)
        assert serix.pfq(p, [4.5], x, tol=1e-11).degree[0] > 0
    # 2F1 at -50, where its series diverges: "auto" takes the method, a curve of one integration.
    mpmath.mp.dps = 40
    r = serix.pfq([1.5, 2.25], [4.5], [-50.0], scale=[0.5, 1.0, 20.0])
    assert (r.degree == -1).all() and r.converged.all()
    for j, t in enumerate([0.5, 1.0, 20.0]):
        assert r.log_abs[j] == pytest.approx(float(mpmath.log(mpmath.hyp2f1(1.5, 2.25, 4.5, -50 * t))),
                                                abs=1e-12)
    # The singular point of 2F1 at 1 is not passed, and a negative 0F1 is not integrated.
    with pytest.raises(ValueError, match="below 1 for 2F1"):
        serix.pfq([1.5, 2.25], [4.5], [0.5, 0.2], scale=[1.0, 2.0], method="holonomic")
    with pytest.raises(ValueError, match="positive for 0F1"):
        serix.pfq([], [4.5], [-3.0, -1.0], method="holonomic")
