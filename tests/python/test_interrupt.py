"""Ctrl-C stops a long evaluation: the engine's workers see the call's cancel flag, release what
they hold and the call raises KeyboardInterrupt in the caller, long before it would have ended
(each of these calls takes about a minute when left alone)."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import BUILD

CALLS = {
    # One row: the reference engine, stopped within its traversal.
    "evaluate_one_row": "serix.evaluate(200, 2.0, [1, 2, 3, .5], [[1, 1, 1, 1]])",
    "extended_one_row": "serix.evaluate_extended(200, 2.0, [1, 2, 3, .5], [[1, 1, 1, 1]])",
    # Many rows without a recorded plan (the traversal re-run for groups of rows), two threads.
    "degree_sums_rows": "serix.degree_sums(44, 2.0, [.1] * 8, [[.2] * 8] * 64, threads=2)",
    "plan_rows": "serix.Plan(30, 2.0, [1.5], [3.0], n=8).evaluate([.1] * 8, [[.2] * 8] * 40000)",
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_sigint_raises_keyboard_interrupt_and_stops_the_call(name):
    script = textwrap.dedent(f"""
        import signal, sys, time
        # A process started in the background by a shell without job control inherits SIGINT
        # ignored, and Python then installs no handler of its own: ask for it explicitly.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        sys.path.insert(0, {str(BUILD / "python")!r})
        import serix
        try:
            # Inside the try, so that the interrupt always finds the handler.
            print("started", flush=True)
            {CALLS[name]}
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(0)
        print("finished", flush=True)
        sys.exit(1)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.5)
        os.kill(child.pid, signal.SIGINT)
        # A generous bound: the call stops within a fraction of a second, but the machine may
        # be busy; uninterrupted it would run for about a minute.
        out, _ = child.communicate(timeout=20)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert out.strip() == "interrupted"
    assert child.returncode == 0
