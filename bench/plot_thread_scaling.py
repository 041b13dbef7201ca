#!/usr/bin/python3
"""Draws docs/thread-scaling.png from the thread-scaling figures of bench/README.md: the plan
interface on 10^4 rows at MAX 30, n 5 (wall time, best of the runs), before and after blocks
went to whichever thread is free.

    /usr/bin/python3 bench/plot_thread_scaling.py [OUT.png]
"""
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# Threads and milliseconds, as measured (bench/README.md, "Threads (plan interface ...)").
THREADS = [1, 2, 4, 8, 15]
AFTER_MS = [722, 359, 184, 95, 69]
BEFORE_MS = [1170, 667, 338, 228, 198]

out = sys.argv[1] if len(sys.argv) > 1 else "docs/thread-scaling.png"
fig, ax = plt.subplots(figsize=(6.4, 4.0))
for label, ms, marker in [("blocks to the free thread", AFTER_MS, "o"),
                          ("fixed shares (before)", BEFORE_MS, "s")]:
    ax.plot(THREADS, [ms[0] / m for m in ms], marker=marker, label=label)
    for t, m in zip(THREADS[2:], ms[2:]):  # the first points lie too close to label
        ax.annotate(f"{m} ms", (t, ms[0] / m), textcoords="offset points", xytext=(4, -12),
                    fontsize=8)
ax.plot(THREADS, THREADS, linestyle=":", color="grey", label="linear")
ax.set_xlabel("threads")
ax.set_ylabel("speed-up over one thread")
ax.set_title("10^4 rows, MAX 30, n 5 (15 cores)")
ax.set_xticks(THREADS)
ax.grid(True, alpha=0.3)
ax.legend()
fig.tight_layout()
fig.savefig(out, dpi=100, metadata={"Software": None})
print(out)
