#!/usr/bin/python3
"""Breaks one factor of the engine at a time and reports which tests notice.

Each mutation replaces one exact piece of an engine source (it must occur where stated), the
release build is rebuilt, engine_tests and oracle_tests are run, and the file is restored. A
mutation that no test catches is a hole in the tests. Not part of CI: run it by hand from the
repository root after `cmake --preset release`, with a clean engine/ (it refuses otherwise).

    /usr/bin/python3 tests/oracle/mutation_check.py [mutation-id ...]
"""
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "release"

SF, CO, TR, DI, RE, BK = ("engine/detail/series/strip_factors.h", "engine/detail/series/coefficient.h",
                          "engine/detail/series/traversal.h", "engine/detail/series/partition_directory.h",
                          "engine/detail/run/reference_engine.cpp", "engine/detail/kernel/block_kernel.h")

# (id, file, old text, new text, which occurrence of old (1-based))
MUTATIONS = [
    # first-column factor cctmp = prod (kt_k + h + 1 - alpha)/(h + kt_k)
    ("first_column.t_h", SF, "static_cast<double>(h + 1) - alpha", "static_cast<double>(h) - alpha", 1),
    ("first_column.den_h+1", SF, "(static_cast<double>(h) + kt[k])", "(static_cast<double>(h + 1) + kt[k])", 1),
    ("first_column.sign", SF, "((kt[k] + t) /", "((kt[k] - t) /", 1),
    # strip ratio
    ("strip_ratio.zn_no+1", SF, "double zn = 1.0 + t;", "double zn = t;", 1),
    ("strip_ratio.dn_alpha->1", SF, "double dn = t + alpha;", "double dn = t + 1.0;", 1),
    ("strip_ratio.q1_no-1", SF, "((alpha - 1.0) + q1)", "(alpha + q1)", 1),
    ("strip_ratio.q2_no+1", SF, "((1.0 + q2) *", "((q2) *", 1),
    ("strip_ratio.dn_q2_alpha->1", SF, "((alpha + q2) * q1)", "((1.0 + q2) * q1)", 1),
    ("strip_ratio.q2_uses_mt", SF, "const double q2 = kt[k] - mt[gz];", "const double q2 = mt[k] - mt[gz];", 1),
    ("strip_ratio.loop_skips_row1", SF, "for (int k = 1; k < gz; ++k) {", "for (int k = 2; k < gz; ++k) {", 1),
    ("strip_ratio.inverted", SF, "return zn / dn;", "return dn / zn;", 1),
    # column stripping factor
    ("column_strip.no-1", SF, "((kn + 1.0 / alpha) - 1.0) / kn", "(kn + 1.0 / alpha) / kn", 1),
    ("column_strip.num_no+1", SF, "((1.0 + kt[k]) - kt[n])", "(kt[k] - kt[n])", 1),
    ("column_strip.den_alpha->1", SF, "((kt[k] + alpha) - kt[n])", "((kt[k] + 1.0) - kt[n])", 1),
    ("column_strip.den_kn+1", SF, "- 1.0) / kn;", "- 1.0) / (kn + 1.0);", 1),
    ("column_strip.tsq->t", TR, "t * t, sl,", "t, sl,", 1),
    # coefficient step, step by step
    ("coef.1_content_-h", CO, "static_cast<double>(1 - h) / alpha", "static_cast<double>(-h) / alpha", 1),
    ("coef.1_content_no-1", CO, "/ alpha) - 1.0;", "/ alpha) - 0.0;", 1),
    ("coef.2_zn_alpha->1", CO, "double zn = alpha;", "double zn = 1.0;", 1),
    ("coef.2_dn_+2", CO, "(static_cast<double>(h) + kt[h]) + 1.0", "(static_cast<double>(h) + kt[h]) + 2.0", 1),
    ("coef.3_p_sign", CO, "zn = (p[j] + c) * zn", "zn = (p[j] - c) * zn", 1),
    ("coef.3_q_+1", CO, "dn = (q[j] + c) * dn", "dn = (q[j] + c + 1.0) * dn", 1),
    ("coef.4_no_alpha", CO, "(static_cast<double>(kappa_h) * alpha) * zn", "static_cast<double>(kappa_h) * zn", 1),
    ("coef.4_n+1", CO, "(alpha * c + static_cast<double>(n)) * dn", "(alpha * c + static_cast<double>(n + 1)) * dn", 1),
    ("coef.5_t-1->t+1", CO, "dn = (t - 1.0) * dn;", "dn = (t + 1.0) * dn;", 1),
    ("coef.5_no_zn_t", CO, "zn = zn * t;", ";", 1),
    ("coef.5_loop_skips_row1", CO, "for (int j = 1; j < h; ++j) {", "for (int j = 2; j < h; ++j) {", 1),
    ("coef.6_no_reset_dn", CO, "  dn = 1.0;\n", "\n", 1),
    ("coef.7_kt+1", CO, "kt[h] = kt[h] + alpha;", "kt[h] = kt[h] + 1.0;", 1),
    ("coef.7_after_8", CO, "  kt[h] = kt[h] + alpha;\n  for (int j = 1; j < h; ++j) {\n    const double t = kt[j] - kt[h];\n    zn = zn * t;\n    dn = (1.0 + t) * dn;\n  }\n",
     "  for (int j = 1; j < h; ++j) {\n    const double t = kt[j] - kt[h];\n    zn = zn * t;\n    dn = (1.0 + t) * dn;\n  }\n  kt[h] = kt[h] + alpha;\n", 1),
    ("coef.8_1+t->t-1", CO, "dn = (1.0 + t) * dn;", "dn = (t - 1.0) * dn;", 1),
    ("coef.8_no_zn_t", CO, "zn = zn * t;", ";", 2),
    ("coef.9_no_chain", CO, "cap_infinite((zn / dn) * z_prev)", "cap_infinite(zn / dn)", 1),
    # directory numbering and look-ups
    ("dir.heap_k-1", TR, "heap_ += k;", "heap_ += k - 1;", 1),
    ("dir.block_no_min", TR, "if (l[h - 1] < k) k = l[h - 1];", ";", 1),
    ("dir.block_k-1", TR, "int k = max_ - sl + l[h];", "int k = max_ - sl + l[h] - 1;", 1),
    ("dir.new_block_h>2", TR, "if (l[h] == 1 && h > 1) {", "if (l[h] == 1 && h > 2) {", 1),
    ("dir.descend_parent+1", TR, "ww_[static_cast<std::size_t>(h)] = w;", "ww_[static_cast<std::size_t>(h)] = w + 1;", 1),
    ("dir.first_column_-2->-1", DI, "nmu = dir.at(nmu) + l[k] - 2;", "nmu = dir.at(nmu) + l[k] - 1;", 1),
    ("dir.first_column_start", DI, "int nmu = l[1];", "int nmu = l[1] + 1;", 1),
    ("dir.strip_-1->0", DI, "nmu = dir.at(nmu) + mu[k] - 1;", "nmu = dir.at(nmu) + mu[k];", 1),
    ("dir.strip_zero_last", DI, "const int last = h - (mu[h] == 0 ? 1 : 0);", "const int last = h;", 1),
    ("dir.last_part_-1", DI, "nmu = dir.at(nmu) + l[k] - 1 - l[n];", "nmu = dir.at(nmu) + l[k] - l[n];", 1),
    ("dir.last_part_loop_n-1", DI, "for (int k = 2; k < n && l[k] > l[n]; ++k)", "for (int k = 2; k < n - 1 && l[k] > l[n]; ++k)", 1),
    # strip enumeration (odometer) and the traversal
    ("odo.no_d_h-1", TR, "  d[h - 1] -= 1;\n", "\n", 1),
    ("odo.slm_restore", TR, "slm -= d[gz];", "slm -= d[gz] - 1;", 1),
    ("odo.lowest+1", TR, "lmd[k] = l[g[k]] - d[g[k]];", "lmd[k] = l[g[k]] - d[g[k]] + 1;", 1),
    ("odo.no_blm_propagation", TR, "for (int k = j + 1; k <= lg; ++k) blm[k] = blm[j];", ";", 1),
    ("odo.extra_strip", TR, "nhstrip -= 1;", ";", 1),
    ("odo.no_mt_restore", TR, "      mt[gz] = kt[gz];\n", "\n", 1),
    ("odo.mt_step_1", TR, "mt[gz] -= alpha_;", "mt[gz] -= 1.0;", 1),
    # equivalent: a row with d = 0 taken as a corner is exhausted at once and skipped, giving the
    # same bits (checked on 900 values); kept as a control that the harness reports "-" honestly
    ("odo.corner_d>=0", TR, "if (d[k] > 0) g[++lg] = k;", "if (d[k] >= 0) g[++lg] = k;", 1),
    ("trav.child_z_1", TR, "z[h + 1] = z[h];", "z[h + 1] = 1.0;", 1),
    ("trav.no_restart_chain", TR, "v.restart_chain();", ";", 1),
    ("trav.no_kt_reset", TR, "kt[h] = -static_cast<double>(h);", ";", 1),
    # values change only where a coefficient past a zero one would be 0/0 (terminating cases)
    ("trav.no_pruning", TR, "&& !(z[h] == 0.0)", "", 1),
    # table operations of the reference engine
    ("tab.prefactor_exp_x", "engine/detail/numbers/prefactor.h", "exp_correctly_rounded(2.0 * (-x[k]))", "exp_correctly_rounded(-x[k])", 1),
    ("tab.term_wrong_degree", RE, "coef_[i * coef_stride_ + static_cast<std::size_t>(sl)];\n      if (!std::isnan(prod)) acc = z * prod + acc;\n      acc", "coef_[i * coef_stride_ + static_cast<std::size_t>(sl - 1)];\n      if (!std::isnan(prod)) acc = z * prod + acc;\n      acc", 1),
    ("tab.first_column_prod1", RE, "(prod(set)[h] * cctmp)", "(prod(set)[1] * cctmp)", 1),
    ("tab.strip_power+1", RE, "power(p, m, slm)", "power(p, m, slm + 1)", 1),
    ("tab.strip_same_m", RE, "at(s, nmu, m - 1) * beta", "at(s, nmu, m) * beta", 1),
    ("tab.strip_skips_h+1", RE, "for (int m = h + 1; m <= shape_.n; ++m)", "for (int m = h + 2; m <= shape_.n; ++m)", 1),
    ("tab.empty_strip_reversed", RE, "for (int m = h; m <= shape_.n - 1; ++m)", "for (int m = shape_.n - 1; m >= h; --m)", 1),
    ("tab.chain_not_kept", RE, "cc_[i] = (prodxprody_[i] * tsq) * cc_[i];", "cc_[i] = prodxprody_[i] * tsq;", 1),
    ("tab.prodxprody_y_only", RE, "prod(i + 1)[n_] * prod(0)[n_]", "prod(i + 1)[n_]", 1),
    # table operations of the fast engine's block kernel: the register replay of shorter steps
    # (every step with at most eight columns after h), the replay through memory (wider rows,
    # as with ten variables) and the full-length terms
    ("fast.first_column_no_factor", BK, "((L::load(pr + i * W) * c) * L::load(src + i * W))", "(L::load(pr + i * W) * L::load(src + i * W))", 1),
    ("fast.strip_power+1", BK, "const double *p = pw_h + strip_slm(k) * pstep;", "const double *p = pw_h + (strip_slm(k) + 1) * pstep;", 1),
    ("fast.strip_source_column+1", BK, "L::load(src + j * B + i * W) * beta", "L::load(src + (j + 1) * B + i * W) * beta", 1),
    ("fast.empty_strip_not_running", BK, "v[j][i] = lo + v[j][i];\n        lo = v[j][i];", "v[j][i] = lo + v[j][i];", 1),
    ("fast.memory_first_column_no_factor", BK, "((L::load(pr + r) * c) * L::load(src + r))", "(L::load(pr + r) * L::load(src + r))", 1),
    ("fast.memory_strip_power+1", BK, "const double *p = pw(m, slm);", "const double *p = pw(m, slm + 1);", 1),
    ("fast.memory_empty_strip_reversed", BK, "for (std::size_t m = h; m < n_; ++m) {", "for (std::size_t m = n_ - 1; m + 1 > h; --m) {", 1),
    ("fast.chain_not_kept", BK, "(L::load(a_.pxy + r) * tsq) * L::load(a_.cc + r);", "L::load(a_.pxy + r) * tsq;", 1),
]


def replace_nth(text, old, new, nth):
    start = -1
    for _ in range(nth):
        start = text.find(old, start + 1)
        if start < 0:
            return None
    return text[:start] + new + text[start + len(old):]


def failing_tests():
    """Runs every test in its own process; returns {Suite.Test: [failed cases]} per source."""
    jobs = str(os.cpu_count() or 2)
    run = subprocess.run(["ctest", "--test-dir", str(BUILD), "-j", jobs, "--timeout", "120"],
                         capture_output=True, text=True)
    failed = {}
    for line in run.stdout.splitlines():
        m = re.match(r"\s*\d+ - (\S+)(?:\s+#.*)? \(([^()]+)\)$", line)
        if not m:
            continue
        name, why = m.group(1), m.group(2)
        # Table/Suite.Test/case -> Suite.Test
        short = re.sub(r"/.*$", "", re.sub(r"^[^/.]+/", "", name))
        if why != "Failed":
            short += f" [{why}]"
        failed.setdefault(short, []).append(name)
    return failed


def describe(failed, oracle):
    names = sorted(k for k in failed if k.startswith(("AgainstOracle", "OracleSelfCheck")) == oracle)
    return ", ".join(f"{k} x{len(failed[k])}" for k in names) or "-"


def main():
    if subprocess.run(["git", "diff", "--quiet", "--", "engine"], cwd=ROOT).returncode != 0:
        sys.exit("engine/ has local changes; commit or stash them first")
    chosen = set(sys.argv[1:])
    for mid, rel, old, new, nth in MUTATIONS:
        if chosen and mid not in chosen:
            continue
        path = ROOT / rel
        original = path.read_text()
        mutated = replace_nth(original, old, new, nth)
        if mutated is None:
            print(f"{mid}: PATTERN NOT FOUND in {rel}", flush=True)
            continue
        try:
            path.write_text(mutated)
            build = subprocess.run(["cmake", "--build", str(BUILD)], capture_output=True,
                                   text=True)
            if build.returncode != 0:
                print(f"{mid}: BUILD FAILED", flush=True)
                continue
            failed = failing_tests()
            print(f"{mid}\n  oracle: {describe(failed, True)}\n"
                  f"  engine: {describe(failed, False)}", flush=True)
        finally:
            path.write_text(original)
    subprocess.run(["cmake", "--build", str(BUILD)], capture_output=True)


if __name__ == "__main__":
    main()
