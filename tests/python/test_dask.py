"""serix_dask on a local cluster of worker processes (loopback only): the values of
serix.evaluate on the whole array to the last bit whatever the chunking, the scheduler or a
worker lost mid-run; one plan per worker and series; rows from files and values back to files."""
import logging
import os
import pathlib
import signal
import subprocess
import sys
import time
import warnings

import cloudpickle
import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster, futures_of


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64).tolist()


def random_rows(seed, rows, n, low=-1.0, high=2.0):
    return np.random.default_rng(seed).uniform(low, high, size=(rows, n))


@pytest.fixture(scope="session")
def serix_dask(serix):
    import serix_dask as module
    assert pathlib.Path(module.__file__).resolve().parent == pathlib.Path(serix.__file__).parent.parent
    return module


# Tornado, as distributed uses it, warns of its own deprecated calls.
pytestmark = pytest.mark.filterwarnings(
    "ignore:make_current is deprecated:DeprecationWarning")


def local_cluster(workers, threads):
    # Every server of the cluster, the HTTP ones included, on a free port of the loopback.
    return LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                        host="127.0.0.1", dashboard_address="127.0.0.1:0",
                        worker_dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL)


@pytest.fixture(scope="module")
def client(serix_dask):
    with local_cluster(2, 2) as cluster, Client(cluster) as c:
        yield c


# (id, max_degree, alpha, x, p, q): each path of the engine once, rows that overflow included.
SERIES = [
    ("one variable", 12, 2.0, [0.7], [1.5], [3.0]),
    ("real matrices 3x3", 10, 2.0, [0.3, -0.2, 0.9], [1.5], [3.0]),
    ("complex matrices 4x4", 9, 1.0, [0.1, 0.2, 0.3, 0.4], [1.0, 2.5], [3.0, 0.5]),
    ("degree zero", 0, 2.0, [0.5, 1.5], [2.0], []),
    ("negative alpha", 6, -0.7, [0.5, 0.25, 0.125], [1.0], [2.0]),
    ("huge values capped", 40, 2.0, [300.0, 200.0], [1e200], []),
]


def rows_for(x, seed, rows=101):
    Y = random_rows(seed, rows, len(x))
    if max(x) > 100:
        Y = Y * 500.0
    return Y


# (id, how a numpy Y becomes a dask array)
CHUNKINGS = [
    ("one block", lambda Y: da.from_array(Y, chunks=(-1, -1))),
    ("one row a block", lambda Y: da.from_array(Y, chunks=(1, -1))),
    # The first block is by far the largest, so it completes after the others.
    ("uneven, first block last", lambda Y: da.from_array(
        Y, chunks=((len(Y) - 6, 1, 2, 3), (Y.shape[1],)))),
    ("columns split", lambda Y: da.from_array(Y, chunks=(7, 1))),
    ("unknown block sizes", lambda Y: da.from_array(Y, chunks=(10, -1))[
        da.from_array(Y[:, 0], chunks=10) > -np.inf]),
]


@pytest.mark.parametrize("chunking", [c[1] for c in CHUNKINGS], ids=[c[0] for c in CHUNKINGS])
@pytest.mark.parametrize("series", SERIES, ids=[s[0] for s in SERIES])
def test_values_on_a_cluster_equal_the_whole_array_bit_for_bit(serix, serix_dask, client, series,
                                                               chunking):
    _, max_degree, alpha, x, p, q = series
    Y = rows_for(x, 1)
    values = serix_dask.evaluate(max_degree, alpha, x, chunking(Y), p, q)
    assert bits(values.compute()) == bits(serix.evaluate(max_degree, alpha, x, Y, p, q))


def test_every_scheduler_gives_the_same_bits(serix, serix_dask, client):
    # In this process on one thread, on its threads, and on the cluster's two processes; with
    # the engine's own threads inside each block too.
    x, Y = [0.3, 0.1, 0.6], random_rows(2, 203, 3)
    expected = bits(serix.evaluate(14, 2.0, x, Y, [1.5], [3.0]))
    values = serix_dask.evaluate(14, 2.0, x, da.from_array(Y, chunks=(17, 3)), [1.5], [3.0])
    with_threads = serix_dask.evaluate(14, 2.0, x, da.from_array(Y, chunks=(50, 3)), [1.5],
                                       [3.0], threads=3)
    for scheduler in ("synchronous", "threads"):
        with dask.config.set(scheduler=scheduler):
            assert bits(values.compute()) == expected, scheduler
    assert bits(client.compute(values).result()) == expected
    assert bits(client.compute(with_threads).result()) == expected


@pytest.mark.parametrize("scheduler", ["synchronous", "threads", "cluster"])
def test_range_flags_come_back_as_data_and_warn_on_the_client(serix, serix_dask, client,
                                                              scheduler):
    # Rows 3 and 5 of Y overflow; blocks of two rows put them at block rows 1 and 1. The flags
    # are those of the module's checked evaluation, the warning names the rows of Y, and no
    # block warns on its own (on a cluster that would go to a worker's stderr).
    Y = np.ones((6, 1))
    Y[[3, 5], 0] = 1e300
    plan = serix.Plan(30, 2.0, n=1)
    want_values, want_flags = plan.evaluate_checked([1.0], Y)
    assert want_flags.tolist() == [0, 0, 0, 1, 0, 1]
    values = serix_dask.evaluate(30, 2.0, [1.0], da.from_array(Y, chunks=(2, 1)))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if scheduler == "cluster":
            got = serix_dask.compute(values, scheduler=client)
        else:
            got = serix_dask.compute(values, scheduler=scheduler)
    assert bits(got) == bits(want_values)
    messages = [str(w.message) for w in caught if issubclass(w.category, serix.RangeWarning)]
    assert len(messages) == 1 and "2 of 6 rows" in messages[0] and "rows 3 and 5" in messages[0]
    assert values.range_flags.compute(scheduler="synchronous").tolist() == want_flags.tolist()


def test_arguments_as_the_module_converts_them(serix, serix_dask, client):
    # Integer and float32 inputs, numpy scalars, a single number as a parameter list, -0.0 as a
    # parameter, a numpy Y and a 1-D Y as one row.
    x = np.array([1, 2])
    Y32 = random_rows(3, 40, 2).astype(np.float32)
    calls = [
        ((np.int64(9), 2, x, Y32, 1.5, np.array([3], np.int32)), dict()),
        ((9.0, np.float64(2.0), [1.0, 2.0], Y32, [-0.0], [3.0]), dict()),
        ((9, 2.0, [0.5, 0.25], Y32[0], (), ()), dict()),
    ]
    for args, kw in calls:
        max_degree, alpha, x_, Y_, p, q = args
        chunked = da.from_array(Y_, chunks=7) if Y_.ndim == 2 else Y_
        got = serix_dask.evaluate(max_degree, alpha, x_, chunked, p, q, **kw).compute()
        assert bits(got) == bits(serix.evaluate(*args)), args


def test_no_rows_give_no_values(serix_dask, client):
    values = serix_dask.evaluate(5, 2.0, [0.1, 0.2], da.zeros((0, 2), chunks=(1, 2)))
    assert values.shape == (0,) and values.compute().shape == (0,)


class TestPlans:
    def test_a_worker_builds_a_series_once_for_all_its_blocks(self, serix, serix_dask, client):
        before = client.run(serix_dask.plan_cache_info)
        x, Y = [0.2, 0.4, 0.6, 0.8], random_rows(4, 400, 4)
        values = serix_dask.evaluate(11, 0.75, x, da.from_array(Y, chunks=(10, 4)), [0.5], [])
        assert bits(values.compute()) == bits(serix.evaluate(11, 0.75, x, Y, [0.5], []))
        after = client.run(serix_dask.plan_cache_info)
        built = [after[w]["builds"] - before[w]["builds"] for w in after]
        # 40 blocks, each worker building this new series at most once.
        assert max(built) == 1 and all(b in (0, 1) for b in built), built

    def test_the_cache_keeps_the_most_recently_used_plans(self, serix_dask):
        cache = serix_dask._PlanCache(2)
        a, b, c = (serix_dask._Series(4, alpha, (), (), 2) for alpha in (1.0, 2.0, 3.0))
        plan_a = cache.get(a)
        cache.get(b)
        assert cache.get(a) is plan_a  # a is now the most recently used
        cache.get(c)  # drops b
        assert cache.info() == {"plans": 2, "builds": 3, "size": 2}
        assert cache.get(a) is plan_a and cache.get(c).alpha == 3.0
        cache.get(b)
        assert cache.info()["builds"] == 4

    def test_series_differ_by_the_bits_of_their_parameters(self, serix_dask):
        keys = {serix_dask._Series(4, 2.0, p, (), 2).key for p in ([0.0], [-0.0], [0.0, 0.0])}
        assert len(keys) == 3
        assert (serix_dask._Series(4, 2, [1], [3], 2).key
                == serix_dask._Series(4.0, 2.0, np.array([1.0]), 3.0, 2).key)


# (id, arguments that differ, exception, a piece of the message): refused at the call, before
# anything is scheduled, as serix.evaluate refuses them.
GOOD = dict(max_degree=5, alpha=2.0, x=[0.1, 0.2, 0.3], p=(), q=())
BAD_CALLS = [
    ("Y too few columns", dict(Y=np.ones((4, 2))), ValueError, "got 2 columns"),
    ("Y three-dimensional", dict(Y=np.ones((4, 3, 1))), ValueError, "Y must be a 2-D array"),
    ("Y complex", dict(Y=np.ones((4, 3), complex)), TypeError, "Y must hold real numbers"),
    ("negative degree", dict(max_degree=-1), ValueError, "max_degree must be 0 or more"),
    ("x empty", dict(x=[], Y=np.ones((4, 0))), ValueError, "at least one eigenvalue"),
    ("zero threads", dict(threads=0), ValueError, "threads must be at least 1"),
    ("unknown keyword", dict(tolerance=1.0), TypeError, "tolerance"),
]


@pytest.mark.parametrize("bad,error,message", [c[1:] for c in BAD_CALLS],
                         ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments_are_refused_before_anything_runs(serix_dask, bad, error, message):
    args = {**GOOD, "Y": np.ones((4, 3)), **bad}
    Y = da.from_array(args.pop("Y"), chunks=2)
    with pytest.raises(error, match=message):
        serix_dask.evaluate(args.pop("max_degree"), args.pop("alpha"), args.pop("x"), Y,
                            args.pop("p"), args.pop("q"), **args)


def test_a_worker_killed_mid_run_is_replaced_and_its_blocks_recomputed(serix, serix_dask):
    # 32 blocks of some tens of milliseconds on two single-threaded workers, kept on the
    # workers as they finish. As soon as one worker holds finished blocks it is killed: the
    # blocks held by it alone exist nowhere else, so the values can only be complete if Dask
    # computes them again, and its nanny must start a new worker process in its place.
    x, Y = [0.1, 0.2, 0.3, 0.4, 0.5], random_rows(5, 32 * 200, 5, 0.3, 1.5)
    expected = bits(serix.evaluate(26, 2.0, x, Y, [1.3], [2.7], threads=4))
    with local_cluster(2, 1) as cluster, Client(cluster) as client:
        values = client.persist(
            serix_dask.evaluate(26, 2.0, x, da.from_array(Y, chunks=(200, 5)), [1.3], [2.7]))
        blocks = {str(f.key) for f in futures_of(values)}
        pids = client.run(os.getpid)
        deadline = time.monotonic() + 60
        while True:
            held = {w: blocks & set(map(str, keys)) for w, keys in client.has_what().items()}
            if any(held.values()):
                break
            assert time.monotonic() < deadline, "no block was ever finished"
            time.sleep(0.005)
        victim = max(held, key=lambda w: len(held[w]))
        only_there = held[victim] - set().union(*(k for w, k in held.items() if w != victim))
        assert only_there
        os.kill(pids[victim], signal.SIGKILL)
        assert bits(client.compute(values).result(timeout=90)) == expected
        client.wait_for_workers(2, timeout=60)
        now = set(client.run(os.getpid).values())
        assert len(now) == 2 and pids[victim] not in now


@pytest.mark.skipif(not hasattr(__import__("serix"), "evaluate_extended"),
                    reason="this serix module has no evaluate_extended")
@pytest.mark.parametrize("tol", [None, 1e-12])
def test_extended_fields_equal_the_whole_array_bit_for_bit(serix, serix_dask, client, tol):
    x, Y = [0.4, 0.3, 0.2], random_rows(6, 90, 3)
    fields = serix_dask.evaluate_extended(25, 2.0, x, da.from_array(Y, chunks=(13, 3)), [1.5],
                                          [3.0], tol=tol)
    expected = serix.evaluate_extended(25, 2.0, x, Y, [1.5], [3.0], tol=tol)
    computed = dict(zip(fields, client.compute(list(fields.values()), sync=True)))
    for name in serix_dask.EXTENDED_FIELDS:
        want = getattr(expected, name)
        assert computed[name].dtype == want.dtype, name
        assert computed[name].tobytes() == want.tobytes(), name


class TestFiles:
    # A file of rows as a person writes one: comments, blank lines, CR LF, commas and spaces.
    @staticmethod
    def write_csv(path, Y, extra=False):
        lines = ["# rows of Y", ""]
        for i, row in enumerate(Y):
            values = [repr(float(v)) for v in row] + (["9.5"] if extra else [])
            sep = ", " if i % 3 else " "
            lines.append(sep.join(values) + ("\r" if i % 2 else ""))
            if i % 10 == 4:
                lines.append("   ")
        path.write_text("\n".join(lines) + "\n")

    @staticmethod
    def write_npy(path, Y, extra=False):
        np.save(path, np.column_stack([Y, np.full(len(Y), 9.5)]) if extra else Y)

    @pytest.mark.parametrize("source", ["npy", "csv"])
    @pytest.mark.parametrize("target", ["npy", "csv"])
    def test_values_come_back_in_row_order(self, serix, serix_dask, client, tmp_path, source,
                                           target):
        x, Y = [0.5, 0.25, 0.125], random_rows(7, 250, 3)
        src, dst = tmp_path / f"y.{source}", tmp_path / f"v.{target}"
        getattr(self, f"write_{source}")(src, Y)
        # Blocks of a few hundred bytes: the file is read in many pieces, rows split among them.
        rows = serix_dask.evaluate_file(src, dst, 12, 2.0, x, [1.5], [3.0], rows_per_block=23,
                                        block_bytes=700)
        assert rows == 250
        got = np.load(dst) if target == "npy" else np.array(
            [float(s) for s in dst.read_text().splitlines()])
        assert bits(got) == bits(serix.evaluate(12, 2.0, x, Y, [1.5], [3.0]))
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted([src.name, dst.name])

    @pytest.mark.parametrize("target", ["npy", "csv"])
    def test_rows_out_of_range_are_named_by_their_row_in_the_file(self, serix, serix_dask,
                                                                   client, tmp_path, target):
        # Rows 3 and 5 overflow; in blocks of two rows each is row 1 of its block. The warning
        # comes once, on the caller's side, with the rows of the file; the values are those of
        # the module's checked evaluation.
        Y = np.ones((6, 1))
        Y[[3, 5], 0] = 1e300
        src, dst = tmp_path / "y.npy", tmp_path / f"v.{target}"
        self.write_npy(src, Y)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            assert serix_dask.evaluate_file(src, dst, 30, 2.0, [1.0], rows_per_block=2) == 6
        messages = [str(w.message) for w in caught if issubclass(w.category, serix.RangeWarning)]
        assert len(messages) == 1, messages
        assert messages[0].startswith("serix_dask.evaluate_file: 2 of 6 rows")
        assert "rows 3 and 5" in messages[0]
        got = np.load(dst) if target == "npy" else np.array(
            [float(v) for v in dst.read_text().splitlines()])
        want, _ = serix.Plan(30, 2.0, n=1).evaluate_checked([1.0], Y)
        assert bits(got) == bits(want)

    @pytest.mark.parametrize("source", ["npy", "csv"])
    def test_reading_is_lazy(self, serix_dask, tmp_path, source):
        # The graph holds where the rows are, not the rows: 2 MB of rows, a graph of a few kB.
        src = tmp_path / f"y.{source}"
        getattr(self, f"write_{source}")(src, random_rows(8, 20_000, 12), extra=False)
        Y = serix_dask.read_rows(src, block_bytes=1 << 18)
        assert Y.shape == (20_000, 12) and Y.numblocks[0] > 4
        assert len(cloudpickle.dumps(dict(Y.__dask_graph__()))) < 100_000

    def test_an_empty_file_gives_an_empty_result(self, serix_dask, client, tmp_path):
        (tmp_path / "y.csv").write_text("# nothing yet\n\n")
        assert serix_dask.evaluate_file(tmp_path / "y.csv", tmp_path / "v.npy", 5, 2.0,
                                        [0.1]) == 0
        assert np.load(tmp_path / "v.npy").shape == (0,)

    # (id, what the CSV file holds after 60 good rows, a piece of the message)
    BAD_CSV = [
        ("malformed number", "0.5, 0.25, 1.o\n", r"y\.csv:64:12: malformed number '1\.o'$"),
        ("infinity", "0.5, inf, 1.0\n", r"y\.csv:64:6: number that is not finite 'inf'$"),
        ("beyond a double", "0.5, 1e999, 1.0\n",
         r"y\.csv:64:6: number outside the range of a double '1e999'$"),
        ("ragged row", "0.5, 0.25\n", r"y\.csv:64:10: row has 2 values, but the first row "
                                      r"\(line 3\) has 3$"),
        # A row for more eigenvalues than x has is no longer cut to the first len(x) values.
        ("wider row", "0.5, 0.25, 1, 2\n", r"y\.csv:64:15: row has 4 values, but the first "
                                           r"row \(line 3\) has 3$"),
    ]

    @pytest.mark.parametrize("tail,message", [c[1:] for c in BAD_CSV], ids=[c[0] for c in BAD_CSV])
    def test_a_malformed_csv_is_refused_naming_its_line(self, serix_dask, tmp_path, tail,
                                                        message):
        # The fault lies in a later block, so its line number is counted across blocks.
        src = tmp_path / "y.csv"
        body = "# header\n\n" + "".join(f"{i}.5, 0.25, 1.0\n" for i in range(61))
        src.write_text(body + tail + "1, 2, 3\n")
        with pytest.raises(ValueError, match=message):
            serix_dask.evaluate_file(src, tmp_path / "v.npy", 5, 2.0, [0.1, 0.2, 0.3],
                                     block_bytes=128)
        assert not (tmp_path / "v.npy").exists()

    @pytest.mark.parametrize("make,message", [
        (lambda p: np.save(p, np.ones(5)), "must hold a 2-D array"),
        (lambda p: np.save(p, np.ones((5, 2))), "rows of 2 values, but x has 3 eigenvalues"),
        (lambda p: np.save(p, np.ones((5, 4))), "rows of 4 values, but x has 3 eigenvalues"),
        (lambda p: np.save(p, np.ones((5, 3), complex)), "must hold real numbers"),
    ], ids=["one-dimensional", "too few columns", "too many columns", "complex"])
    def test_a_npy_file_that_is_not_rows_is_refused(self, serix_dask, tmp_path, make, message):
        make(tmp_path / "y.npy")
        with pytest.raises(ValueError, match=message):
            serix_dask.evaluate_file(tmp_path / "y.npy", tmp_path / "v.csv", 5, 2.0,
                                     [0.1, 0.2, 0.3])
        assert not (tmp_path / "v.csv").exists()

    def test_arguments_and_names_are_checked_before_the_file_is_read(self, serix_dask,
                                                                      tmp_path):
        missing = tmp_path / "absent.csv"
        for args, message in [((missing, tmp_path / "v.txt", 5, 2.0, [0.1]), "end in .npy"),
                              ((missing, tmp_path / "v.npy", -5, 2.0, [0.1]), "max_degree"),
                              ((missing, tmp_path / "v.npy", 5, 2.0, []), "eigenvalue")]:
            with pytest.raises(ValueError, match=message):
                serix_dask.evaluate_file(*args)


def test_the_cluster_example_runs_and_checks_its_bits(serix, tmp_path):
    script = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_cluster.py"
    env = {**os.environ, "PYTHONPATH": str(pathlib.Path(serix.__file__).parent.parent)}
    out = subprocess.run([sys.executable, str(script), "--workers", "2", "--threads", "1",
                          "--rows", "3000", "--block", "500", "--max-degree", "12"],
                         capture_output=True, text=True, timeout=120, env=env, cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    assert "3000 rows at max_degree 12, n 5" in out.stdout
    assert "first block evaluated here: the same bits" in out.stdout
