## The Octave front end against the C engine: every case of the shared table of the C function
## serix bit for bit (all rows of a case in one call), the degree sums adding up to the values,
## the extended evaluation against a closed form, thread counts that change no bit, and bad
## arguments that end in an Octave error while the session goes on.
##
##   octave-cli --no-gui -q tests/octave/test_serix_mex.m TABLE   (serix_mex on the load path)
1;

function d = from_bits (hex)
  ## A double from its IEEE 754 bit pattern in 16 hexadecimal digits, exactly: two 32-bit
  ## halves (hex2dec is exact below 2^53), put together as the little-endian machine stores them.
  hi = uint32 (hex2dec (hex(1:8)));
  lo = uint32 (hex2dec (hex(9:16)));
  d = typecast ([lo hi], "double");
endfunction

function v = list_of (field)
  parts = strsplit (strtrim (field), " ");
  parts = parts(! cellfun (@isempty, parts));
  v = cellfun (@from_bits, parts);
  if (isempty (v))
    v = zeros (1, 0);
  endif
endfunction

function same = same_bits (a, b)
  same = isequal (size (a), size (b)) && ...
         isequal (typecast (a(:), "uint64"), typecast (b(:), "uint64"));
endfunction

function cases = read_cases (path)
  ## One struct per case: its series and all its rows, with the engine's values.
  f = fopen (path);
  cases = struct ("name", {}, "max", {}, "alpha", {}, "p", {}, "q", {}, "x", {}, "Y", {}, ...
                  "values", {});
  while (ischar (line = fgetl (f)))
    if (isempty (line) || line(1) == "#" || strncmp (line, "case,", 5))
      continue;
    endif
    c = strsplit (line, ",", "CollapseDelimiters", false);
    name = c{1};
    if (isempty (cases) || ! strcmp (cases(end).name, name))
      cases(end + 1) = struct ("name", name, "max", str2double (c{2}), ...
                               "alpha", from_bits (c{3}), "p", list_of (c{4}), ...
                               "q", list_of (c{5}), "x", list_of (c{6}), ...
                               "Y", zeros (0, numel (list_of (c{6}))), "values", zeros (0, 1));
    endif
    cases(end).Y(end + 1, :) = list_of (c{7});
    cases(end).values(end + 1, 1) = from_bits (c{8});
  endwhile
  fclose (f);
endfunction

failures = 0;
function failures = check (failures, ok, what)
  if (! ok)
    printf ("FAILED: %s\n", what);
    failures += 1;
  endif
endfunction

args = argv ();
cases = read_cases (args{end});
failures = check (failures, numel (cases) > 10, "the table has its cases");
for c = cases
  v = serix_mex (c.max, c.alpha, c.x, c.Y, c.p, c.q);
  failures = check (failures, same_bits (v, c.values), ["bits of case " c.name]);
  v4 = serix_mex (c.max, c.alpha, c.x, c.Y, c.p, c.q, struct ("threads", 4));
  failures = check (failures, same_bits (v4, c.values), ["bits on 4 threads, case " c.name]);
  s = serix_mex ("degree_sums", c.max, c.alpha, c.x, c.Y, c.p, c.q);
  total = zeros (rows (s), 1);
  for k = 1:columns (s)
    total = s(:, k) + total;
  endfor
  failures = check (failures, same_bits (total, c.values), ["degree sums of case " c.name]);
endfor
printf ("%d cases of the C engine's table compared bit for bit\n", numel (cases));

## One variable, no parameters: exp(x y) truncated, times exp(-2 x). At x = 30, y = 5 doubles
## overflow on the way (the flag says so); the extended evaluation gives log 90.
[v, flags] = serix_mex (400, 2, 30, [0.5; 5]);
failures = check (failures, isa (flags, "uint8") && bitand (flags(2), 1) && ! bitand (flags(1), 1), ...
                  "range flags name the capped row");
r = serix_mex ("extended", 400, 2, 30, [0.5; 5], [], [], struct ("threads", 2));
failures = check (failures, abs (r.log_abs(2) - 90) < 1e-12 * 90 && r.converged(2) && ...
                  abs (r.value(1) / exp (-45) - 1) < 1e-13, "extended closed form");
## exp(-1150): value and error far below the double range; log_error keeps the error.
r = serix_mex ("extended", 1000, 2, 500, -0.3);
failures = check (failures, r.error == 0 && isfinite (r.log_error) && r.log_error < -700 && ...
                  islogical (r.rounding_limited), "log_error below the double range");
r = serix_mex ("extended", 100, 2, 10, -1, [], [], struct ("digits", 15));
failures = check (failures, abs (r.value - exp (-30)) <= 2.3e-16 * exp (-30) && r.converged, ...
                  "15 digits where the terms cancel");
## The function of one matrix argument: 0F0(X) = exp(tr X), 1F0(a; X) = det(I - X)^-a, each
## within its own error estimate, one X a row.
r = serix_mex ("pfq", 400, 2, [0.5 0.3 0.1; 0.2 0.1 0.05], [], [], struct ("tol", 1e-13));
failures = check (failures, all (abs (r.value - exp ([0.9; 0.35])) <= r.error) && ...
                  all (r.converged) && r.degree(2) < r.degree(1), "pfq 0F0");
r = serix_mex ("pfq", 2000, 2, [0.2 0.1 0.05], 1.5, [], struct ("tol", 1e-13));
failures = check (failures, abs (r.value - prod ([0.8 0.9 0.95]) ^ -1.5) <= r.error, "pfq 1F0");
## 1F1(2; 3; -40) = (1 - 41 exp(-40)) / 800 cancels about 20 digits in double.
r = serix_mex ("pfq", 250, 2, -40, 2, 3, struct ("digits", 14));
failures = check (failures, abs (r.value - (1 - 41 * exp (-40)) / 800) <= 2e-15 * r.value && r.converged,
                  "pfq with digits");
## With one eigenvalue a row vector is one row per value.
failures = check (failures, same_bits (serix_mex (20, 2, 0.5, [1 2 3]), ...
                                       serix_mex (20, 2, 0.5, [1; 2; 3])), "a vector of rows");

## Bad arguments: an Octave error with its identifier and a message naming the argument.
bad = {
  {-1, 2, 1, 1},                          "serix:badArgument", "MAX";
  {2.5, 2, 1, 1},                         "serix:badArgument", "MAX";
  {"3", 2, 1, 1},                         "serix:badArgument", "unknown evaluation";
  {3, NaN, 1, 1},                         "serix:badArgument", "ALPHA";
  {3, [1 2], 1, 1},                       "serix:badArgument", "ALPHA";
  {3, 2, [], 1},                          "serix:badArgument", "X must hold";
  {3, 2, {1}, 1},                         "serix:badArgument", "X must be";
  {3, 2, 1i, 1},                          "serix:badArgument", "X must be";
  {3, 2, [1 2], [1 2 3]'},                "serix:badArgument", "each row of Y";
  {3, 2, 1, "abc"},                       "serix:badArgument", "Y must be";
  {3, 2, 1, 1, ones(2), []},             "serix:badArgument", "P must be a vector";
  {3, 2, 1, 1, [], [], struct("x", 1)},  "serix:badArgument", "OPTS has no field 'x'";
  {3, 2, 1, 1, [], [], struct("threads", 0)}, "serix:badArgument", "OPTS.threads";
  {3, 2, 1, 1, [], [], 7},                "serix:badArgument", "OPTS must be";
  {3, 2, 1},                              "serix:badArgument", "expected";
  {3, 2, 1, 1, 1},                        "serix:badArgument", "expected";
  {"pfq", 3, 2, [0.1 0.2]},               "serix:badArgument", "expected";
  {"pfq", 3, 2, {1}, [], []},             "serix:badArgument", "X must be";
  {60, 2, ones(1, 6), ones(1, 6), [], [], struct("memory", 1000)}, "serix:tooLarge", "storage";
};
for i = 1:rows (bad)
  try
    serix_mex (bad{i, 1}{:});
    failures = check (failures, false, sprintf ("bad case %d was accepted", i));
  catch e
    failures = check (failures, strcmp (e.identifier, bad{i, 2}) && ...
                      ! isempty (strfind (e.message, bad{i, 3})), ...
                      sprintf ("bad case %d: %s (%s)", i, e.message, e.identifier));
  end_try_catch
endfor
try
  r = serix_mex ("extended", 5, 2, 1, 1, [], [], struct ("digits", 16));
  failures = check (failures, false, "16 digits were accepted");
catch e
  failures = check (failures, ! isempty (strfind (e.message, "OPTS.digits")), e.message);
end_try_catch
## The session goes on after the errors, with the same bits.
c = cases(1);
failures = check (failures, same_bits (serix_mex (c.max, c.alpha, c.x, c.Y, c.p, c.q), c.values), ...
                  "the values after the errors");

if (failures > 0)
  printf ("test_serix_mex: %d failures\n", failures);
  exit (1);
endif
printf ("test_serix_mex: ok\n");
