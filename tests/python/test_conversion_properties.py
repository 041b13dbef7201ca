"""Properties of the argument conversion, checked over generated inputs (Hypothesis).

Whatever form an array argument takes (dtype, byte order, memory order, strides, alignment,
writeability, or a list, tuple, memoryview or object that only offers __array__), the values are
those of the same data as a plain C-order float64 array, to the bit. Whatever junk is passed
instead, the call raises TypeError for a wrong type or ValueError for a bad value, and otherwise
returns a whole float64 array with one value per row.

The examples are generated from a fixed seed and their number is bounded, so each run checks the
same inputs in a few seconds.
"""
import numpy as np
import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

PROPERTY = settings(derandomize=True, database=None, deadline=None, max_examples=120,
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])

MAX_DEGREE, ALPHA = 5, 2.0
X = np.array([0.3, -0.2, 0.5, 0.1])
P, Q = np.array([1.5]), np.array([3.0])


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64).tolist()


def plain(a):
    """The reference form of array data: C-order float64."""
    return np.ascontiguousarray(np.asarray(a), dtype=np.float64)


# ---- arrays of any dtype and layout -----------------------------------------------------------

REAL_DTYPES = st.sampled_from([
    np.float64, np.float32, np.float16, np.longdouble, np.int8, np.int16, np.int32, np.int64,
    np.uint8, np.uint16, np.uint32, np.uint64, np.bool_, ">f8", "<f8", ">f4", ">i4", ">u2"])


def finite_arrays(shape):
    """Arrays of a real dtype with finite values of moderate size (the series stays cheap)."""
    def elements(dtype):
        dt = np.dtype(dtype)
        if dt.kind == "f":
            return st.floats(-3.0, 3.0, width=min(dt.itemsize * 8, 64), allow_subnormal=False)
        if dt.kind == "b":
            return st.booleans()
        return st.integers(max(-3, np.iinfo(dt).min), 3)
    return REAL_DTYPES.flatmap(lambda d: hnp.arrays(d, shape, elements=elements(d)))


class ArrayOnly:
    """An object that is not an array but can give one."""

    def __init__(self, a):
        self._a = a

    def __array__(self, dtype=None):
        return np.asarray(self._a, dtype=dtype)


def unaligned(a):
    """A copy of `a` whose data starts one byte past an aligned address."""
    buf = np.zeros(a.nbytes + 1, dtype=np.uint8)
    out = np.frombuffer(buf.data, dtype=a.dtype, count=a.size, offset=1).reshape(a.shape)
    out[...] = a
    return out


def strided(a, step):
    """`a` as a view into a larger array, every `step`-th element of each axis."""
    big = np.zeros(tuple(step * s for s in a.shape), dtype=a.dtype)
    view = big[tuple(slice(None, None, step) for _ in a.shape)]
    view[...] = a
    return view


def read_only(a):
    a = a.copy()
    a.setflags(write=False)
    return a


# Each layout takes an array and gives another form of the same logical data.
LAYOUTS = {
    "as is": lambda a: a,
    "Fortran order": np.asfortranarray,
    "strided view": lambda a: strided(a, 2),
    "every third element": lambda a: strided(a, 3),
    "reversed view": lambda a: a[tuple(slice(None, None, -1) for _ in a.shape)],
    "byte-swapped": lambda a: a.astype(a.dtype.newbyteorder()),
    "unaligned": unaligned,
    "read-only": read_only,
    "list": lambda a: a.tolist(),
    "tuple": lambda a: tuple(map(tuple, a)) if a.ndim == 2 else tuple(a.tolist()),
    "list of numpy scalars or rows": list,
    "memoryview": lambda a: memoryview(np.ascontiguousarray(a)) if a.dtype.kind != "b" else a,
    "only __array__": ArrayOnly,
}
LAYOUT_NAMES = st.sampled_from(sorted(LAYOUTS))


def laid_out(a, name):
    """`a` in layout `name`, and the C-order float64 array of the data that form holds."""
    form = LAYOUTS[name](a)
    return form, plain(LAYOUTS[name](a) if name != "only __array__" else a)


@PROPERTY
@given(shape=st.tuples(st.integers(0, 5), st.integers(1, 4)), data=st.data(),
       layout=LAYOUT_NAMES, function=st.sampled_from(["evaluate", "degree_sums"]))
def test_any_form_of_y_gives_the_bits_of_a_plain_array(serix, shape, data, layout, function):
    # Without rows a list is [] and reads as one empty row: that form cannot say (0, n).
    assume(shape[0] > 0 or layout not in ("list", "tuple", "list of numpy scalars or rows"))
    Y = data.draw(finite_arrays(shape))
    form, reference = laid_out(Y, layout)
    x = X[:shape[1]]
    f = getattr(serix, function)
    got = f(MAX_DEGREE, ALPHA, x, form, P, Q)
    assert got.dtype == np.float64
    assert bits(got) == bits(f(MAX_DEGREE, ALPHA, x, reference, P, Q))


@PROPERTY
@given(n=st.integers(1, 4), data=st.data(), layouts=st.tuples(LAYOUT_NAMES, LAYOUT_NAMES,
                                                               LAYOUT_NAMES))
def test_any_form_of_x_p_and_q_gives_the_bits_of_plain_arrays(serix, n, data, layouts):
    x = data.draw(finite_arrays((n,)))
    p = data.draw(finite_arrays((data.draw(st.integers(0, 2)),)))
    q = data.draw(finite_arrays((data.draw(st.integers(0, 2)),)))
    (xf, xr), (pf, pr), (qf, qr) = (laid_out(a, name) for a, name in zip((x, p, q), layouts))
    Y = np.linspace(-1.0, 2.0, 3 * n).reshape(3, n)
    assert bits(serix.evaluate(MAX_DEGREE, ALPHA, xf, Y, pf, qf)) == bits(
        serix.evaluate(MAX_DEGREE, ALPHA, xr, Y, pr, qr))


@PROPERTY
@given(y=st.lists(st.floats(-3, 3), min_size=1, max_size=4),
       p=st.one_of(st.floats(-3, 3), st.integers(-3, 3), st.sampled_from([np.float32(1.5),
                                                                         np.int64(2)])))
def test_a_single_row_and_a_single_parameter_stand_for_arrays_of_one(serix, y, p):
    x = X[:len(y)]
    assert bits(serix.evaluate(MAX_DEGREE, ALPHA, x, y, p)) == bits(
        serix.evaluate(MAX_DEGREE, ALPHA, x, [y], [p]))
    assert bits(serix.degree_sums(MAX_DEGREE, ALPHA, x, y, p)) == bits(
        serix.degree_sums(MAX_DEGREE, ALPHA, x, [y], [p]))


# ---- bad input ---------------------------------------------------------------------------------

class NotANumber:
    pass


# Values of a type that cannot stand for a number, or for an array of real numbers.
WRONG_TYPE_SCALARS = st.one_of(
    st.none(), st.text(max_size=3), st.binary(max_size=3), st.builds(NotANumber),
    st.complex_numbers(allow_nan=False, max_magnitude=5), st.dictionaries(st.text(max_size=1),
                                                                          st.integers()))
WRONG_TYPE_ARRAYS = st.one_of(
    hnp.arrays(st.sampled_from([np.complex128, np.complex64]), hnp.array_shapes(min_dims=0)),
    hnp.arrays(st.sampled_from(["U3", "S3"]), hnp.array_shapes(min_dims=0)),
    hnp.arrays(st.sampled_from(["datetime64[D]", "timedelta64[s]"]), hnp.array_shapes(min_dims=0)),
    st.lists(st.one_of(st.none(), st.text(min_size=1, max_size=2), st.builds(NotANumber)),
             min_size=1, max_size=3),
    st.none(), st.builds(NotANumber))

# Values of the right type that lie outside the data model.
BAD_VALUES = {
    "max_degree": st.one_of(st.integers(max_value=-1), st.integers(min_value=2**31 - 2),
                            st.floats(-1e6, 1e6).filter(lambda v: v != int(v) or v < 0),
                            st.sampled_from([float("nan"), float("inf"), 1e300])),
    "alpha": st.sampled_from([float("nan"), float("inf"), -float("inf"), 10**400]),
    "threads": st.one_of(st.integers(max_value=0), st.integers(min_value=2**63)),
    "x": st.one_of(st.just([]), hnp.arrays(np.float64, hnp.array_shapes(min_dims=2, max_dims=3)),
                   st.floats(-1, 1)),
    "Y": st.one_of(hnp.arrays(np.float64, st.tuples(st.integers(0, 3), st.integers(0, 6)).filter(
        lambda s: s[1] != 3)), hnp.arrays(np.float64, hnp.array_shapes(min_dims=3, max_dims=3)),
        st.floats(-1, 1), st.just([[1.0, 2.0, 3.0], [1.0]])),
    "p": hnp.arrays(np.float64, hnp.array_shapes(min_dims=2, max_dims=3)),
    "q": hnp.arrays(np.float64, hnp.array_shapes(min_dims=2, max_dims=3)),
}

GOOD = dict(max_degree=4, alpha=2.0, x=[0.1, 0.2, 0.3], Y=np.ones((2, 3)), p=[1.5], q=[3.0],
            threads=1)
ARRAY_ARGUMENTS = ("x", "Y", "p", "q")


def call(serix, function, args):
    return getattr(serix, function)(**args)


@PROPERTY
@given(name=st.sampled_from(sorted(GOOD)), data=st.data(),
       function=st.sampled_from(["evaluate", "degree_sums"]))
def test_a_wrong_type_raises_type_error(serix, name, data, function):
    value = data.draw(WRONG_TYPE_ARRAYS if name in ARRAY_ARGUMENTS else WRONG_TYPE_SCALARS)
    with pytest.raises(TypeError):
        call(serix, function, {**GOOD, name: value})


@PROPERTY
@given(name=st.sampled_from(sorted(BAD_VALUES)), data=st.data(),
       function=st.sampled_from(["evaluate", "degree_sums"]))
def test_a_bad_value_raises_value_error(serix, name, data, function):
    value = data.draw(BAD_VALUES[name])
    with pytest.raises(ValueError):
        call(serix, function, {**GOOD, name: value})


# Anything at all for every argument: good values, bad values and wrong types mixed.
ANYTHING = {
    "max_degree": st.one_of(st.integers(0, 6), BAD_VALUES["max_degree"], WRONG_TYPE_SCALARS),
    "alpha": st.one_of(st.floats(-3, 3), BAD_VALUES["alpha"], WRONG_TYPE_SCALARS),
    "threads": st.one_of(st.integers(1, 4), BAD_VALUES["threads"], st.floats(), WRONG_TYPE_SCALARS),
    **{k: st.one_of(finite_arrays(hnp.array_shapes(min_dims=0, max_dims=3, max_side=4)),
                    BAD_VALUES[k], WRONG_TYPE_ARRAYS,
                    st.lists(st.one_of(st.floats(-2, 2), st.lists(st.floats(-2, 2), max_size=4)),
                             max_size=4))
       for k in ARRAY_ARGUMENTS},
}


@PROPERTY
@given(args=st.fixed_dictionaries(ANYTHING), function=st.sampled_from(["evaluate", "degree_sums"]))
def test_any_input_gives_a_whole_result_or_a_type_or_value_error(serix, args, function):
    try:
        out = call(serix, function, args)
    except (TypeError, ValueError):
        return
    rows = 1 if np.ndim(args["Y"]) == 1 else len(np.asarray(args["Y"]))
    assert isinstance(out, np.ndarray) and out.dtype == np.float64
    expected = (rows,) if function == "evaluate" else (rows, int(args["max_degree"]) + 1)
    assert out.shape == expected
