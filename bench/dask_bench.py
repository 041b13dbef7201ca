"""Rows a second of serix_dask on a local cluster against one process (not run in CI).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/dask_bench.py [--rows 1000000]

Workload: max_degree 30, n 5, alpha 2, p = (1.3), q = (2.7), x and rows uniform in [0.3, 1.5)
(the workload of serix_bench). The rows are drawn and held on the workers before the clock
starts, and the same rows are evaluated by serix.evaluate in this process with as many threads
as the cluster has, so both figures time the evaluation alone. Each configuration is run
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
from distributed import Client, LocalCluster, wait

import serix
import serix_dask

MAX_DEGREE, ALPHA, P, Q, N = 30, 2.0, [1.3], [2.7], 5


def best_of(repeats, run):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def cluster_run(workers, threads, Y_local, x, block, repeats):
    with LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                      host="127.0.0.1", dashboard_address="127.0.0.1:0",
                      worker_dashboard_address="127.0.0.1:0",
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        Y = client.persist(da.from_array(Y_local, chunks=(block, N)))
        wait(Y)
        values = serix_dask.evaluate(MAX_DEGREE, ALPHA, x, Y, P, Q)
        # One run first so that every worker holds its plan, as in a long computation.
        client.compute(values[:1]).result()
        return best_of(repeats, lambda: client.compute(values).result())


def main():
    a = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    a.add_argument("--rows", type=int, default=1_000_000)
    a.add_argument("--block", type=int, default=2048, help="rows a block (2048)")
    a.add_argument("--threads", type=int, default=4, help="threads a worker process (4)")
    a.add_argument("--workers", type=int, nargs="+", default=[3, 2, 1],
                   help="worker processes of each cluster run (3 2 1)")
    a.add_argument("--repeats", type=int, default=3)
    args = a.parse_args()

    rng = np.random.default_rng(42)
    x = rng.uniform(0.3, 1.5, N)
    Y = rng.uniform(0.3, 1.5, (args.rows, N))
    threads = max(args.workers) * args.threads
    print(f"{args.rows} rows, max_degree {MAX_DEGREE}, n {N}, blocks of {args.block} rows; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")

    single, expected = best_of(args.repeats, lambda: serix.evaluate(
        MAX_DEGREE, ALPHA, x, Y, P, Q, threads=threads))
    print(f"one process, {threads} threads: {single:.2f} s, {args.rows / single:.0f} rows/s")
    for workers in args.workers:
        seconds, values = cluster_run(workers, args.threads, Y, x, args.block, args.repeats)
        same = np.array_equal(values.view(np.uint64), expected.view(np.uint64))
        ratio = f", {seconds / single:.3f}x one process" if workers * args.threads == threads else ""
        print(f"{workers} x {args.threads} threads: {seconds:.2f} s, "
              f"{args.rows / seconds:.0f} rows/s{ratio}; "
              f"{'same bits' if same else 'DIFFERENT VALUES'}")
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
