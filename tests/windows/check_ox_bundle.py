"""Checks the zip for Ox users: exactly its four files, the DLL of this build stripped of symbols
and debugging information, an Ox header that declares every host function the DLL exports, a
README and header that describe every exported function, a sample that calls every Ox
function, and a DLL that, taken out of the zip, loads under wine through our host program and
gives the values of the sample program bit for bit.

    check_ox_bundle.py --zip Z --dll D --oxhost OXHOST.EXE --emulator WINE_RUN --objdump OBJDUMP
                       [--native-oxhost OXHOST --native-module serix_batch.so]
"""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

CONTENTS = ["serix_batch.dll", "serix_batch.oxh", "serix_example.ox", "README.txt"]
# The C engine on plain arrays: exported by the DLL for C callers, not an Ox function.
C_ONLY_EXPORTS = {"serix"}
# Exports whose Ox function has another name (the export's own is taken by the C interface).
OX_NAMES = {"serix_pfq_ox": "serix_pfq"}
# The sample program's calls, and what the first one prints (the values to 17 digits, which
# read back to the same doubles).
SIX = ["10", "2.0", "[1.5]", "[3.0]", "[0.5,0.3,0.1]", "[1,2,3;0.1,0.2,0.3]"]
FIVE = ["10", "2.0", "[3.0]", "[0.5,0.3,0.1]", "[1,2,3;0.1,0.2,0.3]"]
SIX_OUTPUT = "matrix 2 x 1\n0.42485171967173041\n0.18094377549168589\n"
# The sample's extended calls (the empty matrix is written [] for the host program).
EXTENDED = [("extended", ["1100", "2.0", "[]", "[1]", "[800]"]),
            ("extended with tol and digits",
             ["200", "2.0", "[]", "[10]", "[-1;0.5]", "1e-15", "15"])]
# The sample's calls of serix_pfq (the export serix_pfq_ox), one with a digit request, and the
# sample's call by the holonomic method (a string argument, in the host program's quotes).
PFQ = [("pfq", ["200", "2.0", "[1.5]", "[3.2]", "[0.8,0.5,0.2;1,1,1]", "1e-14"]),
       ("pfq with digits", ["250", "2.0", "[2]", "[3]", "[-40]", "0.0", "14"]),
       ("pfq by the holonomic method",
        ["2147483645", "2.0", "[1.5]", "[4.0]", "[30,20,15]", "1e-11", "0", '"holonomic"'])]
# A method the function does not know: an error through the host that names the argument.
BAD_METHOD = ["10", "2.0", "[1.5]", "[3.0]", "[0.5]", "0.0", "0", '"Series"']

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def dll_exports(objdump, dll):
    text = subprocess.run([objdump, "-p", str(dll)], check=True, capture_output=True,
                          text=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return set()
    names = set()
    for line in table[1].splitlines()[1:]:
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)$", line)
        if not m:
            break
        names.add(m.group(1))
    return names


def section_names(objdump, dll):
    text = subprocess.run([objdump, "-h", str(dll)], check=True, capture_output=True,
                          text=True).stdout
    return re.findall(r"^\s*\d+\s+(\S+)", text, re.MULTILINE)


def run(command):
    r = subprocess.run(command, capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout.replace("\r\n", "\n"), r.stderr


def main():
    a = argparse.ArgumentParser()
    for name in ["zip", "dll", "oxhost", "emulator", "objdump", "native-oxhost", "native-module"]:
        a.add_argument("--" + name)
    args = a.parse_args()

    with zipfile.ZipFile(args.zip) as z:
        check(z.namelist() == CONTENTS, f"the zip holds {z.namelist()}, expected {CONTENTS}")
        files = {name: z.read(name) for name in z.namelist()}
    check(files.get("serix_batch.dll") == pathlib.Path(args.dll).read_bytes(),
          "the DLL in the zip is not the one of this build")

    header = files.get("serix_batch.oxh", b"").decode()
    exports = dll_exports(args.objdump, args.dll)
    check("serix_batch" in exports, f"the DLL exports {sorted(exports)}")
    ox_exports = (exports - C_ONLY_EXPORTS) | {"serix_batch", "serix_batch_extended", "serix_pfq_ox"}
    ox_functions = {OX_NAMES.get(f, f) for f in ox_exports}
    for f in sorted(ox_exports):
        name = OX_NAMES.get(f, f)
        check(re.search(r'extern\s+"serix_batch,%s"\s+%s\s*\(' % (f, name), header),
              f"the Ox header does not declare {name} as the export {f}")

    sections = section_names(args.objdump, args.dll)
    check(sections and not any(s.startswith((".debug", ".zdebug")) for s in sections),
          f"the DLL has debugging sections: {sections}")
    # The mixed derivatives of up to ten variables (the holonomic method's starting vector) are
    # one instantiation of the series per number of variables: about 2.5 MB in all.
    check(len(files.get("serix_batch.dll", b"")) < 3 << 20, "the DLL is larger than 3 MB")

    readme = files.get("README.txt", b"").decode()
    for f in sorted(exports):
        check(re.search(r"\b%s\b" % f, readme), f"the README does not describe {f}")
        check(re.search(r"\b%s\b" % f, header), f"the header does not mention {f}")
    check("digits" in header and "digits" in readme, "the digit request is not described")
    check("holonomic" in header and "holonomic" in readme, "the method argument is not described")

    sample = files.get("serix_example.ox", b"").decode()
    check('#include "serix_batch.oxh"' in sample, "the sample does not include the header")
    for f in sorted(ox_functions):
        check(re.search(r"\b%s\(" % f, sample), f"the sample does not call {f}")
    check("serix_batch(10, 2.0, <1.5>, <3.0>, x, Y)" in sample and
          "serix_batch(10, 2.0, <3.0>, x, Y)" in sample, "the sample's calls have changed")
    for word in ["serix_batch.dll", "serix_batch.oxh", "include folder", "#include", "Errors"]:
        check(word in readme, f"the README does not mention {word!r}")
    for name in ["serix_batch.oxh", "serix_example.ox", "README.txt"]:
        check(b"\r\n" in files.get(name, b"") and b"\n" not in files[name].replace(b"\r\n", b""),
              f"{name} does not have Windows line ends throughout")

    with tempfile.TemporaryDirectory() as tmp:
        dll = pathlib.Path(tmp) / "serix_batch.dll"
        dll.write_bytes(files.get("serix_batch.dll", b""))
        outputs = {}
        for label, call in [("six", SIX), ("five", FIVE)]:
            rc, out, err = run([args.emulator, args.oxhost, str(dll), "serix_batch", *call])
            check(rc == 0, f"the packaged DLL failed the {label}-argument call: {err}")
            outputs[label] = out
        check(outputs["six"] == SIX_OUTPUT,
              f"the packaged DLL gives\n{outputs['six']}expected\n{SIX_OUTPUT}")
        def function_of(label):
            if label.startswith("extended"):
                return "serix_batch_extended"
            return "serix_pfq_ox" if label.startswith("pfq") else "serix_batch"
        for label, call in EXTENDED + PFQ:
            rc, out, err = run([args.emulator, args.oxhost, str(dll), function_of(label), *call])
            check(rc == 0 and out.startswith("matrix "),
                  f"the packaged DLL failed the {label} call: {err}")
            outputs[label] = out
        check(outputs["pfq"].startswith("matrix 2 x 7\n"), f"serix_pfq gives {outputs['pfq']}")
        ray = outputs["pfq by the holonomic method"].split("\n")
        check(len(ray) > 1 and ray[1].split(" ")[4:5] == ["-1"],
              f"serix_pfq by the holonomic method gives {outputs['pfq by the holonomic method']}")
        rc, out, err = run([args.emulator, args.oxhost, str(dll), "serix_pfq_ox", *BAD_METHOD])
        check(rc == 1 and 'argument 8 (the method) is "Series"' in err,
              f"an unknown method gives exit status {rc}: {out}{err}")
        if args.native_oxhost and pathlib.Path(args.native_oxhost).exists():
            for label, call in [("six", SIX), ("five", FIVE)] + EXTENDED + PFQ:
                function = function_of(label)
                rc, out, err = run([args.native_oxhost, args.native_module, function, *call])
                check(rc == 0 and out == outputs[label],
                      f"{label} arguments: the packaged DLL gives\n{outputs[label]}"
                      f"the Linux module\n{out}{err}")

    for f in failures:
        print("ox bundle:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
