"""The installed package: its version and its licence, as a wheel carries them."""

import importlib.metadata

import velmora as vm


def test_the_installed_package_carries_its_version_and_the_licence():
    assert importlib.metadata.version("velmora") == vm.__version__
    files = importlib.metadata.files("velmora") or []
    licence = [f for f in files if f.name == "LICENSE" and ".dist-info" in str(f)]
    assert licence, "the wheel ships no LICENSE"
    assert "Apache License" in licence[0].read_text() and "Version 2.0" in licence[0].read_text()
    assert importlib.metadata.metadata("velmora")["License"] == "Apache-2.0"
