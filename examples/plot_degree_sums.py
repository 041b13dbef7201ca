#!/usr/bin/python3
"""Draws docs/degree-sums.png: |s_d| against the degree d for three rows of Y, to choose
max_degree. The sums of a row fall once d passes the size of its arguments; where they are
some orders of magnitude below the row's value (its dotted line) the degrees beyond add
nothing a double holds: near degree 20 for the first row, 30 for the second, while the third,
ten times larger, still rises until degree 17 and needs about 75.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/plot_degree_sums.py [OUT.png]
"""
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import serix  # noqa: E402

out = sys.argv[1] if len(sys.argv) > 1 else "docs/degree-sums.png"
x = [0.5, 0.3, 0.1]
Y = [[1.0, 1.0, 1.0], [3.0, 2.0, 1.0], [30.0, 20.0, 10.0]]
fig, ax = plt.subplots(figsize=(7.0, 4.2))
serix.plot_degree_sums(80, 2.0, x, Y, p=[1.5], q=[3.0], ax=ax,
                       labels=["y = (1, 1, 1)", "y = (3, 2, 1)", "y = (30, 20, 10)"])
ax.set_title("Degree sums of 1F1(1.5; 3; X, Y), x = (0.5, 0.3, 0.1), alpha = 2")
fig.tight_layout()
fig.savefig(out, dpi=100, metadata={"Software": None})
print(out)
