"""The truncated hypergeometric series of two matrix arguments (see help(serix) for the whole
description; the compiled functions live in serix._serix).

This layer gives every function a Python signature, so that help(), inspect.signature() and
editors show the arguments, and an unknown keyword is a plain TypeError naming it. The values
are those of the compiled functions, which it calls unchanged.
"""
from . import _serix
from ._serix import ExtendedResult, HolonomicResult, RangeWarning

__all__ = ["evaluate", "degree_sums", "degrees", "evaluate_extended", "pfq", "Plan",
           "ExtendedResult", "RangeWarning", "plot_degree_sums", "hgm_1f1", "HolonomicResult",
           "__version__"]

__version__ = _serix.__version__
__doc__ = _serix.__doc__


def _described_as(compiled):
    """Gives a wrapper the docstring of the compiled function, without pybind11's generated
    first line (its signature with untyped arguments)."""
    text = compiled.__doc__ or ""
    first, _, rest = text.partition("\n")
    if first.startswith(compiled.__name__ + "("):
        text = rest.lstrip("\n")

    def apply(wrapper):
        wrapper.__doc__ = text
        return wrapper
    return apply


@_described_as(_serix.evaluate)
def evaluate(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None):
    return _serix.evaluate(max_degree, alpha, x, Y, p, q, threads, memory)


@_described_as(_serix.degree_sums)
def degree_sums(max_degree, alpha, x, Y, p=(), q=(), threads=1, memory=None):
    return _serix.degree_sums(max_degree, alpha, x, Y, p, q, threads, memory)


# The older name of degree_sums, kept for code that uses it.
degrees = degree_sums


@_described_as(_serix.evaluate_extended)
def evaluate_extended(max_degree, alpha, x, Y, p=(), q=(), *, tol=None, threads=1, digits=None,
                      memory=None, scale=None, gradient=False):
    return _serix.evaluate_extended(max_degree, alpha, x, Y, p, q, tol=tol, threads=threads,
                                    digits=digits, memory=memory, scale=scale, gradient=gradient)


@_described_as(_serix.pfq)
def pfq(p, q, x, *, alpha=2.0, max_degree=None, tol=None, digits=None, threads=1, memory=None,
        scale=None, method="auto", gradient=False):
    return _serix.pfq(p, q, x, alpha=alpha, max_degree=max_degree, tol=tol, digits=digits,
                      threads=threads, memory=memory, scale=scale, method=method,
                      gradient=gradient)


@_described_as(_serix.hgm_1f1)
def hgm_1f1(a, c, x, *, scale=None, tol=1e-10, alpha=2.0, max_steps=2000000):
    return _serix.hgm_1f1(a, c, x, scale=scale, tol=tol, alpha=alpha, max_steps=max_steps)


class Plan(_serix.Plan):
    __doc__ = _serix.Plan.__doc__

    def __init__(self, max_degree, alpha, p=(), q=(), *, n):
        super().__init__(max_degree, alpha, p, q, n=n)

    @_described_as(_serix.Plan.evaluate)
    def evaluate(self, x, Y, threads=1):
        return super().evaluate(x, Y, threads)

    @_described_as(_serix.Plan.degree_sums)
    def degree_sums(self, x, Y, threads=1):
        return super().degree_sums(x, Y, threads)

    @_described_as(_serix.Plan.evaluate_extended)
    def evaluate_extended(self, x, Y, *, tol=None, threads=1, digits=None, gradient=False):
        return super().evaluate_extended(x, Y, tol=tol, threads=threads, digits=digits,
                                         gradient=gradient)


def plot_degree_sums(max_degree, alpha, x, Y, p=(), q=(), *, ax=None, labels=None):
    """Plots |s_d| against the degree d for each row of Y (a log scale), to choose max_degree.

    The degree sums s_d of degree_sums() add up, in increasing degree, to the value; where
    |s_d| has fallen some orders of magnitude below the value (the dotted line of each row),
    the degrees beyond add nothing that a double can hold. Rows whose curve is still flat or
    rising at max_degree need a larger one. Sums that are exactly 0 are left out of the plot.

    ax      a matplotlib Axes to draw into; None: a new figure
    labels  one label a row; None: "row 0", "row 1", ...

    Returns the Axes. Needs matplotlib (Debian: python3-matplotlib).
    """
    from ._plot import plot_degree_sums as plot
    return plot(degree_sums(max_degree, alpha, x, Y, p, q), ax=ax, labels=labels)
