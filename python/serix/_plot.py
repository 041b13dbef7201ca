"""The degree-sum plot of serix.plot_degree_sums (matplotlib is imported only here)."""
import numpy as np


def plot_degree_sums(sums, ax=None, labels=None):
    """Draws |s_d| against d for each row of sums (shape (rows, max_degree + 1)), with each
    row's value |sum_d s_d| as a dotted line of the same colour."""
    import matplotlib.pyplot as plt
    sums = np.atleast_2d(np.asarray(sums, dtype=np.float64))
    if ax is None:
        _, ax = plt.subplots(figsize=(6.4, 4.0))
    if labels is None:
        labels = [f"row {i}" for i in range(sums.shape[0])]
    degrees = np.arange(sums.shape[1])
    for row, label in zip(sums, labels):
        magnitude = np.abs(row)
        shown = magnitude > 0
        line, = ax.semilogy(degrees[shown], magnitude[shown], marker=".", label=label)
        value = 0.0
        for s in row:  # the value, added as the engine adds it
            value = s + value
        if value != 0 and np.isfinite(value):
            ax.axhline(abs(value), color=line.get_color(), linestyle=":", linewidth=1)
    ax.set_xlabel("degree d")
    ax.set_ylabel("|s_d|, the sum of the terms of degree d")
    ax.grid(True, which="major", alpha=0.3)
    ax.legend()
    return ax
