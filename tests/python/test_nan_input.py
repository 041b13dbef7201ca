"""Input that is not a number has no value: NaN for the row (NaN in x, p or q: every row), in
evaluate, degree_sums, evaluate_extended and a Plan; no RangeWarning and no pole refusal."""
import math
import warnings

import numpy as np
import pytest

NAN = float("nan")
GOOD = [0.4, 1.1, 2.0]

CASES = [
    # name, x, p, q, Y, rows without value
    ("row", [0.3, 0.2, 0.1], [1.5], [2.5], [[NAN, 1, 1], GOOD], [True, False]),
    ("x", [0.3, NAN, 0.1], [1.5], [2.5], [GOOD, GOOD], [True, True]),
    ("p", [0.3, 0.2, 0.1], [NAN], [2.5], [GOOD], [True]),
    ("q", [0.3, 0.2, 0.1], [1.5], [NAN], [GOOD, GOOD], [True, True]),
]


def alone(serix, x, p, q, row):
    return serix.evaluate(12, 2.0, x, [row], p, q)[0]


@pytest.mark.parametrize("name,x,p,q,Y,no_value", CASES, ids=[c[0] for c in CASES])
def test_every_entry_gives_nan_for_the_rows_without_value(serix, name, x, p, q, Y, no_value):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # neither a RangeWarning nor anything else
        values = serix.evaluate(12, 2.0, x, Y, p, q)
        sums = serix.degree_sums(12, 2.0, x, Y, p, q)
        ext = serix.evaluate_extended(12, 2.0, x, Y, p, q, digits=15)
        plan = serix.Plan(12, 2.0, p, q, n=3)
        from_plan = plan.evaluate(x, Y)
    for i, missing in enumerate(no_value):
        if missing:
            assert math.isnan(values[i]) and math.isnan(from_plan[i])
            assert np.isnan(sums[i]).all()
            assert all(math.isnan(getattr(ext, f)[i]) for f in ("value", "log_abs", "sign", "error"))
            assert not ext.converged[i]
        else:
            assert values[i] == alone(serix, x, p, q, Y[i]) and math.isfinite(values[i])
            assert math.isfinite(ext.value[i])
