"""Writes the zip for Ox users: the module, its Ox header, a sample program and a README.

    make_bundle.py DLL OUT.zip

The files sit at the top of the zip. The entries carry a fixed date, so that the same DLL gives
the same zip byte for byte.
"""
import pathlib
import sys
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
CONTENTS = ["serix_batch.dll", "serix_batch.oxh", "serix_example.ox", "README.txt"]


def main(dll, out):
    sources = {"serix_batch.dll": pathlib.Path(dll)}
    for name in CONTENTS[1:]:
        sources[name] = HERE / name
    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_suffix(".zip.part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name in CONTENTS:
            data = sources[name].read_bytes()
            if name.endswith((".txt", ".ox", ".oxh")):
                # Windows line ends for the text files, which users open in Windows editors.
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    partial.replace(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_bundle.py DLL OUT.zip")
    main(sys.argv[1], sys.argv[2])
