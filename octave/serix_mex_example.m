## serix_mex_example: the largest eigenvalue of a Wishart matrix with serix_mex.
##
## P(lambda_max(W) < t) for W ~ W_m(nu, Sigma) is, through Kummer's relation,
##
##   Gamma_m((m+1)/2) / Gamma_m((nu+m+1)/2) * det(t Sigma^-1 / 2)^(nu/2)
##     * 1F1(nu/2; (nu+m+1)/2; -t Sigma^-1 / 2),
##
## and the engine gives exp(-2 sum x) 1F1((m+1)/2; (nu+m+1)/2; x, (2, ..., 2)) = the 1F1 above
## for x the eigenvalues of t Sigma^-1 / 4. The degree sums show where the series has settled.
##
##   addpath ("build/octave"); serix_mex_example
1;

function l = lmgamma (m, a)
  l = m * (m - 1) / 4 * log (pi) + sum (gammaln (a - ((1:m) - 1) / 2));
endfunction

function p = wishart_cdf (t, nu, Sigma, degree)
  s = eig (inv (Sigma));
  m = numel (s);
  sums = serix_mex ("degree_sums", degree, 2, s * t / 4, 2 * ones (1, m), (m + 1) / 2, ...
                    (nu + m + 1) / 2);
  value = 0;
  for d = 1:numel (sums)      # added in increasing degree, as the engine adds them
    value = sums(d) + value;
  endfor
  if (abs (sums(end)) > 1e-12 * value)
    warning ("degree %d is not enough at t = %g", degree, t);
  endif
  p = exp (lmgamma (m, (m + 1) / 2) - lmgamma (m, (nu + m + 1) / 2) ...
           + nu / 2 * sum (log (s * t / 2))) * value;
endfunction

Sigma = [2 0.5 0.2; 0.5 1.5 0.3; 0.2 0.3 1];
nu = 8;
ts = [5 10 15 20 25 30 40];
p = arrayfun (@(t) wishart_cdf (t, nu, Sigma, 120), ts);
printf ("  t   P(lambda_max < t)\n");
printf ("%3d   %.10f\n", [ts; p]);
