"""Rows a second of serix_dask on a local cluster against one process (not run in CI).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/dask_bench.py [--rows 1000000]

Workload: max_degree 30, n 5, alpha 2, p = (1.3), q = (2.7), x and rows uniform in [0.3, 1.5)
(the workload of serix_bench). The rows are drawn and held on the workers before the clock
starts, and the same rows are evaluated by serix.evaluate in this process with as many threads
as the largest cluster has, so both figures time the evaluation alone. Each configuration is run
--repeats times and the best is kept; the distributed values must equal the single-process
values to the last bit. The load average is printed with the figures: the machine may be
shared.
"""
import argparse
import logging
import os
import time

import numpy as np

import dask.array as da
from dask.graph_manipulation import clone
from distributed import Client, LocalCluster, wait

import serix
import serix_dask

MAX_DEGREE, ALPHA, P, Q, N = 30, 2.0, [1.3], [2.7], 5


class Cluster:
    """A local cluster of `workers` processes holding the rows, ready to evaluate them."""

    def __init__(self, workers, threads, rows, x):
        self.cluster = LocalCluster(n_workers=workers, threads_per_worker=threads,
                                    processes=True, host="127.0.0.1",
                                    dashboard_address="127.0.0.1:0",
                                    worker_dashboard_address="127.0.0.1:0",
                                    silence_logs=logging.ERROR)
        self.client = Client(self.cluster)
        # Drawn on the workers, so the blocks are spread over them as the scheduler places new
        # work (an array sent from here would first land whole on one worker).
        Y = self.client.persist(rows)
        wait(Y)
        self.Y, self.runs = Y, 0
        self.values = serix_dask.evaluate(MAX_DEGREE, ALPHA, x, Y, P, Q)
        # One block first, so that the workers import the modules and hold the plan, as they
        # do after the first blocks of a long computation.
        self.client.compute(self.values[:1]).result()

    def __call__(self):
        # The scheduler may still hold the blocks of the previous run under the same keys, so
        # each run evaluates a copy of the graph with keys of its own (the rows are shared).
        self.runs += 1
        values = clone(self.values, omit=self.Y, seed=self.runs)
        return self.client.compute(values).result()

    def close(self):
        self.client.close()
        self.cluster.close()


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def main():
    a = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    a.add_argument("--rows", type=int, default=1_000_000)
    a.add_argument("--block", type=int, default=2048, help="rows a block (2048)")
    a.add_argument("--threads", type=int, default=4, help="threads a worker process (4)")
    a.add_argument("--workers", type=int, nargs="+", default=[3, 2, 1],
                   help="worker processes of each cluster run (3 2 1)")
    a.add_argument("--repeats", type=int, default=3)
    args = a.parse_args()

    x = np.random.default_rng(42).uniform(0.3, 1.5, N)
    # The same rows in every run: each block drawn from a seed of its own.
    rows = da.random.RandomState(42).uniform(0.3, 1.5, (args.rows, N), chunks=(args.block, N))
    Y = rows.compute()
    threads = max(args.workers) * args.threads
    print(f"{args.rows} rows, max_degree {MAX_DEGREE}, n {N}, blocks of {args.block} rows; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")

    def single():
        return serix.evaluate(MAX_DEGREE, ALPHA, x, Y, P, Q, threads=threads)

    expected = single()
    for workers in args.workers:
        cluster = Cluster(workers, args.threads, rows, x)
        try:
            # The cluster with as many threads as the single process runs in turn with it, so
            # that both see the same load of the machine.
            compare = workers * args.threads == threads
            best, best_single = float("inf"), float("inf")
            for _ in range(args.repeats):
                if compare:
                    best_single = min(best_single, timed(single)[0])
                seconds, values = timed(cluster)
                best = min(best, seconds)
                assert np.array_equal(values.view(np.uint64), expected.view(np.uint64))
        finally:
            cluster.close()
        if compare:
            print(f"one process, {threads} threads: {best_single:.2f} s, "
                  f"{args.rows / best_single:.0f} rows/s")
        ratio = f", {best / best_single:.3f}x one process" if compare else ""
        print(f"{workers} x {args.threads} threads: {best:.2f} s, {args.rows / best:.0f} rows/s"
              f"{ratio}; same bits")
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
