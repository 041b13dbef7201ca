"""The series for many rows on a Dask cluster: a local one (default) or a running scheduler.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/dask_cluster.py
    PYTHONPATH=build/release/python /usr/bin/python3 examples/dask_cluster.py \
        --scheduler tcp://host:8786

The rows are drawn on the workers themselves (a seeded dask random array, so the same
arguments give the same rows and values anywhere), evaluated block by block with serix_dask,
and summarised. The first block is evaluated again here with serix.evaluate, which must give
the same values to the last bit. Every worker must be able to import serix and serix_dask (see
the README: "Python on a Dask cluster").
"""
import argparse
import logging
import time

import numpy as np

import dask.array as da
from distributed import Client, LocalCluster

import serix
import serix_dask


def arguments():
    a = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    a.add_argument("--scheduler", metavar="ADDRESS",
                   help="address of a running scheduler, e.g. tcp://host:8786 (default: start a "
                        "local cluster)")
    a.add_argument("--workers", type=int, default=3, help="local cluster: worker processes (3)")
    a.add_argument("--threads", type=int, default=4, help="local cluster: threads a worker (4)")
    a.add_argument("--rows", type=int, default=200_000, help="rows of Y (200000)")
    a.add_argument("--block", type=int, default=4096, help="rows a block (4096)")
    a.add_argument("--max-degree", type=int, default=30, help="truncation degree (30)")
    a.add_argument("--n", type=int, default=5, help="eigenvalues a row (5)")
    a.add_argument("--seed", type=int, default=1, help="seed of the rows (1)")
    return a.parse_args()


def main():
    args = arguments()
    alpha, p, q = 2.0, [1.3], [2.7]
    x = np.linspace(0.3, 1.5, args.n, endpoint=False)
    Y = da.random.RandomState(args.seed).uniform(0.3, 1.5, (args.rows, args.n),
                                                 chunks=(args.block, args.n))
    values = serix_dask.evaluate(args.max_degree, alpha, x, Y, p, q)

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads,
                               processes=True, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0",
                               worker_dashboard_address="127.0.0.1:0",
                               silence_logs=logging.ERROR)
        client = Client(cluster)
    try:
        threads = sum(client.nthreads().values())
        print(f"cluster: {len(client.nthreads())} workers, {threads} threads "
              f"({args.scheduler or 'local'})")
        start = time.perf_counter()
        v = client.compute(values).result()
        seconds = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    first = Y.blocks[0].compute()
    same = np.array_equal(v[:len(first)].view(np.uint64),
                          serix.evaluate(args.max_degree, alpha, x, first, p, q).view(np.uint64))
    print(f"{args.rows} rows at max_degree {args.max_degree}, n {args.n}: {seconds:.2f} s, "
          f"{args.rows / seconds:.0f} rows/s")
    print(f"values from {v.min():.6g} to {v.max():.6g}, mean {v.mean():.6g}")
    print(f"first block evaluated here: {'the same bits' if same else 'DIFFERENT VALUES'}")
    return 0 if same else 1


if __name__ == "__main__":
    raise SystemExit(main())
