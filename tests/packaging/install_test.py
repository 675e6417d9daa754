#!/usr/bin/python3
"""cmake --install of the built tree into prefixes chosen at install time, as a user or a packager does."""
import argparse
import configparser
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path()


def install(prefix, destdir=None):
    environment = dict(os.environ)
    environment.pop("DESTDIR", None)
    if destdir:
        environment["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   env=environment, stdout=subprocess.DEVNULL)


def entry(path, group):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser[group]


def desktop_entry(path):
    return entry(path, "Desktop Entry")


def service_entry(prefix):
    return entry(prefix / "share/dbus-1/services/org.quillorchard.Quillorchard.service", "D-BUS Service")


class InstallTest(unittest.TestCase):
    def test_each_prefix_gets_a_desktop_file_naming_its_own_program(self):
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            for prefix in (scratch / "first", scratch / "second" / "usr"):
                with self.subTest(prefix=prefix):
                    install(prefix)
                    entry = desktop_entry(prefix / "share/applications/org.quillorchard.Quillorchard.desktop")
                    self.assertEqual(entry["Exec"], str(prefix / "bin/Quillorchard"))
                    self.assertTrue(os.access(entry["Exec"], os.X_OK))
                    service = service_entry(prefix)
                    self.assertEqual(service["Name"], "org.quillorchard.Quillorchard")
                    self.assertEqual(service["Exec"], f"{prefix / 'bin/Quillorchard'} --gapplication-service")
                    for name in ("bin/Quillorchard_Extension", "bin/quillorchard", "share/Quillorchard/Main.html",
                                 "share/icons/hicolor/scalable/apps/org.quillorchard.Quillorchard.svg"):
                        self.assertTrue((prefix / name).is_file(), name)

    def test_a_staged_install_names_the_final_prefix(self):
        with tempfile.TemporaryDirectory() as stage:
            install("/opt/quillorchard", destdir=stage)
            entry = desktop_entry(Path(stage) / "opt/quillorchard/share/applications/org.quillorchard.Quillorchard.desktop")
            self.assertEqual(entry["Exec"], "/opt/quillorchard/bin/Quillorchard")
            self.assertEqual(service_entry(Path(stage) / "opt/quillorchard")["Exec"],
                             "/opt/quillorchard/bin/Quillorchard --gapplication-service")
            self.assertTrue((Path(stage) / "opt/quillorchard/bin/Quillorchard").is_file())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    arguments, rest = parser.parse_known_args()
    BUILD = arguments.build
    unittest.main(argv=[sys.argv[0]] + rest)
