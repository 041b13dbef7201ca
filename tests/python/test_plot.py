"""serix.plot_degree_sums: one curve a row, the magnitudes of the engine's degree sums with the
sums that are exactly 0 left out, and each row's value as a horizontal line of its colour."""
import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def test_the_curves_are_the_degree_sums(serix):
    # p = -2 makes (p)_k vanish once the first part of k exceeds 2, so with two variables the
    # series ends at k = (2, 2), degree 4 (the sums beyond are exactly 0); a negative row gives
    # sums of both signs.
    x, Y = [0.5, 0.3], np.array([[1.0, 2.0], [-3.0, 0.5]])
    fig, ax = plt.subplots()
    try:
        assert serix.plot_degree_sums(12, 2.0, x, Y, [-2.0], [3.0], ax=ax,
                                      labels=["a", "b"]) is ax
        sums = serix.degree_sums(12, 2.0, x, Y, [-2.0], [3.0])
        curves = [l for l in ax.get_lines() if l.get_linestyle() != ":"]
        levels = [l for l in ax.get_lines() if l.get_linestyle() == ":"]
        assert [c.get_label() for c in curves] == ["a", "b"]
        for curve, level, row in zip(curves, levels, sums):
            shown = row != 0
            assert np.array_equal(curve.get_xdata(), np.arange(13)[shown])
            assert np.array_equal(curve.get_ydata(), np.abs(row[shown]))
            assert shown.sum() == 5  # degrees 0 ... 4
            assert level.get_color() == curve.get_color()
        values = serix.evaluate(12, 2.0, x, Y, [-2.0], [3.0])
        assert [l.get_ydata()[0] for l in levels] == list(np.abs(values))
        assert ax.get_yscale() == "log"
    finally:
        plt.close(fig)
