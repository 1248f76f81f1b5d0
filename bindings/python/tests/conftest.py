"""Fixtures: the library and the drivers of a native build ($VELMORA_TEST_BIN, its bin/ folder).

Each test loads its own copy of libvelmora.so and of the driver it uses, so it starts from a
freshly loaded library, as a new host process does (no driver, no rates, card not started),
and qorsim counts its CARD_APDU calls from 1 for it (QORSIM_REMOVE_AT and the like).
"""

import ctypes
import datetime
import os
import pathlib
import shutil

import pytest

from velmora import Velmora

SALE_MOMENT = datetime.datetime(2024, 5, 17, 14, 30)
REPORT_MOMENT = datetime.datetime(2024, 5, 31, 9, 7)


@pytest.fixture(scope="session")
def bin_dir() -> pathlib.Path:
    folder = os.environ.get("VELMORA_TEST_BIN")
    if not folder:
        pytest.fail("set VELMORA_TEST_BIN to the bin/ folder of a native build (libvelmora.so, qorsim.so)")
    path = pathlib.Path(folder)
    for needed in ("libvelmora.so", "qorsim.so", "fakereader.so", "fakereader_apdu_only.so", "proxyreader.so"):
        if not (path / needed).is_file():
            pytest.fail(f"{path / needed} is missing: build the project first")
    return path


@pytest.fixture
def copies(bin_dir, tmp_path):
    """copies("qorsim.so") -> the path of this test's own copy."""
    folder = tmp_path / "bin"
    folder.mkdir()

    def copy(name: str) -> pathlib.Path:
        target = folder / name
        if not target.exists():
            shutil.copy2(bin_dir / name, target)
        return target

    return copy


@pytest.fixture
def library_path(copies) -> pathlib.Path:
    return copies("libvelmora.so")


@pytest.fixture
def qorsim_home(tmp_path, monkeypatch) -> pathlib.Path:
    home = tmp_path / "qorsim-home"
    home.mkdir()
    monkeypatch.setenv("QORSIM_HOME", str(home))
    for variable in ("QORSIM_GENERATION", "QORSIM_RESET_AT", "QORSIM_REMOVE_AT", "QORSIM_LOSE_AT",
                     "QORSIM_REFUSE_AT", "PROXY_DRIVER_TARGET", "PROXY_DRIVER_AT", "PROXY_DRIVER_RESULT",
                     "PROXY_DRIVER_BEFORE", "VELMORA_PCSC_SHARED"):
        monkeypatch.delenv(variable, raising=False)
    return home


@pytest.fixture
def velmora(library_path, copies, qorsim_home) -> Velmora:
    """VELMORA with the emulator as its driver, a new module in a temporary folder."""
    host = Velmora(library_path)
    host.load_driver(copies("qorsim.so").with_suffix(""))
    return host


@pytest.fixture
def proxied_velmora(library_path, copies, qorsim_home) -> Velmora:
    """VELMORA with the proxy reader driver in front of the emulator (beside it in this test's
    folder): PROXY_DRIVER_AT and the like, set in the environment, fail a planned command."""
    copies("qorsim.so")
    host = Velmora(library_path)
    host.load_driver(copies("proxyreader.so").with_suffix(""))
    return host


class FakeDriver:
    """The scriptable reader driver of the C++ tests, driven through its control functions."""

    PREFIX, ALWAYS = 1, 2
    CALLBACK = ctypes.CFUNCTYPE(None)

    def __init__(self, path: pathlib.Path):
        self.path = path
        self.library = ctypes.CDLL(str(path))
        self.library.FAKE_SCRIPT.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]
        self.library.FAKE_SET_CALLBACK.argtypes = [self.CALLBACK]
        self.library.FAKE_LOG.restype = ctypes.c_char_p
        self._callback = None

    def script(self, command: str, response: str = "", *, result: int = 0, flags: int = 0) -> None:
        self.library.FAKE_SCRIPT(command.encode(), flags, result, response.encode())

    def answer_always(self, command: str, response: str) -> None:
        self.script(command, response, flags=self.ALWAYS)

    def set_callback(self, function) -> None:
        self._callback = self.CALLBACK(function) if function is not None else self.CALLBACK()
        self.library.FAKE_SET_CALLBACK(self._callback)

    def log(self) -> str:
        return self.library.FAKE_LOG().decode()


@pytest.fixture
def fake(copies) -> FakeDriver:
    return FakeDriver(copies("fakereader.so"))


@pytest.fixture
def fake_velmora(library_path, fake) -> Velmora:
    """VELMORA with the fake driver, loaded from the very file the test scripts."""
    host = Velmora(library_path)
    host.load_driver(fake.path.with_suffix(""))
    return host
