## -*- texinfo -*-
## @deftypefn  {} {@var{v} =} serix_mex (@var{max}, @var{alpha}, @var{x}, @var{Y})
## @deftypefnx {} {@var{v} =} serix_mex (@var{max}, @var{alpha}, @var{x}, @var{Y}, @var{p}, @var{q})
## @deftypefnx {} {@var{v} =} serix_mex (@dots{}, @var{opts})
## @deftypefnx {} {[@var{v}, @var{flags}] =} serix_mex (@dots{})
## @deftypefnx {} {@var{s} =} serix_mex ("degree_sums", @var{max}, @var{alpha}, @var{x}, @var{Y}, @dots{})
## @deftypefnx {} {@var{r} =} serix_mex ("extended", @var{max}, @var{alpha}, @var{x}, @var{Y}, @dots{})
## @deftypefnx {} {@var{r} =} serix_mex ("pfq", @var{max}, @var{alpha}, @var{X}, @var{p}, @var{q} [, @var{opts}])
##
## The hypergeometric function of two matrix arguments, truncated by degree, for the
## eigenvalues @var{x} of the first argument against every row of @var{Y} (the eigenvalues of
## one second argument per row), times exp(-2 sum(x)):
##
## @example
## v(i) = exp(-2 sum(x)) * sum over partitions k, |k| <= max, at most n parts, of
##        [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(x) C_k(Y(i,:)) / (|k|! C_k(1,...,1))
## @end example
##
## with (a)_k the generalised Pochhammer symbol and C_k the Jack function in C normalisation,
## both with the Jack parameter @var{alpha} (2 for real symmetric matrices, 1 for complex
## Hermitian ones). With @var{Y} a row of ones it is the function of one matrix argument
## pFq(p; q; X). The values are those of the C function serix to the last bit.
##
## @table @var
## @item max
## the truncation degree, a whole number 0 @dots{} 2147483645.
## @item alpha
## the Jack parameter, any finite real number.
## @item x
## a vector of the n >= 1 eigenvalues of X.
## @item Y
## a matrix with one second argument per row; its first n columns are used. With one
## eigenvalue (n = 1) a row vector holds one row per value.
## @item p, q
## vectors of the numerator and denominator parameters (@code{[]} for none).
## @item opts
## a struct with any of the fields @code{threads} (worker threads; the values do not depend on
## them), @code{memory} (the bytes the call may hold; default: the environment variable
## SERIX_MEMORY, else half of the available memory) and, for @code{"extended"}, @code{tol}
## (stop each row at the first degree whose tail estimate is below tol times its value;
## @var{max} is then a ceiling) and @code{digits} (1 @dots{} 15 correct digits where the terms
## cancel).
## @end table
##
## @var{v} is a column with one value per row of @var{Y}; @var{flags} a uint8 column whose
## entry is nonzero where the evaluation in doubles left their range (1: a value capped at
## 1e308, 2: a coefficient at a pole, 4: an underflow that may have cut the series short, 8:
## the prefactor underflowed, 16: with alpha < 0 or far from 1, half the digits or more lost to
## cancellation): those values are not the series, and @code{"extended"} gives them (with
## a digit request for 16). @code{"degree_sums"} gives a matrix with one row per row of
## @var{Y} and one column per degree 0 @dots{} max, the sums of the terms of that degree; added in increasing degree they
## give @var{v} exactly. @code{"extended"} gives a struct of columns @code{value},
## @code{log_abs}, @code{sign}, @code{error}, @code{degree}, @code{log_error} (the log of the
## error, which survives where @code{error} rounds to 0), @code{converged} (the whole error
## within the tolerance of the value) and @code{rounding_limited}, summed with a
## binary exponent apart from every significand so that nothing is capped or lost to
## underflow.
##
## @code{"pfq"} gives the function of one matrix argument, pFq(p; q; X) = sum over partitions
## k of [prod (p_j)_k / prod (q_j)_k] C_k(X) / |k|! (no prefactor), for every row of @var{X}
## (the eigenvalues of one X a row; a vector is one X), as a struct like that of
## @code{"extended"}; with @code{opts.tol} each X stops at its own degree (@var{max} the
## ceiling), @code{opts.digits} and @code{opts.threads} as for @code{"extended"}.
##
## A bad argument ends the call with an error naming it (identifier
## @code{serix:badArgument}); a call whose storage does not fit its budget with
## @code{serix:tooLarge}, one whose storage is refused with @code{serix:outOfMemory}.
##
## @example
## @group
## serix_mex (30, 2, [0.1 0.2], [1 1]) - exp (-0.3)     # exp(sum x) times exp(-2 sum x)
##    @result{} 0
## r = serix_mex ("extended", 1100, 2, 1, 800);          # exp(798): inf, its log is not
## r.log_abs
##    @result{} 798
## @end group
## @end example
##
## See @file{serix_mex_example.m} for a longer example.
## @end deftypefn

## The help text of the MEX file serix_mex, which Octave shows for "help serix_mex"; the
## function itself is the MEX file beside this one, which comes first on the load path.
function varargout = serix_mex (varargin)
  error ("serix_mex: the MEX file serix_mex.mex was not found beside serix_mex.m");
endfunction
