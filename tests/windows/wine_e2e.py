#!/usr/bin/python3
"""Tries the Windows installer and program under Wine the way a user would.

Started by run-windows-stage.sh with a fresh Wine prefix and the installer:
installs it silently, checks what it left (files, Start-menu shortcut,
"Apps & features" entry), starts the program from the shortcut against a
copy of the demo service on its own Xvfb, walks the road with the keyboard
(xdotool), reads the X clipboard (xclip) and records the links Wine hands to
the host's xdg-open, sees the error box for a stopped service, uninstalls
silently and checks that nothing of it is left. A screenshot of each step
goes to docs/ when --screenshots names that folder.

Every check prints one line; the last line counts them.
"""

import argparse
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

STEP_TIMEOUT = 30.0  # Wine starts programs slowly, the first time above all
COMMAND_TIMEOUT = 15.0

PRODUCT_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraHelper"
INSTALL_FOLDER = r"AppData\Local\Programs\Velmora Helper"
SHORTCUT = r"AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Velmora Helper.lnk"
ERROR_TITLE = "错误"
COPIED_DOWNLOAD_TOAST = ("已将下载链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！"
                         "【不是搜索栏哦】")


class CheckFailed(Exception):
    pass


class Run:
    def __init__(self, args):
        self.args = args
        self.passed = 0
        self.failed = 0
        self.work = tempfile.mkdtemp(prefix="velmora-wine-e2e.")
        self.processes = []
        self.prefix = os.environ["WINEPREFIX"]
        self.wine = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine"
        self.env = dict(os.environ)
        self.env.update(WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
        user = os.environ.get("USER") or os.environ.get("LOGNAME") or "root"
        self.user_dir = os.path.join(self.prefix, "drive_c", "users", user)

    # --- bookkeeping -------------------------------------------------------

    def check(self, what, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {what}", flush=True)
        else:
            self.failed += 1
            print(f"FAIL {what}{': ' + detail if detail else ''}", flush=True)
        return ok

    def require(self, what, ok, detail=""):
        if not self.check(what, ok, detail):
            raise CheckFailed(what)

    def run(self, argv, timeout=COMMAND_TIMEOUT, check=True, env=None):
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout, env=env or self.env)
        if check and result.returncode != 0:
            raise CheckFailed(f"{' '.join(argv)} failed ({result.returncode}): "
                              f"{result.stderr.decode(errors='replace').strip()[-2000:]}")
        return result

    def wait_for(self, what, probe, timeout=STEP_TIMEOUT, interval=0.2):
        deadline = time.monotonic() + timeout
        while True:
            value = probe()
            if value:
                return value
            if time.monotonic() >= deadline:
                raise CheckFailed(f"timed out after {timeout:.0f} s waiting for {what}")
            time.sleep(interval)

    def windows_path(self, *parts):
        return "C:\\users\\" + os.path.basename(self.user_dir) + "\\" + "\\".join(parts)

    def host_path(self, windows_relative):
        return os.path.join(self.user_dir, *windows_relative.split("\\"))

    def wineserver_wait(self):
        """Waits a while for Wine's processes to end; the checks that follow
        poll for what they expect anyway (the desktop may stay)."""
        try:
            self.run(["wineserver", "-w"], timeout=20, check=False)
        except subprocess.TimeoutExpired:
            pass

    # --- the display, the service and the browser ----------------------------

    def start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise CheckFailed("Xvfb did not report its display")
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def start_service(self):
        """The demo service on a free loopback port, its addresses rewritten."""
        site = os.path.join(self.work, "site")
        shutil.copytree(self.args.demo, site)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        for folder, _, files in os.walk(site):
            for name in files:
                if name.endswith(".json"):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text.replace("127.0.0.1:8088", f"127.0.0.1:{self.port}"))
        with open(os.path.join(site, "velmora", "public", "version_list.json"),
                  encoding="utf-8") as f:
            self.versions = json.load(f)
        with open(os.path.join(site, "velmora", "public", "product.json"),
                  encoding="utf-8") as f:
            self.product = json.load(f)

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *_):
                pass

        handler = functools.partial(Quiet, directory=site)
        self.service = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), handler)
        threading.Thread(target=self.service.serve_forever, daemon=True).start()
        self.env["VELMORA_BASE_URL"] = f"http://127.0.0.1:{self.port}/velmora"

    def stop_service(self):
        self.service.shutdown()
        self.service.server_close()

    def install_browser(self):
        """Wine passes web links to the host's xdg-open: ours writes them down."""
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        self.opened = os.path.join(self.work, "opened-links")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened}'\n")
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env["PATH"] = bin_dir + ":" + self.env["PATH"]

    def opened_links(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened, encoding="utf-8") as f:
            return f.read().split()

    # --- X helpers -------------------------------------------------------------

    def find_window(self, name):
        result = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                          check=False)
        ids = result.stdout.decode().split()
        return ids[0] if ids else None

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", window]).stdout.decode()
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return int(values["Width"]), int(values["Height"])

    def screenshot(self, name):
        if not self.args.screenshots:
            return
        time.sleep(0.5)  # let Wine finish painting
        path = os.path.join(self.args.screenshots, f"windows-{name}.png")
        self.run(["import", "-display", self.env["DISPLAY"], "-window", "root", path])

    def key(self, window, *keys):
        for key in keys:
            self.run(["xdotool", "key", "--window", window, key])
            time.sleep(0.3)

    def focus(self, window):
        self.run(["xdotool", "windowactivate", "--sync", window], check=False)
        self.run(["xdotool", "windowfocus", "--sync", window], check=False)
        time.sleep(0.5)

    def clipboard(self):
        result = self.run(["xclip", "-o", "-selection", "clipboard"], check=False)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else ""

    # --- the roads -------------------------------------------------------------------

    def install(self):
        installer = os.path.abspath(self.args.installer)
        self.run([self.wine, installer, "/S"], timeout=120)
        self.wineserver_wait()
        folder = self.host_path(INSTALL_FOLDER)
        self.program = os.path.join(folder, "velmora-helper.exe")
        try:
            self.wait_for("the installer to finish",
                          lambda: os.path.isfile(os.path.join(folder, "Uninstall.exe")), timeout=60)
        except CheckFailed:
            pass
        self.require("silent install puts the program into %LOCALAPPDATA%\\Programs",
                     os.path.isfile(self.program), folder)
        for name in ("Qt5Core.dll", "Qt5Widgets.dll", "platforms/qwindows.dll",
                     "translations/qtbase_zh_CN.qm", "libssl-3-x64.dll", "Uninstall.exe"):
            self.check(f"installed: {name}", os.path.isfile(os.path.join(folder, name)))
        self.check("Start-menu shortcut", os.path.isfile(self.host_path(SHORTCUT)))
        entry = self.run([self.wine, "reg", "query", PRODUCT_KEY], check=False)
        text = entry.stdout.decode("utf-8", errors="replace")
        for value in ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon",
                      "UninstallString", "EstimatedSize"):
            self.check(f"\"Apps & features\" entry has {value}", value in text, text[-300:])
        self.check("\"Apps & features\" shows the version",
                   self.args.version in text, text[-300:])

    def start_program(self, name):
        """Starts the installed program through its Start-menu shortcut."""
        log = open(os.path.join(self.work, f"{name}.log"), "wb")
        proc = subprocess.Popen([self.wine, "start", "/wait", "/unix", self.host_path(SHORTCUT)],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=self.env)
        self.processes.append(proc)
        return proc

    def road(self):
        proc = self.start_program("road")
        title = self.product["name"]
        window = self.wait_for(f"the window \"{title}\"", lambda: self.find_window(title))
        self.check("the window is titled with the product's name", True)
        size = self.geometry(window)
        self.check("the window is 900 × 600", size == (900, 600), f"{size}")
        self.screenshot("version-page")

        # Each version in turn, by the keyboard alone: open the list, go down to
        # it, take it, Tab to 下一步, Enter; on the download page Enter on
        # 开始下载 hands the version's own link to the browser; Escape goes back.
        for index, version in enumerate(self.versions):
            self.focus(window)
            self.key(window, "space", *(["Down"] * index), "Return", "Tab", "Return")
            if index == 1:
                self.screenshot("download-page")
            before = len(self.opened_links())
            self.key(window, "Return")
            links = self.wait_for("a link handed to the browser",
                                  lambda: self.opened_links()[before:] or None)
            self.check(f"version {index + 1} ({version['name']}): 开始下载 opens its link",
                       links == [version["url"]], f"{links}")
            if index == len(self.versions) - 1:
                # Tab to the copy line for the download link, Space copies it.
                self.key(window, "Tab", "Tab", "space")
                copied = self.wait_for("the clipboard to hold the link",
                                       lambda: self.clipboard() == version["url"] or None,
                                       timeout=10)
                self.check("the copy line puts the link on the X clipboard", copied)
                toast = self.wait_for("the toast", lambda: self.find_window(COPIED_DOWNLOAD_TOAST),
                                      timeout=10)
                self.check("a toast says the link was copied", bool(toast))
                self.screenshot("copy-toast")
            self.key(window, "Escape")

        self.run(["xdotool", "windowclose", window], check=False)
        ended = True
        try:
            proc.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            ended = False
            proc.kill()
        self.check("closing the window ends the program", ended)

    def stopped_service(self):
        self.stop_service()
        log_path = os.path.join(self.work, "error.log")
        with open(log_path, "wb") as log:
            proc = subprocess.Popen([self.wine, self.program], stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, env=self.env)
            self.processes.append(proc)
            box = self.wait_for("the error box", lambda: self.find_window(ERROR_TITLE))
            self.check("a stopped service gives the \"错误\" box", bool(box))
            self.screenshot("error-box")
            self.focus(box)
            self.key(box, "Return")
            try:
                status = proc.wait(STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                status = None
        self.check("the program then exits with status 255", status == 255, f"{status}")

    def uninstall(self):
        uninstaller = os.path.join(os.path.dirname(self.program), "Uninstall.exe")
        # Nothing of the program may still run (a failed check above says so
        # already): Windows keeps the files of a running program.
        running = self.run([self.wine, "tasklist"], check=False).stdout.decode(errors="replace")
        self.check("no copy of the program is left running before the uninstall",
                   "velmora-helper.exe" not in running.lower(), running[-500:])
        self.run([self.wine, "taskkill", "/f", "/im", "velmora-helper.exe"], check=False)
        if self.args.uninstaller_check:
            for signed in (self.program, uninstaller):
                result = self.run(["osslsigncode", "verify", "-CAfile",
                                   self.args.uninstaller_check, "-in", signed], check=False)
                self.check(f"osslsigncode verify accepts the installed {os.path.basename(signed)}",
                           result.returncode == 0, result.stdout.decode(errors="replace")[-500:])
        self.run([self.wine, uninstaller, "/S"], timeout=120)
        self.wineserver_wait()
        # The uninstaller runs from a copy of itself, which ends a moment later.
        folder = os.path.dirname(self.program)
        try:
            self.wait_for("the program's folder to go", lambda: not os.path.exists(folder),
                          timeout=30)
        except CheckFailed:
            pass
        left = [os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs]
        self.check("silent uninstall removes the program's folder", not os.path.exists(folder),
                   f"left: {left[:10]}")
        self.check("silent uninstall removes the shortcut",
                   not os.path.exists(self.host_path(SHORTCUT)))
        entry = self.run([self.wine, "reg", "query", PRODUCT_KEY], check=False)
        self.check("silent uninstall removes the \"Apps & features\" entry",
                   entry.returncode != 0, entry.stdout.decode(errors="replace")[-300:])

    def main(self):
        try:
            self.start_display()
            self.start_service()
            self.install_browser()
            self.install()
            self.road()
            self.stopped_service()
            self.uninstall()
        except CheckFailed as error:
            self.check("the run went on to the end", False, str(error))
            if self.args.artefacts:
                os.makedirs(self.args.artefacts, exist_ok=True)
                for name in os.listdir(self.work):
                    if name.endswith(".log"):
                        shutil.copy(os.path.join(self.work, name), self.args.artefacts)
                try:
                    self.run(["import", "-display", self.env["DISPLAY"], "-window", "root",
                              os.path.join(self.args.artefacts, "failure.png")])
                except Exception:
                    pass
        finally:
            for proc in reversed(self.processes):
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.run(["wineserver", "-k"], check=False)
            shutil.rmtree(self.work, ignore_errors=True)
        print(f"wine-e2e: {self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--screenshots", help="folder for docs/windows-*.png")
    parser.add_argument("--artefacts", help="folder for logs and a screenshot on failure")
    parser.add_argument("--uninstaller-check", metavar="CERTIFICATE",
                        help="verify the installed program's and uninstaller's signatures")
    sys.exit(Run(parser.parse_args()).main())


if __name__ == "__main__":
    main()
