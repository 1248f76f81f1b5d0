#!/usr/bin/env python3
"""Shows that interface.py's check fails on drift: one export, argument, code, name, meaning or
version changed in any one copy (or in the table alone) must fail it, naming that file.

    plant_drift.py ROOT VERSION WORK

Copies what the check reads from the repository at ROOT into WORK, checks the untouched copy
(it must pass), then plants each fault below in a fresh copy and checks again.
"""

import pathlib
import shutil
import subprocess
import sys

CHECKED = [
    "LICENSE", "README.md", "docs/records.md", "pcsc/README.md", "include/velmora.h",
    "interface/velmora_interface.json", "drivers/pcsc_result_names.h", "packaging/debian/libvelmora1.symbols",
    "bindings/python/LICENSE", "bindings/python/README.md", "bindings/python/pyproject.toml",
    "bindings/python/src/velmora", "bindings/dotnet/NativeMethods.cs", "bindings/dotnet/VelmoraHost.cs",
    "bindings/dotnet/PcscResults.cs",
]

# (what, file, text, replacement, the file the failure must name)
PLANTS = [
    ("a code's value in velmora.h", "include/velmora.h", "RC_OUT_OF_MEMORY = 275", "RC_OUT_OF_MEMORY = 276",
     "include/velmora.h"),
    ("a code's name in velmora.h", "include/velmora.h", "RC_BAD_DATE = 261", "RC_BAD_DAY = 261", "include/velmora.h"),
    ("an ordinal in velmora.h", "include/velmora.h", "/* Ordinal 7:", "/* Ordinal 8:", "include/velmora.h"),
    ("an argument's type in velmora.h", "include/velmora.h", "HW_TYPE(int32_t value)", "HW_TYPE(uint32_t value)",
     "include/velmora.h"),
    ("an export's name in velmora.h", "include/velmora.h", "VELMORA_CALL HW_SW_VERSION(",
     "VELMORA_CALL HW_SW_VERSIONS(", "include/velmora.h"),
    ("an argument count in the Python prototypes", "bindings/python/src/velmora/host.py",
     '"QOR_SET_USS": [_TEXT] * 7', '"QOR_SET_USS": [_TEXT] * 6', "bindings/python/src/velmora/host.py"),
    ("an argument type in the Python prototypes", "bindings/python/src/velmora/host.py",
     '"SET_OUTPUT_SIZE": [ctypes.c_uint32]', '"SET_OUTPUT_SIZE": [_VALUE]', "bindings/python/src/velmora/host.py"),
    ("a code in errors.py", "bindings/python/src/velmora/errors.py", '275, "RC_OUT_OF_MEMORY"',
     '276, "RC_OUT_OF_MEMORY"', "bindings/python/src/velmora/errors.py"),
    ("a name in errors.py", "bindings/python/src/velmora/errors.py", '261, "RC_BAD_DATE"', '261, "RC_BAD_DAY"',
     "bindings/python/src/velmora/errors.py"),
    ("a meaning in errors.py", "bindings/python/src/velmora/errors.py", '"no VAT rates are set;',
     '"no VAT rate is set;', "bindings/python/src/velmora/errors.py"),
    ("a class left out of errors.py's map", "bindings/python/src/velmora/errors.py", "ConversionFailed, OutOfMemory,",
     "ConversionFailed,", "bindings/python/src/velmora/errors.py"),
    ("a code in the Python README", "bindings/python/README.md", "`OutOfMemory` (275)", "`OutOfMemory` (276)",
     "bindings/python/README.md"),
    ("a PC/SC name in the Python kit", "bindings/python/src/velmora/pcsc_results.py", '"SCARD_E_NOT_TRANSACTED"',
     '"SCARD_E_NOT_TRANSMITTED"', "bindings/python/src/velmora/pcsc_results.py"),
    ("the Python kit's version", "bindings/python/src/velmora/__init__.py", '__version__ = "', '__version__ = "9',
     "bindings/python/src/velmora/__init__.py"),
    ("a version of its own in pyproject.toml", "bindings/python/pyproject.toml", 'dynamic = ["version"]',
     'version = "1.0.0"', "bindings/python/pyproject.toml"),
    ("the wheel's licence", "bindings/python/LICENSE", "Apache License", "Apache Licence", "bindings/python/LICENSE"),
    ("an entry point in NativeMethods.cs", "bindings/dotnet/NativeMethods.cs", 'EntryPoint = "HW_TYPE"',
     'EntryPoint = "HW_SW_VERSION"', "bindings/dotnet/NativeMethods.cs"),
    ("an argument type in NativeMethods.cs", "bindings/dotnet/NativeMethods.cs", "SET_OUTPUT_SIZE(uint capacity)",
     "SET_OUTPUT_SIZE(int capacity)", "bindings/dotnet/NativeMethods.cs"),
    ("an argument count in NativeMethods.cs", "bindings/dotnet/NativeMethods.cs", "string rate6, string net)",
     "string rate6)", "bindings/dotnet/NativeMethods.cs"),
    ("a code in VelmoraHost.cs", "bindings/dotnet/VelmoraHost.cs", 'new ResultCode(275, ', 'new ResultCode(276, ',
     "bindings/dotnet/VelmoraHost.cs"),
    ("a meaning in VelmoraHost.cs", "bindings/dotnet/VelmoraHost.cs", '"no VAT rates are set;', '"no VAT rate is set;',
     "bindings/dotnet/VelmoraHost.cs"),
    ("a PC/SC code in the .NET kit", "bindings/dotnet/PcscResults.cs", "0x80100016u", "0x80100017u",
     "bindings/dotnet/PcscResults.cs"),
    ("a row of README's table", "README.md", "| 273 | `RC_RATES_NOT_SET` |", "| 273 | `RC_RATE_NOT_SET` |",
     "README.md"),
    ("a row of records.md's table", "docs/records.md", "| 264 | `RC_BAD_QUANTITY` | `QOR_ADD_ITEM` |",
     "| 264 | `RC_BAD_QUANTITY` | `QOR_SET_USS` |", "docs/records.md"),
    ("the library's codes in pcsc/README.md", "pcsc/README.md", "(257 to 275)", "(257 to 274)", "pcsc/README.md"),
    ("an export left out of the symbols file", "packaging/debian/libvelmora1.symbols", " HW_TYPE@Base 1.0.0\n", "",
     "packaging/debian/libvelmora1.symbols"),
    # The table changed alone: every copy that holds the changed fact now differs from it.
    ("a meaning changed in the table alone", "interface/velmora_interface.json",
     '"meaning": "no VAT rates are set; call QOR_SET_USS successfully first"',
     '"meaning": "no VAT rate is set; call QOR_SET_USS successfully first"', "bindings/python/src/velmora/errors.py"),
    ("an argument added in the table alone", "interface/velmora_interface.json",
     '"name": "HW_TYPE", "arguments": ["value"]', '"name": "HW_TYPE", "arguments": ["value", "value"]',
     "include/velmora.h"),
    ("a code added in the table alone", "interface/velmora_interface.json", '"value": 275, "name": "RC_OUT_OF_MEMORY"',
     '"value": 276, "name": "RC_OUT_OF_MEMORY"', "bindings/dotnet/VelmoraHost.cs"),
    ("an ordinal out of order in the table", "interface/velmora_interface.json", '"ordinal": 17,', '"ordinal": 18,',
     "interface/velmora_interface.json"),
    ("a PC/SC meaning changed in the drivers' table alone", "drivers/pcsc_result_names.h",
     '"the PC/SC service is not running"', '"the PC/SC service is down"', "bindings/dotnet/PcscResults.cs"),
]


def copy_checked(root: pathlib.Path, target: pathlib.Path) -> None:
    for relative in CHECKED:
        source, destination = root / relative, target / relative
        destination.parent.mkdir(parents=True, exist_ok=True)
        if source.is_dir():
            shutil.copytree(source, destination, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy2(source, destination)


def check(checker: pathlib.Path, tree: pathlib.Path, version: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-B", str(checker), "check", str(tree), version],
                          capture_output=True, text=True, check=False)


def main(root: pathlib.Path, version: str, work: pathlib.Path) -> int:
    checker = root / "interface/interface.py"
    shutil.rmtree(work, ignore_errors=True)
    clean = work / "clean"
    copy_checked(root, clean)
    result = check(checker, clean, version)
    if result.returncode != 0:
        print(f"the untouched copy fails the check:\n{result.stderr}", file=sys.stderr)
        return 1
    failures = 0
    for number, (what, file, text, replacement, named) in enumerate(PLANTS, start=1):
        tree = work / f"plant-{number:02d}"
        shutil.copytree(clean, tree)
        path = tree / file
        content = path.read_text(encoding="utf-8")
        if content.count(text) < 1:
            print(f"FAIL: {what}: {file} no longer holds {text!r}: mend the plant", file=sys.stderr)
            failures += 1
            continue
        path.write_text(content.replace(text, replacement, 1), encoding="utf-8")
        result = check(checker, tree, version)
        if result.returncode == 1 and f"FAIL: {named}:" in result.stderr:
            print(f"caught: {what} ({named})")
        else:
            print(f"FAIL: {what}: the check gave {result.returncode} and did not name {named}:\n{result.stderr}",
                  file=sys.stderr)
            failures += 1
    check_version = check(checker, clean, version + ".1")
    if check_version.returncode == 1 and "the project's version" in check_version.stderr:
        print("caught: another project version than the Python kit's")
    else:
        print("FAIL: another project version passed the check", file=sys.stderr)
        failures += 1
    print(f"{len(PLANTS) + 1 - failures} of {len(PLANTS) + 1} planted drifts caught")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])))
