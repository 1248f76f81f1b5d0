#!/usr/bin/env python3
"""VELMORA's interface table (interface/velmora_interface.json) and the copies kept beside it.

    interface.py exports               one line per export: ORDINAL NAME NAME@BYTES
    interface.py check ROOT VERSION    compares every copy kept by hand in the repository at ROOT
                                       with the table (VERSION: the project's version); prints
                                       each difference and exits with 1 when there is one
    interface.py write-docs [ROOT]     rewrites the result-code tables of README.md and
                                       docs/records.md from the table (ROOT: the repository
                                       this script is in, unless given)

The build makes velmora.def, velmora.map and velmora_interface.h from the same table
(cmake/VelmoraInterface.cmake); what it cannot make is checked here: velmora.h, the Python
and .NET kits, the documents, the Debian symbols file and the kits' copies of the drivers'
table of PC/SC result names (drivers/pcsc_result_names.h).
"""

from __future__ import annotations

import importlib
import json
import pathlib
import re
import sys
from typing import Dict, List, Sequence, Tuple

TABLE = pathlib.Path(__file__).resolve().parent / "velmora_interface.json"
KINDS = ("text", "output", "value", "capacity")
ARGUMENT_BYTES = 4  # every argument of a 32-bit stdcall call

README_TABLE = ("README.md", "readme")
RECORDS_TABLE = ("docs/records.md", "records")
BEGIN = ("<!-- The table below is made from interface/velmora_interface.json ({}): "
         "python3 interface/interface.py write-docs -->")
END = "<!-- The end of the table made from interface/velmora_interface.json -->"


class Table:
    def __init__(self, path: pathlib.Path = TABLE):
        data = json.loads(path.read_text(encoding="utf-8"))
        self.exports: List[dict] = data["exports"]
        self.codes: List[dict] = data["result_codes"]
        self.other_results: dict = data["other_results"]

    def problems(self) -> List[str]:
        found = []
        names = set()
        for index, export in enumerate(self.exports, start=1):
            if export["ordinal"] != index:
                found.append(f"{export['name']} has ordinal {export['ordinal']}; the exports take 1, 2, 3 ... in order")
            if not re.fullmatch(r"[A-Z][A-Z0-9_]*", export["name"]) or export["name"] in names:
                found.append(f"export name {export['name']!r} is not an upper-case name of its own")
            names.add(export["name"])
            for kind in export["arguments"]:
                if kind not in KINDS:
                    found.append(f"{export['name']}: argument kind {kind!r} is none of {', '.join(KINDS)}")
        values, code_names = set(), set()
        for code in self.codes:
            if code["value"] in values or code["name"] in code_names:
                found.append(f"result code {code['value']} {code['name']} is not a code and name of its own")
            values.add(code["value"])
            code_names.add(code["name"])
            if code["library"] and not code["name"].startswith("RC_"):
                found.append(f"the library's code {code['value']} is named {code['name']}; its codes are named RC_...")
        return found

    def decorated(self, export: dict) -> str:
        return f"{export['name']}@{ARGUMENT_BYTES * len(export['arguments'])}"

    def library_codes(self) -> Dict[str, int]:
        return {code["name"]: code["value"] for code in self.codes if code["library"]}

    def error_codes(self) -> List[dict]:
        """Every code but success: what the kits turn into exceptions."""
        return [code for code in self.codes if code["value"] != 0]


# --- the documents' tables -------------------------------------------------------------------

def _name_cell(code: dict) -> str:
    return f"`{code['name']}`" if code["library"] else f"none (kits: `{code['name']}`)"


def render(table: Table, which: str) -> str:
    if which == "readme":
        rows = ["| Code | Name | Meaning |", "|---|---|---|"]
        rows += [f"| {code['value']} | {_name_cell(code)} | {code['meaning']} |" for code in table.codes]
    else:
        rows = ["| Code | Name | From | What the host does |", "|---|---|---|---|"]
        rows += [f"| {code['value']} | {_name_cell(code)} | {code['from']} | {code['host_does']} |"
                 for code in table.codes]
        other = table.other_results
        rows.append(f"| other | | {other['from']} | {other['host_does']} |")
    return "\n".join([BEGIN.format(which), "", *rows, "", END])


def _section(text: str, which: str) -> Tuple[int, int]:
    begin = text.find(BEGIN.format(which))
    end = text.find(END, begin)
    if begin < 0 or end < 0:
        raise ValueError("has no table between the markers of interface.py")
    return begin, end + len(END)


def write_docs(root: pathlib.Path, table: Table) -> None:
    for file, which in (README_TABLE, RECORDS_TABLE):
        path = root / file
        text = path.read_text(encoding="utf-8")
        begin, end = _section(text, which)
        path.write_text(text[:begin] + render(table, which) + text[end:], encoding="utf-8")


# --- reading the copies ----------------------------------------------------------------------

C_KINDS = {"const char*": "text", "char*": "output", "int32_t": "value", "uint32_t": "capacity"}
CS_KINDS = {"string": "text", "[In, Out] byte[]": "output", "int": "value", "uint": "capacity"}


def header_declarations(text: str) -> List[Tuple[int, str, List[str]]]:
    """velmora.h's exports: (the ordinal its comment gives, name, argument kinds)."""
    found = []
    pattern = re.compile(r"/\* Ordinal (\d+):(?:(?!\*/).)*\*/"
                         r"\s*VELMORA_API\s+int32_t\s+VELMORA_CALL\s+(\w+)\s*\(([^)]*)\)", re.S)
    for ordinal, name, parameters in pattern.findall(text):
        kinds = []
        if parameters.strip() != "void":
            for parameter in parameters.split(","):
                words = parameter.split()  # the type's words, then the parameter's name
                type_text = " ".join(words[:-1]).replace(" *", "*")
                kinds.append(C_KINDS.get(type_text, f"<{type_text}>"))
        found.append((int(ordinal), name, kinds))
    return found


def header_codes(text: str) -> Dict[str, int]:
    block = re.search(r"enum\s*\{(.*?)\};", text, re.S)
    if block is None:
        return {}
    body = re.sub(r"/\*.*?\*/", "", block.group(1), flags=re.S)
    return {name: int(value) for name, value in re.findall(r"(\w+)\s*=\s*(\d+)", body)}


def csharp_declarations(text: str) -> List[Tuple[str, str, List[str]]]:
    """NativeMethods.cs: (EntryPoint, method name, argument kinds)."""
    found = []
    pattern = re.compile(r'\[DllImport\(Library, EntryPoint = "(\w+)"[^\]]*\]'
                         r'\s*public static extern int (\w+)\(([^)]*)\);')
    for entry_point, method, parameters in pattern.findall(text):
        types = re.findall(r"(\[In, Out\] byte\[\]|[\w\[\]]+)\s+\w+\s*(?:,|$)", parameters.strip())
        found.append((entry_point, method, [CS_KINDS.get(t, f"<{t}>") for t in types]))
    return found


LITERAL = r'"(?:[^"\\]|\\.)*"'
# A string literal, or literals joined with "+" (C#), captured whole.
STRING = r"(" + LITERAL + r"(?:\s*\+\s*" + LITERAL + r")*)"


def c_string_rows(text: str, pattern: str) -> List[Tuple[int, str, str]]:
    """(code, name, text) triples from C, C++ or C# source, the text's literals joined and unescaped."""
    rows = []
    for code, name, literals in re.findall(pattern, text):
        joined = "".join(literal[1:-1] for literal in re.findall(LITERAL, literals))
        rows.append((int(code, 0), name, re.sub(r"\\(.)", r"\1", joined)))
    return rows


def pcsc_header_rows(text: str) -> List[Tuple[int, str, str]]:
    return c_string_rows(text, r"\{(0x[0-9A-Fa-f]+)u,\s*\"(\w+)\",\s*" + STRING + r"\}")


def pyproject_version(text: str) -> Tuple[object, object]:
    """pyproject.toml's own version and the attribute its dynamic version comes from."""
    import tomllib  # Python 3.11, as Debian 12 ships it
    data = tomllib.loads(text)
    dynamic = data.get("tool", {}).get("setuptools", {}).get("dynamic", {}).get("version", {})
    if "version" not in data.get("project", {}).get("dynamic", []):
        dynamic = None
    return data.get("project", {}).get("version"), dynamic.get("attr") if isinstance(dynamic, dict) else None


def import_python_kit(root: pathlib.Path):
    """The Python kit's package from the tree at root, imported afresh."""
    source = str(root / "bindings/python/src")
    sys.path.insert(0, source)
    try:
        for module in [name for name in sys.modules if name == "velmora" or name.startswith("velmora.")]:
            del sys.modules[module]
        return importlib.import_module("velmora")
    finally:
        sys.path.remove(source)


# --- the check -------------------------------------------------------------------------------

class Check:
    def __init__(self, root: pathlib.Path, table: Table, version: str):
        self.root, self.table, self.version = root, table, version
        self.failures: List[str] = []

    def fail(self, file: str, message: str) -> None:
        self.failures.append(f"{file}: {message}")

    def read(self, file: str) -> str:
        return (self.root / file).read_text(encoding="utf-8")

    def expected_exports(self, pointer_kinds: bool = False) -> List[Tuple[str, List[str]]]:
        def kind(k: str) -> str:
            return "pointer" if pointer_kinds and k in ("text", "output") else k
        return [(export["name"], [kind(k) for k in export["arguments"]]) for export in self.table.exports]

    def compare_lists(self, file: str, what: str, expected: Sequence, actual: Sequence) -> None:
        if list(expected) == list(actual):
            return
        for position, (want, have) in enumerate(zip(expected, actual), start=1):
            if want != have:
                self.fail(file, f"{what} number {position}: the table has {want}, the file {have}")
                return
        self.fail(file, f"{what}: the table has {len(expected)}, the file {len(actual)}")

    def header(self) -> None:
        file = "include/velmora.h"
        text = self.read(file)
        declarations = header_declarations(text)
        self.compare_lists(file, "export (ordinal, name, arguments)",
                           [(e["ordinal"], e["name"], e["arguments"]) for e in self.table.exports], declarations)
        declared = len(re.findall(r"VELMORA_API\s+int32_t\s+VELMORA_CALL\s+\w+\s*\(", text))
        if declared != len(declarations):
            self.fail(file, f"{declared} exports are declared, {len(declarations)} of them after an "
                            "\"Ordinal N:\" comment")
        codes = header_codes(text)
        if codes != self.table.library_codes():
            self.fail(file, f"the result codes differ from the table: {_difference(self.table.library_codes(), codes)}")

    def python_kit(self) -> None:
        try:
            velmora = import_python_kit(self.root)
        except Exception as failure:  # any failure to import is a finding
            self.fail("bindings/python/src/velmora", f"does not import: {failure!r}")
            return
        import ctypes
        kinds = {ctypes.c_char_p: "pointer", ctypes.c_int32: "value", ctypes.c_uint32: "capacity"}
        prototypes = [(name, [kinds.get(t, repr(t)) for t in arguments])
                      for name, arguments in velmora.host.PROTOTYPES.items()]
        self.compare_lists("bindings/python/src/velmora/host.py", "prototype (name, arguments)",
                           self.expected_exports(pointer_kinds=True), prototypes)

        errors_file = "bindings/python/src/velmora/errors.py"
        classes = velmora.errors.ERROR_CLASSES
        expected = {code["value"]: (code["name"], code["meaning"]) for code in self.table.error_codes()}
        actual = {code: (cls.name, cls.meaning) for code, cls in classes.items()}
        if expected != actual:
            self.fail(errors_file, f"the exception classes differ from the table: {_difference(expected, actual)}")
        if velmora.errors.result_name(0) != "RC_OK":
            self.fail(errors_file, "result_name(0) is not RC_OK")

        readme = "bindings/python/README.md"
        listed = dict((name, int(code)) for name, code in re.findall(r"`(\w+)`\s+\((\d+)\)", self.read(readme)))
        classes_by_name = {cls.__name__: code for code, cls in classes.items()}
        if listed != classes_by_name:
            self.fail(readme, f"the exceptions listed differ from errors.py: {_difference(classes_by_name, listed)}")

        pcsc = [tuple(row) for row in velmora.pcsc_results.PCSC_RESULTS]
        self.compare_lists("bindings/python/src/velmora/pcsc_results.py", "PC/SC result (code, name, meaning)",
                           self.pcsc_names(), pcsc)

        if velmora.__version__ != self.version:
            self.fail("bindings/python/src/velmora/__init__.py",
                      f"__version__ is {velmora.__version__}, the project's version {self.version}")
        project, dynamic = pyproject_version(self.read("bindings/python/pyproject.toml"))
        if project is not None or dynamic != "velmora.__version__":
            self.fail("bindings/python/pyproject.toml",
                      "the version must be dynamic, from velmora.__version__ (tool.setuptools.dynamic)")

        if (self.root / "bindings/python/LICENSE").read_bytes() != (self.root / "LICENSE").read_bytes():
            self.fail("bindings/python/LICENSE", "is not the project's LICENSE")

    def dotnet_kit(self) -> None:
        file = "bindings/dotnet/NativeMethods.cs"
        declarations = csharp_declarations(self.read(file))
        for entry_point, method, _ in declarations:
            if entry_point != method:
                self.fail(file, f"{method} is bound to the entry point {entry_point}")
        self.compare_lists(file, "declaration (name, arguments)", self.expected_exports(),
                           [(entry_point, kinds) for entry_point, _, kinds in declarations])

        file = "bindings/dotnet/VelmoraHost.cs"
        rows = c_string_rows(self.read(file), r"new ResultCode\((\d+),\s*\"(\w+)\",\s*" + STRING + r"\)")
        self.compare_lists(file, "result code (code, name, meaning)",
                           [(c["value"], c["name"], c["meaning"]) for c in self.table.error_codes()], rows)

        file = "bindings/dotnet/PcscResults.cs"
        rows = c_string_rows(self.read(file), r"new PcscResult\((0x[0-9A-Fa-f]+)u,\s*\"(\w+)\",\s*" + STRING + r"\)")
        self.compare_lists(file, "PC/SC result (code, name, meaning)", self.pcsc_names(), rows)

    def pcsc_names(self) -> List[Tuple[int, str, str]]:
        return pcsc_header_rows(self.read("drivers/pcsc_result_names.h"))

    def documents(self) -> None:
        for file, which in (README_TABLE, RECORDS_TABLE):
            text = self.read(file)
            try:
                begin, end = _section(text, which)
            except ValueError as failure:
                self.fail(file, str(failure))
                continue
            if text[begin:end] != render(self.table, which):
                self.fail(file, "the result-code table differs from the table: "
                                "python3 interface/interface.py write-docs")
        file = "pcsc/README.md"
        codes = [code["value"] for code in self.table.error_codes() if code["library"]]
        span = f"the library's own codes ({min(codes)} to {max(codes)})"
        if span not in self.read(file):
            self.fail(file, f"does not say \"{span}\"")

    def symbols(self) -> None:
        file = "packaging/debian/libvelmora1.symbols"
        listed = sorted(re.findall(r"^ (\w+)@Base ", self.read(file), re.M))
        expected = sorted(export["name"] for export in self.table.exports)
        if listed != expected:
            self.fail(file, f"lists {', '.join(listed)}; the table's exports are {', '.join(expected)}")

    def run(self) -> List[str]:
        for problem in self.table.problems():
            self.fail("interface/velmora_interface.json", problem)
        for step in (self.header, self.python_kit, self.dotnet_kit, self.documents, self.symbols):
            try:
                step()
            except (OSError, ValueError) as failure:
                self.fail(step.__name__, f"could not be checked: {failure}")
        return self.failures


def _difference(expected: dict, actual: dict) -> str:
    parts = []
    for key in sorted(set(expected) | set(actual), key=str):
        if key not in actual:
            parts.append(f"{key} missing")
        elif key not in expected:
            parts.append(f"{key} not in the table")
        elif expected[key] != actual[key]:
            parts.append(f"{key}: the table has {expected[key]!r}, the file {actual[key]!r}")
    return "; ".join(parts)


def main(arguments: Sequence[str]) -> int:
    if arguments[:1] == ["exports"] and len(arguments) == 1:
        table = Table()
        for export in table.exports:
            print(export["ordinal"], export["name"], table.decorated(export))
        return 0
    if arguments[:1] == ["check"] and len(arguments) == 3:
        root = pathlib.Path(arguments[1])
        table = Table(root / "interface/velmora_interface.json")
        failures = Check(root, table, arguments[2]).run()
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        if failures:
            return 1
        print(f"interface: {len(table.exports)} exports and {len(table.codes)} result codes agree with "
              "velmora.h, the Python and .NET kits, the documents and the symbols file")
        return 0
    if arguments[:1] == ["write-docs"] and len(arguments) <= 2:
        root = pathlib.Path(arguments[1]) if len(arguments) == 2 else TABLE.parent.parent
        write_docs(root, Table(root / "interface/velmora_interface.json"))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
