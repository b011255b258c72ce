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

Icons of 2048 and 4096 pixels a side show in the window (the window's icons
read back from X11, to look at), and closing the connecting window while a
host-name lookup hangs (the slowdown library preloaded into Wine, whose
lookups are the host's getaddrinfo) and while the service never answers ends
the program within a second; an icon that would keep the decoder busy for
tens of seconds is refused unread.

With the vendor's key (the demo key, in the program's environment) against a
copy of the demo service signed again after its addresses were rewritten:
the signed version list shows and its own link is opened, and the signing
times it accepted are recorded in %LOCALAPPDATA%\velmora-helper; the same
list with its first link changed after signing is refused, and no link is
opened.

Then what Windows users meet beyond that road: the window at 100 and 125 % on
a 1024 x 600 screen, at 125 and 150 % on 1366 x 768 and at 100, 125, 150 and
200 % (LogPixels 96, 120, 144, 192) on 1920 x 1080, its size and where it
opens, read back, all of it on the screen where it can be; installing
and uninstalling while the helper is open (the installer and the uninstaller
must wait, ask, and leave every file as it was); installing over an older
version in a folder the user chose; and an installer without the right to
write its folder. It also checks the OpenSSL the installer ships against the
version the toolchain was built from, and what --version names.

Every check prints one line; the last line counts them.
"""

import argparse
import functools
import hashlib
import http.server
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_driver import icon_png, send_wm_delete_window, striped_png, window_icons  # noqa: E402

STEP_TIMEOUT = 30.0  # Wine starts programs slowly, the first time above all
COMMAND_TIMEOUT = 15.0
UNINSTALL_KEYS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
HELPER_RUNNING = 3  # the installer's and uninstaller's exit status (NSIS.template.in)
NOT_WRITABLE = 4
FILE_IN_USE = 6
# The list of its files the installer leaves beside them, and the name
# versions up to 1.0.0 gave it.
FILE_LIST = "velmora-helper-installed-files.txt"
LEGACY_FILE_LIST = "installed-files.txt"
# Lines a list may be made to hold, each aimed at a user's file (%s: the
# user's name). One in a list makes the installer ignore the whole list.
PLANTED_LINES = [
    ("a wildcard *", "*.txt"),
    ("a wildcard ?", "n?tes.txt"),
    ("a folder's files", "photos\\*"),
    ("..", "..\\notes.txt"),
    ("a drive", "C:\\users\\%s\\Documents\\Work\\notes.txt"),
    ("an absolute path", "\\users\\%s\\Documents\\Work\\notes.txt"),
    # Other spellings of the program's own files, which a list that takes them
    # for files the new version no longer ships would remove after the swap.
    ("a trailing dot", "velmora-helper.exe."),
    ("a trailing space", "Qt5Core.dll "),
    ("a forward slash", "platforms/qwindows.dll"),
    ("a \".\" part", ".\\Qt5Gui.dll"),
    ("a short name", "VELMOR~1.EXE"),
    ("a device name", "CON"),
]
# Display scales: (screen, LogPixels, the window's client area in physical
# pixels, where it opens). 900 × 600 at the screen's scale where it fits with
# its frame, else the largest size in steps of 3 × 2 pixels that does, never
# below 900 × 600. A window that fits is centred; one that fills the screen, or
# is larger even at scale 1, has its frame at the top-left corner. Without a
# window manager Wine's work area is the whole screen, and it draws no frame on
# the X server: the client area is what xwininfo reads.
SCREENS = [
    ("1024x600", 96, (900, 600), (4, 23)),
    ("1024x600", 120, (900, 600), (4, 28)),
    ("1366x768", 120, (1104, 736), (4, 28)),
    ("1366x768", 144, (1095, 730), (5, 33)),
    ("1920x1080", 96, (900, 600), (510, 240)),
    ("1920x1080", 120, (1125, 750), (398, 165)),
    ("1920x1080", 144, (1350, 900), (285, 90)),
    ("1920x1080", 192, (1548, 1032), (5, 42)),
]
# Windows' frame under Wine by LogPixels, as read back above: (border, title
# bar and border), the border as wide below and on either side.
FRAMES = {96: (4, 23), 120: (4, 28), 144: (5, 33), 192: (5, 42)}

PRODUCT_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraHelper"
INSTALL_FOLDER = r"AppData\Local\Programs\Velmora Helper"
SHORTCUT = r"AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Velmora Helper.lnk"
ERROR_TITLE = "错误"
VERSION_LIST_FAILED_TOAST = "获取版本列表失败"
CHOOSE_VERSION_TOAST = "请选择版本"
CHANGED_LIST_REASON = "version_list.json 与签名不符：文件被改动过"
CONNECTING_TITLE = "正在连接服务器…"
# Once the user gives up, the program is gone within this (seconds), whatever
# it waits for; past its own deadline it says so in its log.
GONE_WITHIN = 1.0
DEADLINE_LINE_END = "不再等待仍在运行的工作"
# A host name whose lookup the preloaded slowdown library holds up: Wine's
# lookups are the host's getaddrinfo.
SLOW_HOST = "slow-lookup.velmora.test"
ICON_MAX_SIDE = 256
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

    def start_display(self, size="1280x800"):
        """Starts an Xvfb of that size and makes it the display of what follows."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 f"{size}x24", "-nolisten", "tcp"],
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
        # The end-to-end driver's helpers (window icons, WM_DELETE_WINDOW) take
        # the display from this process's own environment.
        os.environ["DISPLAY"] = self.env["DISPLAY"]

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

        sent = self.sent = []  # the paths whose whole answer has gone out

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                super().do_GET()
                sent.append(self.path.partition("?")[0])

            def log_message(self, *_):
                pass

        self.site = site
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
        return self.placement(window)[2:]

    def placement(self, window):
        """(x, y, width, height) of the window on the screen, in pixels."""
        info = self.run(["xwininfo", "-id", window]).stdout.decode()
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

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
                stamps = ["-TSA-CAfile", self.args.tsa_ca] if self.args.tsa_ca else []
                result = self.run(["osslsigncode", "verify", "-CAfile",
                                   self.args.uninstaller_check, *stamps, "-in", signed],
                                  check=False)
                text = result.stdout.decode(errors="replace")
                name = os.path.basename(signed)
                self.check(f"osslsigncode verify accepts the installed {name}",
                           result.returncode == 0, text[-500:])
                if self.args.tsa_ca:
                    self.check(f"the installed {name}'s signature has a verified time stamp",
                               "Timestamp Server Signature verification: ok" in text,
                               text[-500:])
                if self.args.artefacts:
                    with open(os.path.join(self.args.artefacts, f"verify-installed-{name}.txt"),
                              "w") as f:
                        f.write(text)
        # What it returns is its launcher's, which starts the copy and ends;
        # what the copy did is read back below.
        launched = self.run([self.wine, uninstaller, "/S"], timeout=120, check=False)
        print(f"silent uninstall: its launcher ended with status {launched.returncode}",
              flush=True)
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
        record = self.host_path(r"AppData\Local\velmora-helper")
        self.check("silent uninstall removes the record of accepted signatures, and its folder",
                   not os.path.exists(record),
                   f"left: {os.listdir(record) if os.path.isdir(record) else record}")
        entry = self.run([self.wine, "reg", "query", PRODUCT_KEY], check=False)
        self.check("silent uninstall removes the \"Apps & features\" entry",
                   entry.returncode != 0, entry.stdout.decode(errors="replace")[-300:])

    # --- the vendor's signatures --------------------------------------------------------

    def start_signed_service(self):
        """A copy of the demo service of its own: its documents rewritten to
        its port and signed again with the demo key, as the vendor would after
        a change (velmora/); beside it the same service with the first
        download link in its version list changed after signing, as a proxy on
        the way would (velmora-changed/, the pictures shared). Every request
        is written down."""
        signing = os.path.join(self.args.demo, "signing")
        with open(os.path.join(signing, "demo.pub"), encoding="utf-8") as f:
            self.signing_key = f.read().splitlines()[1].strip()
        site = os.path.join(self.work, "signed-site")
        signed = os.path.join(site, "velmora")
        shutil.copytree(os.path.join(self.args.demo, "velmora"), signed)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        documents = [os.path.join(signed, "public", name)
                     for name in ("product.json", "version_list.json")]
        for path in documents:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace("127.0.0.1:8088", f"127.0.0.1:{port}"))
        # As the vendor signs: for the demo's product, with the signing time.
        self.run([os.path.join(os.path.dirname(self.args.demo), "scripts", "sign-service.sh"),
                  "--product", self.product["id"], "--secret-key",
                  os.path.join(signing, "demo.key"), signed])
        with open(documents[1], encoding="utf-8") as f:
            self.signed_versions = json.load(f)
        self.signed_site = signed

        changed = os.path.join(site, "velmora-changed", "public")
        shutil.copytree(os.path.join(signed, "public"), changed)
        genuine = self.signed_versions[0]["url"]
        path = os.path.join(changed, "version_list.json")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(genuine, f"http://127.0.0.1:{port}/not-the-vendors/setup.exe", 1))

        requests = self.signed_requests = []

        class Recording(http.server.SimpleHTTPRequestHandler):
            def log_request(self, code="-", size="-"):
                requests.append((self.path.partition("?")[0], str(int(code))))

            def log_message(self, *_):
                pass

        handler = functools.partial(Recording, directory=site)
        self.signed_server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        threading.Thread(target=self.signed_server.serve_forever, daemon=True).start()
        self.signed_base = f"http://127.0.0.1:{port}"

    def start_logged(self, name, **environment):
        """Starts the installed program itself with environment added. Wine
        hands the host's environment on, but no QT_* variable: cmd sets the
        one that sends Qt's messages to standard error (a GUI program's go to
        the debugger otherwise), into a log. Returns the process (cmd's, which
        ends with the program and with its status) and the log's path."""
        log_path = os.path.join(self.work, f"{name}.log")
        with open(log_path, "wb") as log:
            proc = subprocess.Popen([self.wine, "cmd", "/c", "set", "QT_FORCE_STDERR_LOGGING=1&&",
                                     self.windows_path(*INSTALL_FOLDER.split("\\"),
                                                       "velmora-helper.exe")],
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    env=dict(self.env, **environment))
        self.processes.append(proc)
        return proc, log_path

    def start_with_key(self, name, folder):
        """Starts the installed program itself with the demo key in its
        environment, against one of the two copies, as a Chinese Windows runs
        it (code page 936)."""
        proc, log_path = self.start_logged(name, VELMORA_SIGNING_KEY=self.signing_key,
                                           VELMORA_BASE_URL=f"{self.signed_base}/{folder}",
                                           LC_ALL="zh_CN.UTF-8")
        title = self.product["name"]
        window = self.wait_for(f"the window \"{title}\" or the \"{ERROR_TITLE}\" box",
                               lambda: (self.find_program_window(title)
                                       or self.find_program_window(ERROR_TITLE)))
        self.require(f"{name}: with the demo key the window shows, titled with the product's "
                     f"name", window == self.find_program_window(title))
        return proc, window, log_path

    def find_program_window(self, name):
        """A window of the program by its name in UTF-8 (_NET_WM_NAME). Wine
        also writes the name to WM_NAME, in the host's locale, which xdotool
        matches first: with no Chinese locale installed on the host it holds
        no Chinese for a program started with LC_ALL=zh_CN.UTF-8."""
        ids = self.run(["xdotool", "search", "--onlyvisible", "--class", "^velmora-helper.exe$"],
                       check=False).stdout.decode().split()
        for window in ids:
            said = self.run(["xprop", "-id", window, "-notype", "_NET_WM_NAME"], check=False,
                            env=dict(self.env, LC_ALL="C.UTF-8")).stdout.decode("utf-8", "replace")
            if said.strip() == f'_NET_WM_NAME = "{name}"':
                return window
        return None

    def program_said(self, log_path):
        """The program's standard error, in the code page it was started with."""
        with open(log_path, "rb") as f:
            return f.read().decode("gbk", errors="replace")

    def close_program(self, what, proc, window):
        """Closes the window as a user does, with Alt+F4 (Wine turns it into
        WM_CLOSE; a destroyed X window is not a closed Windows one), and waits
        for the program to end."""
        self.focus(window)
        self.key(window, "alt+F4")
        try:
            proc.wait(STEP_TIMEOUT)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
            self.run([self.wine, "taskkill", "/f", "/im", "velmora-helper.exe"], check=False)
            proc.kill()
            proc.wait()
        self.check(f"{what}: Alt+F4 ends the program", ended)

    def artefact_screenshot(self, window, name):
        """The window alone, into the artefacts. (Toasts, layered windows, do
        not show in an X capture under Wine: the checks find them by name.)"""
        if not self.args.artefacts:
            return
        os.makedirs(self.args.artefacts, exist_ok=True)
        time.sleep(0.5)
        self.run(["import", "-display", self.env["DISPLAY"], "-window", window,
                  os.path.join(self.args.artefacts, f"windows-{name}.png")], check=False)

    def signed_service(self):
        """With the vendor's key set: a signed service's version list shows
        and its own link is opened; the same list changed after signing is
        refused, shows no version, and no link is ever opened."""
        started = time.monotonic()
        self.start_signed_service()

        # Signed and unchanged: the first version, 下一步, 开始下载.
        files = {"/velmora/public/product.json", "/velmora/public/version_list.json",
                 "/velmora/images/icon.png", "/velmora/images/background.png"}
        expected = {(path, "200") for path in files | {path + ".minisig" for path in files}}
        before = len(self.opened_links())
        proc, window, log_path = self.start_with_key("signed", "velmora")
        self.focus(window)
        self.key(window, "space", "Return", "Tab", "Return", "Return")
        genuine = self.signed_versions[0]["url"]
        links = self.wait_for("a link handed to the browser",
                              lambda: self.opened_links()[before:] or None)
        self.check("signed: the list shows, and 开始下载 opens the first version's own link",
                   links == [genuine], f"{links}, the service's link {genuine}")
        served = self.wait_for("the four files and their signatures",
                               lambda: expected <= set(self.signed_requests) or None,
                               timeout=10)
        self.check("signed: the program fetched each file and its signature",
                   served and set(self.signed_requests) == expected, f"{self.signed_requests}")
        self.close_program("signed", proc, window)
        said = self.program_said(log_path)
        self.check("signed: no refusal on standard error", "Error:" not in said, said[-500:])

        # The version list changed after signing: refused, nothing to choose.
        del self.signed_requests[:]
        before = len(self.opened_links())
        proc, window, log_path = self.start_with_key("changed", "velmora-changed")
        toast = self.wait_for(f"the toast \"{VERSION_LIST_FAILED_TOAST}\"",
                              lambda: self.find_program_window(VERSION_LIST_FAILED_TOAST),
                              timeout=15)
        self.check(f"changed list: the toast \"{VERSION_LIST_FAILED_TOAST}\" shows", bool(toast))
        self.artefact_screenshot(window, "signed-list-refused")
        asked = set(self.signed_requests)
        self.check("changed list: the list and its signature were both served",
                   {("/velmora-changed/public/version_list.json", "200"),
                    ("/velmora-changed/public/version_list.json.minisig", "200")} <= asked,
                   f"{sorted(asked)}")
        # From the list past 重新获取版本列表 to 下一步: no version to take, so
        # the page stays, and Return once more opens nothing.
        self.focus(window)
        self.key(window, "Tab", "Tab", "Return")
        choose = self.wait_for(f"the toast \"{CHOOSE_VERSION_TOAST}\"",
                               lambda: self.find_program_window(CHOOSE_VERSION_TOAST), timeout=10)
        self.check(f"changed list: no version to choose, 下一步 says \"{CHOOSE_VERSION_TOAST}\"",
                   bool(choose))
        self.key(window, "Return")
        time.sleep(1.0)
        self.close_program("changed list", proc, window)
        said = self.program_said(log_path)
        print(f"changed list, the program's standard error: {said.strip()!r}", flush=True)
        self.check(f"changed list: standard error gives the reason \"{CHANGED_LIST_REASON}\"",
                   f'Error:  "{CHANGED_LIST_REASON}"' in said, said[-500:])
        links = self.opened_links()[before:]
        self.check("changed list: no link was ever opened", links == [], f"{links}")
        self.signed_server.shutdown()
        self.signed_server.server_close()
        print(f"signed service: {time.monotonic() - started:.1f} s", flush=True)

    def signing_record(self):
        """The signed run left the record of the signing times it accepted in
        the user's application-data folder, %LOCALAPPDATA%\\velmora-helper,
        one time per file, the files' own."""
        product = self.product["id"]
        relative = rf"AppData\Local\velmora-helper\signing-record-{product}.json"
        path = self.host_path(relative)
        exists = os.path.isfile(path)
        self.check(f"the signing record lands in %LOCALAPPDATA%\\velmora-helper "
                   f"(signing-record-{product}.json)", exists,
                   f"no {path}; in AppData: "
                   f"{[os.path.join(d, f) for d, _, fs in os.walk(self.host_path('AppData')) for f in fs if 'signing-record' in f]}")
        if not exists:
            return
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
        signed = {}
        for folder, name in (("public", "product.json"), ("public", "version_list.json"),
                             ("images", "icon.png"), ("images", "background.png")):
            with open(os.path.join(self.signed_site, folder, name + ".minisig"),
                      encoding="utf-8") as f:
                comment = f.read().splitlines()[2]
            fields = dict(field.split(":", 1) for field in
                          comment.removeprefix("trusted comment: ").split("\t") if ":" in field)
            signed[name] = int(fields["timestamp"])
        times = {name: int(time) for name, time in record.get("newestSigningTimes", {}).items()}
        self.check("the record holds the product and each file's signing time",
                   record.get("product") == product and times == signed,
                   f"{record}, signed {signed}")

    # --- what the installer ships ------------------------------------------------

    def carried_versions(self):
        """The OpenSSL in the installer is the toolchain's, built from the
        newest source the archive offers, and --version names it and Qt."""
        folder = os.path.dirname(self.program)
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs)
        print(f"installed size: {size} bytes ({size / 1e6:.1f} MB) in {len(list(os.walk(folder)))} "
              f"folders; installer: {os.path.getsize(self.args.installer)} bytes", flush=True)
        if not self.args.openssl_version:
            return
        with open(os.path.join(folder, "libcrypto-3-x64.dll"), "rb") as f:
            match = re.search(rb"OpenSSL (\d+\.\d+\.\d+)", f.read())
        shipped = match.group(1).decode() if match else "none"
        newer_or_same = subprocess.run(["dpkg", "--compare-versions", shipped, "ge",
                                        self.args.openssl_version]).returncode == 0
        self.check(f"the installer's OpenSSL ({shipped}) is not older than the archive's newest "
                   f"source ({self.args.openssl_version})", match is not None and newer_or_same)
        if self.args.openssl_dlls:
            for name in ("libcrypto-3-x64.dll", "libssl-3-x64.dll"):
                with open(os.path.join(folder, name), "rb") as a, \
                        open(os.path.join(self.args.openssl_dlls, name), "rb") as b:
                    self.check(f"the installed {name} is the toolchain's", a.read() == b.read())
        result = self.run([self.wine, self.program, "--version"], timeout=60, check=False)
        lines = result.stdout.decode("utf-8", errors="replace").split()
        text = " ".join(lines)
        print(f"--version: {result.stdout.decode('utf-8', errors='replace').strip()!r}", flush=True)
        self.check("--version names the Qt and the OpenSSL the program carries",
                   result.returncode == 0 and "Qt 5.15." in text
                   and f"OpenSSL {shipped}" in text, text)

    # --- large icons, and leaving while the program waits ----------------------------

    def close_window(self, window):
        """WM_DELETE_WINDOW, as a window manager's close button sends it."""
        send_wm_delete_window(int(window))

    def large_icons(self):
        """Icons of 2048 and 4096 pixels a side (the pixel limit): the window
        shows, with the icon Windows makes of it; a screenshot of each."""
        for size in (2048, 4096):
            folder = f"velmora-icon-{size}"
            public = os.path.join(self.site, folder, "public")
            os.makedirs(public)
            shutil.copy(os.path.join(self.site, "velmora", "public", "version_list.json"), public)
            with open(os.path.join(public, "icon.png"), "wb") as f:
                f.write(striped_png(size))
            with open(os.path.join(public, "product.json"), "w", encoding="utf-8") as f:
                json.dump(dict(self.product,
                               icon=f"http://127.0.0.1:{self.port}/{folder}/public/icon.png"),
                          f, ensure_ascii=False)
            proc, _ = self.start_logged(f"icon-{size}", LC_ALL="zh_CN.UTF-8",
                                        VELMORA_BASE_URL=f"http://127.0.0.1:{self.port}/{folder}")
            title = self.product["name"]
            window = self.wait_for(f"the window with a {size} px icon",
                                   lambda: self.find_program_window(title))
            icons = self.wait_for("the window's icon", lambda: window_icons(window), timeout=10)
            sizes = [(width, height) for width, height, _ in icons]
            width, height, pixels = max(icons)
            middle = height // 2 * width
            stripes = (pixels[middle + width // 4] >> 8) & 0xff
            green = pixels[middle + width * 3 // 4] & 0xffffff
            print(f"{size} px icon: the window's icons {sizes}, stripes {stripes}, "
                  f"green #{green:06x}", flush=True)
            self.check(f"with a {size} px icon the window shows, its icons at most "
                       f"{ICON_MAX_SIDE} px, grey stripes and green as drawn",
                       max(max(pair) for pair in sizes) <= ICON_MAX_SIDE
                       and 64 < stripes < 192 and green == 0x00c800,
                       f"icons {sizes}, stripes {stripes}, green #{green:06x}")
            if self.args.artefacts:
                with open(os.path.join(self.args.artefacts, f"icon-{size}-window-icon.png"),
                          "wb") as f:
                    f.write(icon_png(width, height, pixels))
            self.window_screenshot(window, f"icon-{size}", docs=False)
            self.close_window(window)
            try:
                status = proc.wait(STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                status = None
            self.check(f"with a {size} px icon, closing the window ends the program (status 0)",
                       status == 0, f"{status}")

    def slow_jpeg(self, scans=6000):
        """A progressive JPEG of 4096 x 4096 pixels (ImageMagick's) with scans
        more scans of 35 bytes added, each an end-of-band run over every block
        that costs the decoder a pass over all of them: tens of seconds of
        decoding in all."""
        base = self.run(["convert", "-size", "4096x4096", "xc:gray", "-interlace", "JPEG",
                         "jpg:-"]).stdout
        end = base.rindex(b"\xff\xd9")
        frame = base.index(b"\xff\xc2")
        component = base[frame + 10]
        # An AC table with one code, "0", for a run of 14 bands' worth (0xE0)
        # of end-of-band: each code with its 14 bits ends 32767 blocks.
        table = bytes([0x11]) + bytes([1] + [0] * 15) + bytes([0xE0])
        dht = b"\xff\xc4" + struct.pack(">H", 2 + len(table)) + table
        blocks = (4096 // 8) ** 2
        bits = ("0" + "1" * 14) * -(-blocks // 32767)
        bits += "1" * (-len(bits) % 8)
        data = bytearray()
        for at in range(0, len(bits), 8):
            data.append(int(bits[at:at + 8], 2))
            if data[-1] == 0xFF:
                data.append(0)
        scan = b"\xff\xda" + struct.pack(">HB", 8, 1) + bytes([component, 0x01, 6, 63, 0x02])
        return base[:end] + dht + (scan + bytes(data)) * scans + base[end:]

    def refused_slow_jpeg(self):
        """An icon that would keep the decoder busy for tens of seconds (a
        JPEG of 6000 scans) is refused unread: the window shows as with an
        ordinary icon, and the log says why."""
        slow = os.path.join(self.site, "velmora-slow-picture", "public")
        os.makedirs(slow)
        shutil.copy(os.path.join(self.site, "velmora", "public", "version_list.json"), slow)
        with open(os.path.join(slow, "icon.jpg"), "wb") as f:
            f.write(self.slow_jpeg())
        with open(os.path.join(slow, "product.json"), "w", encoding="utf-8") as f:
            json.dump(dict(self.product, icon=f"http://127.0.0.1:{self.port}/"
                                              f"velmora-slow-picture/public/icon.jpg"),
                      f, ensure_ascii=False)
        started = time.monotonic()
        proc, log_path = self.start_logged(
            "slow-jpeg", LC_ALL="zh_CN.UTF-8",
            VELMORA_BASE_URL=f"http://127.0.0.1:{self.port}/velmora-slow-picture")
        title = self.product["name"]
        window = self.wait_for(f"the window \"{title}\"",
                               lambda: self.find_program_window(title))
        shown = time.monotonic() - started
        said = self.program_said(log_path)
        print(f"a JPEG of 6000 scans as the icon: window after {shown:.1f} s", flush=True)
        self.check("a JPEG of 6000 scans as the icon: the window shows, the log says it was "
                   "not decoded and why", "JPEG 的扫描超过 100 个" in said, said[-400:])
        self.close_program("the window with the refused icon", proc, window)

    def leaving_while_held(self):
        """The connecting window closed while a host-name lookup hangs (the
        slowdown library preloaded into Wine) and while the service never
        answers: the program is gone within GONE_WITHIN, its mutex with it.
        (A picture held in its decoder is the Linux end-to-end test's: Wine's
        program decodes with its own libpng, which no host library reaches.)"""
        held_log = os.path.join(self.work, "held")
        stalled = socket.create_server(("127.0.0.1", 0))
        try:
            cases = [
                ("a hanging host-name lookup", f"http://{SLOW_HOST}:{self.port}/velmora",
                 {"LD_PRELOAD": self.args.slowdown, "VELMORA_SLOWDOWN_LOG": held_log,
                  "VELMORA_SLOW_HOST": SLOW_HOST, "VELMORA_SLOW_HOST_MS": "30000"}),
                ("a service that never answers",
                 f"http://127.0.0.1:{stalled.getsockname()[1]}/velmora", {}),
            ]
            for index, (what, address, environment) in enumerate(cases):
                if os.path.exists(held_log):
                    os.remove(held_log)
                proc, log_path = self.start_logged(f"gone-{index}", LC_ALL="zh_CN.UTF-8",
                                                   VELMORA_BASE_URL=address, **environment)
                window = self.wait_for("the connecting window",
                                       lambda: self.find_program_window(CONNECTING_TITLE))
                if "LD_PRELOAD" in environment:
                    self.wait_for("the lookup to be held up", lambda: os.path.exists(held_log))
                self.close_window(window)
                closed = time.monotonic()
                try:
                    status = proc.wait(STEP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    status = None
                gone = time.monotonic() - closed
                said = self.program_said(log_path)
                print(f"{what}: gone {gone:.3f} s after the close, status {status}", flush=True)
                self.check(f"closed during {what}, the program is gone within "
                           f"{GONE_WITHIN:.0f} s with status 255",
                           gone < GONE_WITHIN and status == 255,
                           f"{gone:.3f} s, status {status}, said {said[-300:]}")
                if "LD_PRELOAD" in environment:
                    self.check(f"closed during {what}, its log says it no longer waited",
                               any(line.endswith(DEADLINE_LINE_END)
                                   for line in said.splitlines()), said[-300:])
        finally:
            stalled.close()

    # --- display scales ---------------------------------------------------------------

    def set_dpi(self, dpi):
        """Windows' display scale, as Settings sets it; read when Wine starts."""
        self.run([self.wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                  "/t", "REG_DWORD", "/d", str(dpi), "/f"])
        self.run(["wineserver", "-k"], check=False)
        self.wineserver_wait()

    def display_scales(self):
        """The window at each scale on each screen: its size in physical
        pixels, and where it opens."""
        small_display = self.env["DISPLAY"]
        try:
            for size in dict.fromkeys(screen[0] for screen in SCREENS):
                self.start_display(size)
                for _, dpi, expected, where in (s for s in SCREENS if s[0] == size):
                    self.window_on_screen(size, dpi, expected, where)
        finally:
            self.set_dpi(96)
            self.env["DISPLAY"] = os.environ["DISPLAY"] = small_display

    def window_on_screen(self, size, dpi, expected, where):
        """Starts the program at that density on the current screen and reads
        back the window's size and position (SCREENS, FRAMES)."""
        self.set_dpi(dpi)
        percent = dpi * 100 // 96
        title = self.product["name"]
        proc = subprocess.Popen([self.wine, self.program], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.env)
        self.processes.append(proc)
        window = self.wait_for(f"the window at {percent} % on {size}",
                               lambda: self.find_window(title))
        time.sleep(1.0)  # the first paint, and any move
        x, y, width, height = self.placement(window)
        print(f"{size} at {percent} % (LogPixels {dpi}): window {width} x {height} physical "
              f"pixels at {x}, {y}", flush=True)
        what = f"{size} at {percent} %"
        self.check(f"{what}: the window is {expected[0]} x {expected[1]} pixels",
                   (width, height) == expected, f"{width} x {height}")
        self.check(f"{what}: it opens at {where[0]}, {where[1]}", (x, y) == where,
                   f"at {x}, {y}")
        border, top = FRAMES[dpi]
        screen_width, screen_height = map(int, size.split("x"))
        if width + 2 * border <= screen_width and height + top + border <= screen_height:
            self.check(f"{what}: all of it, title bar and borders too, on the screen",
                       x >= border and y >= top and x + width + border <= screen_width
                       and y + height + border <= screen_height, f"at {x}, {y}")
        else:
            self.check(f"{what}: larger than the screen at scale 1, its frame at the corner",
                       (x, y) == (border, top), f"at {x}, {y}")
        if size != "1920x1080":
            self.window_screenshot("root", f"{size}-{dpi}dpi", docs=False)
        if percent == 150 and size == "1920x1080":
            # Both pages, the download page with the keyboard focus on
            # 开始下载: text, arrow, corners, lines and focus ring.
            self.window_screenshot(window, "150-percent-version-page")
            self.focus(window)
            self.key(window, "space", "Down", "Return", "Tab", "Return")
            self.window_screenshot(window, "150-percent")
        self.run(["xdotool", "windowclose", window], check=False)
        try:
            proc.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()

    def window_screenshot(self, window, name, docs=True):
        """The window alone: into --screenshots (docs/) when given and docs is
        set, else the artefacts."""
        folder = (docs and self.args.screenshots) or self.args.artefacts
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        time.sleep(0.5)
        self.run(["import", "-display", self.env["DISPLAY"], "-window", window,
                  os.path.join(folder, f"windows-{name}.png")], check=False)

    # --- a running copy ----------------------------------------------------------------

    def snapshot(self, folder):
        """Every file under folder with its size and modification time."""
        files = {}
        for directory, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(directory, name)
                stat = os.stat(path)
                files[os.path.relpath(path, folder)] = (stat.st_size, stat.st_mtime_ns)
        return files

    def in_place(self, folder, *options):
        """The command that runs the uninstaller in place and returns its status:
        "Uninstall.exe [/S] _?=<folder>". NSIS takes _?= only unquoted, and Wine
        quotes an argument with a space, so cmd, started in the folder, builds
        that command line from a variable."""
        windows_folder = self.windows_path(*INSTALL_FOLDER.split("\\"))
        return ([self.wine, "cmd", "/c", "Uninstall.exe", *options, "_?=%VELMORA_FOLDER%"],
                dict(self.env, VELMORA_FOLDER=windows_folder), folder)

    def refused_while_running(self, what, argv, folder, before, silent, env=None, cwd=None):
        """Runs an installer or uninstaller while the helper is open; it must
        end with HELPER_RUNNING and leave every file as it was. Silent: after
        waiting about 10 s, saying why on standard error. Otherwise: after
        asking, answered with 取消 (Escape)."""
        started = time.monotonic()
        if silent:
            # Standard error into a file, not a pipe: a console host that cmd
            # starts under Wine may hold a pipe open long after the end.
            said_path = os.path.join(self.work, "said.txt")
            with open(said_path, "wb") as said_file:
                proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=said_file,
                                        env=env or self.env, cwd=cwd)
                self.processes.append(proc)
                try:
                    status = proc.wait(90)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    status = None
            with open(said_path, encoding="utf-8", errors="replace") as said_file:
                said = said_file.read()
        else:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env or self.env, cwd=cwd)
            self.processes.append(proc)
            box = self.wait_for("the box asking to close the helper",
                                lambda: self.find_window("Velmora Helper.*"))
            self.check(f"{what}: a box asks to close the helper (retry or cancel)", bool(box))
            if what == "install":
                self.window_screenshot(box, "helper-running-box", docs=False)
            self.focus(box)
            self.key(box, "Escape")
            try:
                status = proc.wait(STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                status = None
            said = ""
        waited = time.monotonic() - started
        self.check(f"{what}: ends with status {HELPER_RUNNING}", status == HELPER_RUNNING,
                   f"{status}")
        if silent:
            self.check(f"{what}: waits about 10 s for the helper first", 9.5 <= waited <= 45,
                       f"{waited:.1f} s")
            self.check(f"{what}: says why on standard error, in Chinese", "正在运行" in said,
                       said[-300:])
            print(f"{what}: {waited:.1f} s, status {status}, said: {said.strip()}", flush=True)
        after = self.snapshot(folder)
        changed = sorted(set(before.items()) ^ set(after.items()))
        self.check(f"{what}: leaves the {len(before)} installed files as they were",
                   not changed, f"{changed[:6]}")

    def running_copy(self):
        folder = os.path.dirname(self.program)
        uninstaller = os.path.join(folder, "Uninstall.exe")
        installer = os.path.abspath(self.args.installer)
        title = self.product["name"]
        helper = self.start_program("running")
        window = self.wait_for(f"the window \"{title}\"", lambda: self.find_window(title))
        before = self.snapshot(folder)

        self.refused_while_running("silent install", [self.wine, installer, "/S"], folder,
                                   before, silent=True)
        argv, env, cwd = self.in_place(folder, "/S")
        self.refused_while_running("silent uninstall", argv, folder, before, silent=True,
                                   env=env, cwd=cwd)
        self.refused_while_running("install", [self.wine, installer], folder, before,
                                   silent=False)
        argv, env, cwd = self.in_place(folder)
        self.refused_while_running("uninstall", argv, folder, before, silent=False, env=env,
                                   cwd=cwd)
        # As a user starts it: from a copy of itself, returning at once; the
        # copy waits for the helper as the silent uninstall above did.
        before_copy = self.windows_processes()
        started = time.monotonic()
        self.run([self.wine, uninstaller, "/S"], timeout=60, check=False)
        self.wait_for("the uninstaller's copy to end",
                      lambda: self.windows_processes() <= before_copy, timeout=60, interval=0.5)
        print(f"silent uninstall from its copy: ended {time.monotonic() - started:.1f} s after "
              f"it started", flush=True)
        after = self.snapshot(folder)
        self.check("a silent uninstall from its copy leaves the files as they were too",
                   after == before, f"{sorted(set(before) ^ set(after))[:6]}")

        # Retry once the helper is closed: the installer goes on.
        proc = subprocess.Popen([self.wine, installer], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.env)
        self.processes.append(proc)
        box = self.wait_for("the box asking to close the helper",
                            lambda: self.find_window("Velmora Helper.*"))
        self.run(["xdotool", "windowclose", window], check=False)
        try:
            helper.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            helper.kill()
        self.focus(box)
        self.key(box, "Return")
        wizard = self.wait_for("the installer's first page",
                               lambda: [w for w in self.find_windows("Velmora Helper.*")
                                        if w != box] or None)
        self.check("with the helper closed, 重试 goes on to the installer's first page",
                   bool(wizard) and proc.poll() is None)
        proc.kill()
        proc.wait()
        self.wineserver_wait()

    def windows_processes(self):
        """The image names of the Windows processes running now, with how
        many of each; tasklist's own and its console's left out."""
        text = self.run([self.wine, "tasklist", "/fo", "csv", "/nh"],
                        check=False).stdout.decode(errors="replace")
        names = [line.split('","')[0].strip('"').lower() for line in text.splitlines()
                 if line.startswith('"')]
        return {(name, names.count(name)) for name in names
                if name not in ("tasklist.exe", "conhost.exe")}

    def find_windows(self, name):
        result = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                          check=False)
        return result.stdout.decode().split()

    # --- upgrades and rights ------------------------------------------------------------

    def uninstall_entries(self):
        """The "Apps & features" entries named like the program: {key: values}."""
        listing = self.run([self.wine, "reg", "query", UNINSTALL_KEYS, "/s"],
                           check=False).stdout.decode("utf-8", errors="replace")
        entries, key = {}, None
        for line in listing.splitlines():
            if line.startswith("HKEY_"):
                key = line.strip()
                entries[key] = {}
            elif key and line.strip():
                parts = line.split(None, 2)
                if len(parts) == 3:
                    entries[key][parts[0]] = parts[2].strip()
        return {k: v for k, v in entries.items() if v.get("DisplayName") == "Velmora Helper"}

    def upgrade(self):
        """An older version in a folder the user chose, then this one over it."""
        user_folder = self.windows_path("Apps", "Velmora")  # no space: /D= takes no quotes
        host_folder = self.host_path("Apps\\Velmora")
        status = self.run([self.wine, os.path.abspath(self.args.older_installer), "/S",
                           "/D=" + user_folder], timeout=120, check=False).returncode
        self.wineserver_wait()
        self.require(f"the older version ({self.args.older_version}) installs into the chosen "
                     f"folder", status == 0
                     and os.path.isfile(os.path.join(host_folder, "velmora-helper.exe")),
                     f"status {status}")
        stale = [name.replace("/", os.sep) for name in self.args.stale_files.split(",") if name]
        self.check("it shipped files this version does not",
                   all(os.path.isfile(os.path.join(host_folder, name)) for name in stale))

        status = self.run([self.wine, os.path.abspath(self.args.installer), "/S"],
                          timeout=120, check=False).returncode
        self.wineserver_wait()
        self.check(f"{self.args.version} installs over it (status 0)", status == 0, f"{status}")
        with open(os.path.join(host_folder, FILE_LIST), encoding="utf-8") as f:
            listed = sorted(line.strip().replace("\\", os.sep) for line in f if line.strip())
        present = sorted(set(self.snapshot(host_folder)) - {"Uninstall.exe"})
        self.check("into the chosen folder, which then holds exactly this version's files",
                   present == listed, f"{sorted(set(present) ^ set(listed))[:6]}")
        self.check("the older version's other files are gone, and the folders they leave empty",
                   not any(os.path.exists(os.path.join(host_folder, name)) for name in stale)
                   and not os.path.exists(os.path.join(host_folder, "bearer")))
        self.check("the default folder was not used",
                   not os.path.exists(self.host_path(INSTALL_FOLDER)))
        entries = self.uninstall_entries()
        values = next(iter(entries.values()), {})
        print(f"\"Apps & features\" after the upgrade: {entries}", flush=True)
        self.check("one \"Apps & features\" entry, showing the new version and the chosen folder",
                   len(entries) == 1 and values.get("DisplayVersion") == self.args.version
                   and values.get("InstallLocation", "").lower() == user_folder.lower(),
                   f"{entries}")
        result = self.run([self.wine, os.path.join(host_folder, "velmora-helper.exe"),
                           "--version"], timeout=60, check=False)
        self.check("the upgraded program runs", result.returncode == 0
                   and b"velmora-helper" in result.stdout, result.stdout.decode(errors="replace"))

        launched = self.run([self.wine, os.path.join(host_folder, "Uninstall.exe"), "/S"],
                            timeout=120, check=False)
        print(f"the chosen folder's uninstaller: its launcher ended with status "
              f"{launched.returncode}", flush=True)
        self.wineserver_wait()
        try:
            self.wait_for("the chosen folder to go", lambda: not os.path.exists(host_folder),
                          timeout=30)
        except CheckFailed:
            pass
        self.check("its uninstaller removes the chosen folder and the entry",
                   not os.path.exists(host_folder) and not self.uninstall_entries(),
                   f"left: {sorted(self.snapshot(host_folder))[:10]}, "
                   f"{self.uninstall_entries()}")

    # --- a user's files, and a file held open ------------------------------------------

    def contents(self, folder, leave_out=None):
        """Every file under folder with a hash of its bytes; leave_out (a
        subfolder) not looked into."""
        files = {}
        for directory, folders, names in os.walk(folder):
            if leave_out:
                folders[:] = [f for f in folders
                              if os.path.join(directory, f) != os.path.join(folder, leave_out)]
            for name in names:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
        return files

    def silent(self, installer, *options):
        """Runs an installer or uninstaller with /S: its status and what it said."""
        result = self.run([self.wine, installer, "/S", *options], timeout=120, check=False)
        self.wineserver_wait()
        return result.returncode, result.stderr.decode("utf-8", errors="replace")

    def users_files(self):
        """A folder of the user's, Documents\\Work, with documents, a
        subfolder and lists planted under both names the installer gives its
        list (every kind of hostile line, and plain names of the user's
        files): a first install into it goes into its subfolder "Velmora
        Helper" and reads none of those lists; an upgrade there ignores a list
        holding any hostile line, whole; the uninstall takes only the
        program's files. The user's files, in Work and those put into the
        program's folder, stay byte for byte."""
        user = os.path.basename(self.user_dir)
        # A fresh prefix links Documents to the host's home: a folder of the
        # prefix's own takes its place, so nothing here touches the host's.
        documents = self.host_path("Documents")
        if os.path.islink(documents):
            os.unlink(documents)
            os.makedirs(documents)
        work = self.host_path("Documents\\Work")
        windows_work = self.windows_path("Documents", "Work")
        os.makedirs(os.path.join(work, "photos"))
        for name, text in (("my thesis.docx", "a thesis"), ("notes.txt", "notes"),
                           (os.path.join("photos", "cat.jpg"), "a cat")):
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        planted = [line % user if "%s" in line else line for _, line in PLANTED_LINES]
        planted += ["my thesis.docx", "notes.txt", "photos\\cat.jpg", "photos"]
        for name in (FILE_LIST, LEGACY_FILE_LIST):
            with open(os.path.join(work, name), "w", encoding="utf-8", newline="") as f:
                f.write("".join(line + "\r\n" for line in planted))
        before = self.contents(work)

        status, said = self.silent(os.path.abspath(self.args.older_installer),
                                   "/D=" + windows_work)
        folder = os.path.join(work, "Velmora Helper")
        entries = self.uninstall_entries()
        location = next(iter(entries.values()), {}).get("InstallLocation", "")
        self.check("a first install into a folder holding the user's files goes into its "
                   "subfolder \"Velmora Helper\"",
                   status == 0 and os.path.isfile(os.path.join(folder, "velmora-helper.exe"))
                   and location.lower() == (windows_work + "\\Velmora Helper").lower(),
                   f"status {status}, said {said!r}, entry {entries}")
        self.check("a first install leaves every file of the user's folder, the planted lists "
                   "too, byte for byte", self.contents(work, "Velmora Helper") == before,
                   f"{sorted(set(before.items()) ^ set(self.contents(work, 'Velmora Helper').items()))[:6]}")

        # The user keeps files in the program's folder too.
        for name in ("notes.txt", os.path.join("photos", "cat.jpg")):
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(f"the user's own {name}")
        theirs = {name: digest for name, digest in self.contents(folder).items()
                  if name in ("notes.txt", os.path.join("photos", "cat.jpg"))}
        with open(os.path.join(folder, FILE_LIST), encoding="utf-8", newline="") as f:
            genuine = f.read()
        stale = [name.replace("/", os.sep) for name in self.args.stale_files.split(",") if name]
        for what, line in PLANTED_LINES:
            line = line % user if "%s" in line else line
            with open(os.path.join(folder, FILE_LIST), "w", encoding="utf-8", newline="") as f:
                f.write(genuine + line + "\r\n")
            status, said = self.silent(os.path.abspath(self.args.installer))
            now = self.contents(folder)
            with open(os.path.join(folder, FILE_LIST), encoding="utf-8") as f:
                shipped = [n.strip().replace("\\", os.sep) for n in f if n.strip()]
            missing = [n for n in list(theirs) + stale + shipped if n not in now]
            self.check(f"an upgrade whose list holds {what} ({line.strip()!r}) ignores the whole "
                       f"list: the user's files, the older version's and every new one stay",
                       status == 0 and all(now.get(n) == d for n, d in theirs.items())
                       and not missing and self.contents(work, "Velmora Helper") == before,
                       f"status {status}, said {said!r}, missing {missing[:6]}")

        status, _ = self.silent(os.path.join(folder, "Uninstall.exe"))
        try:
            self.wait_for("the uninstall to end",
                          lambda: not os.path.exists(os.path.join(folder, "Uninstall.exe")),
                          timeout=30)
        except CheckFailed:
            pass
        left = self.contents(folder) if os.path.isdir(folder) else {}
        ours = [name for name in left if name not in theirs and name not in stale]
        self.check("the uninstall takes the program's files and leaves the user's, in its "
                   "folder and around it, byte for byte",
                   all(left.get(n) == d for n, d in theirs.items()) and not ours
                   and self.contents(work, "Velmora Helper") == before
                   and not self.uninstall_entries(),
                   f"left {sorted(left)[:10]}")

        # An entry that names a folder of the user's (left by something else,
        # or edited): it holds no list of the program's, so it is not taken for
        # an install; the install goes into its subfolder.
        letters = os.path.join(work, "Letters")
        os.makedirs(letters)
        with open(os.path.join(letters, "letter.txt"), "w", encoding="utf-8") as f:
            f.write("a letter")
        self.run([self.wine, "reg", "add", PRODUCT_KEY, "/v", "InstallLocation", "/d",
                  windows_work + "\\Letters", "/f"])
        status, said = self.silent(os.path.abspath(self.args.installer))
        self.check("an entry naming a folder of the user's: the install goes into its "
                   "subfolder, the user's file stays byte for byte",
                   status == 0 and os.path.isfile(os.path.join(letters, "Velmora Helper",
                                                               "velmora-helper.exe"))
                   and self.contents(letters, "Velmora Helper") == {
                       "letter.txt": hashlib.sha256(b"a letter").hexdigest()},
                   f"status {status}, said {said!r}")
        self.silent(os.path.join(letters, "Velmora Helper", "Uninstall.exe"))

        # The uninstaller run on another program's folder: files named as the
        # program's own, but no list of them; nothing is deleted.
        other = os.path.join(work, "Other")
        os.makedirs(other)
        for name in ("velmora-helper.exe", "Qt5Core.dll"):
            with open(os.path.join(other, name), "w", encoding="utf-8") as f:
                f.write(f"another program's {name}")
        theirs_too = self.contents(other)
        uninstaller = os.path.join(work, "uninstaller-copy.exe")
        self.silent(os.path.abspath(self.args.installer))
        shutil.copy(os.path.join(self.host_path(INSTALL_FOLDER), "Uninstall.exe"), uninstaller)
        result = self.run([self.wine, "cmd", "/c",
                           windows_work + "\\uninstaller-copy.exe",
                           "/S", "_?=%VELMORA_FOLDER%"],
                          timeout=120, check=False,
                          env=dict(self.env, VELMORA_FOLDER=windows_work + "\\Other"))
        said = result.stderr.decode("utf-8", errors="replace")
        self.check("an uninstaller run on a folder without the program's list deletes nothing "
                   "there (status 5)", result.returncode == 5 and self.contents(other) == theirs_too,
                   f"status {result.returncode}, said {said!r}")
        os.remove(uninstaller)
        self.silent(os.path.join(self.host_path(INSTALL_FOLDER), "Uninstall.exe"))
        self.wait_for("the default folder to go",
                      lambda: not os.path.exists(self.host_path(INSTALL_FOLDER)), timeout=30)
        shutil.rmtree(work)

    def held_file(self):
        """A program holds one of the installed files (as a helper started
        after the installer's check would) while a version is installed over
        it: with /S the installer ends with FILE_IN_USE and says why, without
        it asks (重试/取消); cancelled, every old file is as it was, and no
        half of the new version is left. 重试 once the file is free goes on."""
        installer = os.path.abspath(self.args.older_installer)
        status, _ = self.silent(os.path.abspath(self.args.installer))
        folder = self.host_path(INSTALL_FOLDER)
        self.require("the current version installs into the default folder",
                     status == 0 and os.path.isfile(os.path.join(folder, "velmora-helper.exe")))
        before = self.contents(folder)

        def hold(name):
            held = self.windows_path(*INSTALL_FOLDER.split("\\"), name)
            proc = subprocess.Popen([self.wine, self.args.holdfile, held], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    env=self.env)
            self.processes.append(proc)
            line = proc.stdout.readline().decode(errors="replace").strip()
            self.require(f"holdfile.exe holds {name}", line == "held", line)
            return proc

        def release(proc):
            proc.stdin.close()
            proc.wait(STEP_TIMEOUT)

        def as_it_was(what):
            now = self.contents(folder)
            changed = sorted(set(before.items()) ^ set(now.items()))
            version = next(iter(self.uninstall_entries().values()), {}).get("DisplayVersion")
            self.check(f"{what}: every installed file as it was, nothing of the other version "
                       f"left beside them, the entry still {self.args.version}",
                       not changed and version == self.args.version, f"{changed[:6]}, {version}")

        # The program, the uninstaller (swapped in with the files) and the list,
        # the last file of the swap.
        for name in ("Uninstall.exe", FILE_LIST, "velmora-helper.exe"):
            holder = hold(name)
            status, said = self.silent(installer)
            print(f"silent install over a held {name}: status {status}, said: {said.strip()}",
                  flush=True)
            self.check(f"silent install over a held {name} ends with status {FILE_IN_USE} and "
                       f"says why in Chinese", status == FILE_IN_USE and "正被其他程序使用" in said,
                       f"{status}, {said!r}")
            as_it_was(f"silent install over a held {name}")
            if name != "velmora-helper.exe":
                release(holder)

        def wizard_to_box(proc):
            wizard = self.wait_for("the installer's first page",
                                   lambda: self.find_windows("Velmora Helper.*") or None)[0]
            for _ in range(2):  # 下一步 on the welcome page, 安装 on the folder's
                self.focus(wizard)
                self.key(wizard, "Return")
                time.sleep(1)
            return self.wait_for("the box saying a file is held",
                                 lambda: [w for w in self.find_windows("Velmora Helper.*")
                                          if w != wizard] or None, timeout=60)[0]

        proc = subprocess.Popen([self.wine, installer], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.env)
        self.processes.append(proc)
        box = wizard_to_box(proc)
        self.window_screenshot(box, "file-in-use-box", docs=False)
        self.focus(box)
        self.key(box, "Escape")
        try:
            status = proc.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = None
        self.wineserver_wait()
        self.check(f"install over a held file asks; 取消 ends it with status {FILE_IN_USE}",
                   status == FILE_IN_USE, f"{status}")
        as_it_was("install over a held file, cancelled")

        proc = subprocess.Popen([self.wine, installer], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.env)
        self.processes.append(proc)
        box = wizard_to_box(proc)
        release(holder)
        self.focus(box)
        self.key(box, "Return")
        self.wait_for("the other version's entry",
                      lambda: next(iter(self.uninstall_entries().values()), {})
                      .get("DisplayVersion") == self.args.older_version or None, timeout=60)
        proc.kill()
        proc.wait()
        self.wineserver_wait()
        stale = [name.replace("/", os.sep) for name in self.args.stale_files.split(",") if name]
        self.check("with the file free, 重试 installs the other version whole",
                   all(os.path.isfile(os.path.join(folder, n)) for n in stale)
                   and not [n for n in os.listdir(folder) if n.endswith(".tmp")],
                   f"{sorted(os.listdir(folder))}")
        status, _ = self.silent(os.path.join(folder, "Uninstall.exe"))
        try:
            self.wait_for("the program's folder to go", lambda: not os.path.exists(folder),
                          timeout=30)
        except CheckFailed:
            pass

    def no_rights(self):
        """An installer whose folder cannot be written. The stage runs as root,
        whom no folder refuses: the installer runs, with its Wine server,
        without the capabilities that override file permissions."""
        locked = os.path.join(self.work, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0o555)
        target = "Z:" + locked.replace("/", "\\") + "\\VelmoraHelper"
        self.run(["wineserver", "-k"], check=False)
        self.wineserver_wait()
        try:
            result = self.run(["setpriv", "--bounding-set", "-dac_override,-dac_read_search",
                               "--", self.wine, os.path.abspath(self.args.installer), "/S",
                               "/D=" + target], timeout=120, check=False)
        finally:
            self.run(["wineserver", "-k"], check=False)
            self.wineserver_wait()
        said = result.stderr.decode("utf-8", errors="replace")
        print(f"installer without rights to {target}: status {result.returncode}, said: "
              f"{said.strip()}", flush=True)
        self.check(f"without rights to its folder the installer ends with status {NOT_WRITABLE}",
                   result.returncode == NOT_WRITABLE, f"{result.returncode}")
        self.check("and says so in Chinese", "没有写入它的权限" in said, said[-300:])
        self.check("and writes nothing: no file, no \"Apps & features\" entry",
                   not os.listdir(locked) and not self.uninstall_entries())

    def main(self):
        try:
            self.start_display()
            self.start_service()
            self.install_browser()
            self.install()
            self.carried_versions()
            self.road()
            self.large_icons()
            self.leaving_while_held()
            self.refused_slow_jpeg()
            self.signed_service()
            self.signing_record()
            self.running_copy()
            self.display_scales()
            self.stopped_service()
            self.uninstall()
            if self.args.older_installer:
                self.upgrade()
                self.users_files()
                self.held_file()
            self.no_rights()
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
    parser.add_argument("--tsa-ca", metavar="CERTIFICATE",
                        help="the time-stamp authority's CA: the signatures must be time-stamped")
    parser.add_argument("--older-installer", help="an older version's installer, to upgrade from")
    parser.add_argument("--older-version", default="", help="its version")
    parser.add_argument("--stale-files", default="",
                        help="files, comma-separated, the older version ships and this one not")
    parser.add_argument("--openssl-version",
                        help="the newest OpenSSL source version; the shipped one must not be older")
    parser.add_argument("--openssl-dlls", help="the toolchain's OpenSSL DLLs, to compare with")
    parser.add_argument("--holdfile", required=True,
                        help="holdfile.exe, which holds a file open as a running program does")
    parser.add_argument("--slowdown", required=True,
                        help="the host library that holds up a host-name lookup, preloaded")
    sys.exit(Run(parser.parse_args()).main())


if __name__ == "__main__":
    main()
