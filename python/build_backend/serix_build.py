"""A PEP 517 build backend that builds the Python package serix with the project's CMake.

build_wheel configures a build of the library and the Python module alone (no tests, no
command line) in a temporary directory, installs its `python` component into a staging
directory and packs that into a wheel for the running interpreter. build_sdist packs the
source tree. Nothing is downloaded. The environment may set:

  CMAKE_BUILD_PARALLEL_LEVEL   the number of compile jobs (default: every core)
  SERIX_CMAKE_ARGS             more arguments of the configuration (split on white space)
  SERIX_WHEEL_BUILD_DIR        a CMake build directory kept between builds (default: a
                               temporary one), so that a second wheel builds only what changed
"""
import base64
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
NAME = "serix"
# The parts of the tree an sdist holds: everything needed to configure and build.
SDIST_EXCLUDED = {".git", "build", "__pycache__", ".pytest_cache"}


def _version():
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(serix VERSION ([0-9]+\.[0-9]+\.[0-9]+)", text)
    if not found:
        raise RuntimeError("no version in CMakeLists.txt")
    return found.group(1)


def _wheel_tag():
    """The tag of a wheel holding an extension module for this interpreter, e.g.
    cp311-cp311-linux_x86_64."""
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = python + getattr(sys, "abiflags", "")
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{abi}-{platform}"


def _metadata(version):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {version}",
        "Summary: The truncated hypergeometric series of two matrix arguments, for many "
        "second arguments at once",
        "License: MIT",
        "Requires-Python: >=3.9",
        "Requires-Dist: numpy",
        "Provides-Extra: dask",
        "Requires-Dist: dask; extra == 'dask'",
        "Requires-Dist: distributed; extra == 'dask'",
        "Provides-Extra: plot",
        "Requires-Dist: matplotlib; extra == 'plot'",
    ]
    return "\n".join(lines) + "\n"


def _build_environment():
    """The environment of CMake and the compiler: pip's isolated build environment hides the
    interpreter's own site-packages through PYTHONPATH, and the module is built against the
    numpy and pybind11 of the interpreter it is for, so that overlay is left out."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    env.pop("PYTHONNOUSERSITE", None)
    return env


def _run(command):
    print("serix_build:", " ".join(map(str, command)), flush=True)
    subprocess.run(command, check=True, env=_build_environment())


def _build_python_package(build_dir, stage_dir):
    """Configures, builds and installs the python component under stage_dir; returns the
    directory in stage_dir that holds the package."""
    site = "site"
    configure = [
        "cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
        "-DSERIX_BUILD_TESTS=OFF", "-DSERIX_BUILD_TOOLS=OFF", "-DSERIX_BUILD_PYTHON=ON",
        f"-DSERIX_PYTHON_INSTALL_DIR={site}", f"-DPython3_EXECUTABLE={sys.executable}",
    ]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    configure += os.environ.get("SERIX_CMAKE_ARGS", "").split()
    _run(configure)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    _run(["cmake", "--build", str(build_dir), "--target", "serix_python", "-j", jobs])
    _run(["cmake", "--install", str(build_dir), "--component", "python", "--prefix",
          str(stage_dir)])
    return stage_dir / site


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def _write_wheel(package_dir, wheel_directory, version):
    tag = _wheel_tag()
    wheel_name = f"{NAME}-{version}-{tag}.whl"
    dist_info = f"{NAME}-{version}.dist-info"
    files = {}
    for path in sorted(package_dir.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts:
            files[path.relative_to(package_dir).as_posix()] = path.read_bytes()
    files[f"{dist_info}/METADATA"] = _metadata(version).encode()
    files[f"{dist_info}/WHEEL"] = (
        "Wheel-Version: 1.0\nGenerator: serix_build\nRoot-Is-Purelib: false\n"
        f"Tag: {tag}\n").encode()
    licence = ROOT / "LICENSE"
    if licence.is_file():
        files[f"{dist_info}/LICENSE"] = licence.read_bytes()
    record = [_record_line(name, data) for name, data in files.items()]
    record.append(f"{dist_info}/RECORD,,")
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    target = pathlib.Path(wheel_directory) / wheel_name
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            # Executable bits for the extension module, read bits for everything.
            info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            wheel.writestr(info, data)
    return wheel_name


# The hooks of PEP 517.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    version = _version()
    dist_info = pathlib.Path(metadata_directory) / f"{NAME}-{version}.dist-info"
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata(version))
    return dist_info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    with tempfile.TemporaryDirectory(prefix="serix-wheel-") as work:
        work = pathlib.Path(work)
        build_dir = os.environ.get("SERIX_WHEEL_BUILD_DIR") or work / "build"
        package_dir = _build_python_package(pathlib.Path(build_dir), work / "stage")
        return _write_wheel(package_dir, wheel_directory, version)


def build_sdist(sdist_directory, config_settings=None):
    version = _version()
    base = f"{NAME}-{version}"
    target = pathlib.Path(sdist_directory) / f"{base}.tar.gz"

    def keep(info):
        parts = pathlib.PurePosixPath(info.name).parts
        return None if any(p in SDIST_EXCLUDED for p in parts) else info

    with tarfile.open(target, "w:gz") as sdist:
        for entry in sorted(ROOT.iterdir()):
            if entry.name not in SDIST_EXCLUDED:
                sdist.add(entry, arcname=f"{base}/{entry.name}", filter=keep)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata(version).encode()
        info.size = len(data)
        import io
        sdist.addfile(info, io.BytesIO(data))
    return target.name
