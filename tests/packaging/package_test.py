#!/usr/bin/python3
"""The Debian package, built with cpack from a tree of its own configured with extension ids."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = BUILD = LAUNCHER = None
CHROMIUM_ID = "abcdefghijklmnopabcdefghijklmnop"
FIREFOX_ID = "tests@quillorchard.org"
MANIFEST = "org.quillorchard.extension.json"


def run(*command, cwd=None):
    return subprocess.run(command, cwd=cwd, check=True, capture_output=True, text=True).stdout


def package(tree, *definitions):
    """Configures the tree with the definitions, builds the programs and packages them; the package."""
    launcher = [f"-DCMAKE_CXX_COMPILER_LAUNCHER={LAUNCHER}"] if LAUNCHER else []
    run("cmake", "-S", SOURCE, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", *launcher,
        *definitions)
    run("cmake", "--build", tree, "--target", "Quillorchard", "Quillorchard_Extension", "quillorchard")
    for old in tree.glob("*.deb"):
        old.unlink()
    run("cpack", "-G", "DEB", cwd=tree)
    return tree / f"quillorchard_1.0.0_{run('dpkg', '--print-architecture').strip()}.deb"


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = BUILD / "package-test"
        cls.deb = package(cls.tree, f"-DQUILLORCHARD_CHROMIUM_EXTENSION_IDS={CHROMIUM_ID}",
                          f"-DQUILLORCHARD_FIREFOX_EXTENSION_IDS={FIREFOX_ID}")

    def test_holds_every_file_and_depends_on_what_its_programs_link(self):
        listed = {line.split()[-1].lstrip(".") for line in run("dpkg-deb", "--contents", self.deb).splitlines()}
        for path in ("/usr/bin/Quillorchard", "/usr/bin/Quillorchard_Extension", "/usr/bin/quillorchard",
                     "/usr/share/Quillorchard/Main.html", "/usr/share/Quillorchard/Main.js",
                     "/usr/share/Quillorchard/Main.css", "/usr/share/Quillorchard/AppIcon.svg",
                     "/usr/share/applications/org.quillorchard.Quillorchard.desktop",
                     "/usr/share/dbus-1/services/org.quillorchard.Quillorchard.service",
                     "/usr/share/icons/hicolor/scalable/apps/org.quillorchard.Quillorchard.svg",
                     "/usr/share/Quillorchard/browser/quillorchard.js",
                     "/usr/share/Quillorchard/browser/package.json",
                     "/usr/share/doc/quillorchard/README.md", "/usr/share/doc/quillorchard/docs/settings-window.png",
                     f"/etc/chromium/native-messaging-hosts/{MANIFEST}",
                     f"/etc/opt/chrome/native-messaging-hosts/{MANIFEST}",
                     f"/usr/lib/mozilla/native-messaging-hosts/{MANIFEST}"):
            self.assertIn(path, listed)
        depends = run("dpkg-deb", "--field", self.deb, "Depends")
        for library in ("libc6", "libcurl4", "libwebkitgtk-6.0-4", "libgtk-4-1", "libsdbus-c++1"):
            self.assertIn(library, depends)
        self.assertIn(f"Chromium and Chrome: {CHROMIUM_ID}", run("dpkg-deb", "--field", self.deb, "Description"))

    def test_lintian_finds_no_errors(self):
        report = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True, text=True)
        self.assertEqual(report.returncode, 0, report.stdout + report.stderr)
        self.assertNotIn("E:", report.stdout)

    def test_the_host_a_browser_finds_answers(self):
        with tempfile.TemporaryDirectory() as root:
            root = Path(root)
            run("dpkg", "-x", self.deb, root)
            manifests = {folder: json.loads((root / folder / MANIFEST).read_text()) for folder in (
                "etc/chromium/native-messaging-hosts", "etc/opt/chrome/native-messaging-hosts",
                "usr/lib/mozilla/native-messaging-hosts")}
            for folder, manifest in manifests.items():
                with self.subTest(folder=folder):
                    self.assertEqual(manifest["path"], "/usr/bin/Quillorchard_Extension")
            self.assertEqual(manifests["etc/chromium/native-messaging-hosts"]["allowed_origins"],
                             [f"chrome-extension://{CHROMIUM_ID}/"])
            self.assertEqual(manifests["usr/lib/mozilla/native-messaging-hosts"]["allowed_extensions"], [FIREFOX_ID])
            desktop = (root / "usr/share/applications/org.quillorchard.Quillorchard.desktop").read_text()
            self.assertIn("\nExec=/usr/bin/Quillorchard\n", desktop)
            service = (root / "usr/share/dbus-1/services/org.quillorchard.Quillorchard.service").read_text()
            self.assertIn("\nExec=/usr/bin/Quillorchard --gapplication-service\n", service)

            host = root / manifests["etc/chromium/native-messaging-hosts"]["path"].lstrip("/")
            with tempfile.TemporaryDirectory() as home:
                environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home)
                replies = subprocess.run([root / "usr/bin/quillorchard", "send", "--host", host, "--bare",
                                          '{"method":"getPlatForm"}'], capture_output=True, text=True, timeout=60,
                                         env=environment, check=True).stdout
            self.assertEqual([json.loads(line) for line in replies.splitlines()], [{"platform": "ipados"}])

    def test_without_ids_it_registers_nothing_and_says_so(self):
        deb = package(self.tree, "-DQUILLORCHARD_CHROMIUM_EXTENSION_IDS=", "-DQUILLORCHARD_FIREFOX_EXTENSION_IDS=")
        try:
            listed = run("dpkg-deb", "--contents", deb)
            self.assertNotIn(MANIFEST, listed)
            self.assertIn("/usr/bin/Quillorchard_Extension", listed)
            self.assertIn("installs no browser manifests", run("dpkg-deb", "--field", deb, "Description"))
        finally:
            type(self).deb = package(self.tree, f"-DQUILLORCHARD_CHROMIUM_EXTENSION_IDS={CHROMIUM_ID}",
                                     f"-DQUILLORCHARD_FIREFOX_EXTENSION_IDS={FIREFOX_ID}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--launcher", default="")
    arguments, rest = parser.parse_known_args()
    SOURCE, BUILD, LAUNCHER = arguments.source, arguments.build, arguments.launcher
    unittest.main(argv=[sys.argv[0]] + rest)
