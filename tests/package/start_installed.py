#!/usr/bin/python3
"""Starts the installed velmora-helper the way a desktop menu would.

Started by run-package-check.sh once the package is installed. Reads the Exec
line of the installed desktop entry, brings up a private Xvfb and a copy of the
demo service on a free loopback port, runs the command with a plain user
environment plus VELMORA_BASE_URL, waits until a window of that process is
shown, checks it, closes it as a window manager's close button would and waits
for the program to end. Prints one "  ok" line per check that passed; on a
failure it leaves a screenshot in the artefacts folder and exits with 1.
"""

import argparse
import functools
import http.server
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_driver import read_line, send_wm_delete_window  # noqa: E402

START_TIMEOUT = 20.0   # until the window shows
EXIT_TIMEOUT = 10.0    # until the program has ended after the close request
COMMAND_TIMEOUT = 5.0  # any one helper command
# What a desktop session's launcher would have on PATH; the build tree and any
# other copy of the program must not be found first.
USER_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The field codes a launcher replaces (with nothing, for a plain start).
FIELD_CODES = {"%f", "%F", "%u", "%U", "%i", "%c", "%k"}


class CheckFailed(Exception):
    pass


def log(message):
    print(message, flush=True)


def ok(description):
    log(f"  ok  {description}")


def output(argv):
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=COMMAND_TIMEOUT)
    if result.returncode != 0:
        raise CheckFailed(f"{shlex.join(argv)} failed ({result.returncode}): "
                          f"{result.stderr.decode(errors='replace').strip()}")
    return result.stdout.decode("utf-8", errors="replace")


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif group == "Desktop Entry" and "=" in line:
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def exec_argv(exec_line):
    """The Exec value as a command, without field codes; the quoting rules of
    the desktop entry format are those of the shell for what we use."""
    argv = [word for word in shlex.split(exec_line) if word not in FIELD_CODES]
    if not argv or any("%" in word for word in argv):
        raise CheckFailed(f"cannot run the Exec line {exec_line!r}")
    return argv


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    requests = []
    lock = threading.Lock()

    def log_message(self, fmt, *args):
        with self.lock:
            self.requests.append(fmt % args)


class Session:
    def __init__(self, args):
        self.args = args
        self.xvfb = None
        self.server = None
        self.program = None
        self.display = None

    def start_x_server(self):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.args.artefacts, "xvfb.log"), "wb") as xlog:
            # 96 DPI, as a desktop's X server reports it (Xvfb's own is 100).
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                 "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=xlog, stderr=xlog, pass_fds=(write_end,),
                start_new_session=True)
        os.close(write_end)
        try:
            self.display = ":" + read_line(read_end, "Xvfb to report its display number")
        finally:
            os.close(read_end)
        os.environ["DISPLAY"] = self.display

    def start_service(self):
        site = os.path.join(self.args.work, "site")
        shutil.copytree(self.args.demo, site)
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
        self.server.daemon_threads = True
        port = self.server.server_address[1]
        # The documents name the demo's fixed port in their links.
        public = os.path.join(site, "velmora", "public")
        for name in os.listdir(public):
            if name.endswith(".json"):
                path = os.path.join(public, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace("127.0.0.1:8088", f"127.0.0.1:{port}"))
        with open(os.path.join(public, "product.json"), encoding="utf-8") as f:
            self.product = json.load(f)
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()
        self.base_url = f"http://127.0.0.1:{port}/velmora"
        log(f"demo service on 127.0.0.1:{port}, X display {self.display}")

    def start_program(self):
        entry = desktop_entry(self.args.desktop_entry)
        argv = exec_argv(entry.get("Exec", ""))
        found = shutil.which(argv[0], path=USER_PATH)
        if found != self.args.expect_binary:
            raise CheckFailed(f"the Exec line's {argv[0]!r} resolves to {found!r} on "
                              f"{USER_PATH}, not to {self.args.expect_binary}")
        ok(f"Exec line {entry['Exec']!r} runs {found}")
        home = os.path.join(self.args.work, "home")
        runtime = os.path.join(self.args.work, "runtime")
        os.mkdir(home)
        os.mkdir(runtime, 0o700)
        env = {
            "PATH": USER_PATH,
            "HOME": home,
            "LANG": "C.UTF-8",
            "DISPLAY": self.display,
            "XDG_RUNTIME_DIR": runtime,
            "VELMORA_BASE_URL": self.base_url,
        }
        self.stderr_path = os.path.join(self.args.artefacts, "installed-program.stderr")
        log(f"starting {shlex.join(argv)} with VELMORA_BASE_URL={self.base_url}")
        with open(self.stderr_path, "wb") as err:
            self.program = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=err,
                                            stderr=err, env=env, cwd=home,
                                            start_new_session=True)
        self.started = time.monotonic()

    def wait_window(self):
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self.program.poll() is not None:
                raise CheckFailed(f"velmora-helper exited with {self.program.returncode} "
                                  f"before showing a window; see {self.stderr_path}")
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid)],
                stdin=subprocess.DEVNULL, capture_output=True, timeout=COMMAND_TIMEOUT)
            ids = found.stdout.decode().split() if found.returncode == 0 else []
            if ids:
                return ids
            if time.monotonic() >= deadline:
                raise CheckFailed(f"no window of velmora-helper (pid {self.program.pid}) "
                                  f"shown within {START_TIMEOUT:.0f} s")
            time.sleep(0.1)

    def check_window(self):
        ids = self.wait_window()
        took = time.monotonic() - self.started
        if len(ids) != 1:
            raise CheckFailed(f"expected one shown window, found {ids}")
        window = ids[0]
        title = output(["xdotool", "getwindowname", window]).rstrip("\n")
        info = output(["xwininfo", "-id", window])
        geometry = dict(line.strip().split(":", 1) for line in info.splitlines()
                        if line.strip().startswith(("Width:", "Height:", "Map State:")))
        size = (int(geometry["Width"]), int(geometry["Height"]))
        wm_class = output(["xprop", "-id", window, "WM_CLASS"]).strip()
        summary = (f"window {window} (0x{int(window):x}) of pid {self.program.pid}, "
                   f"shown after {took:.1f} s: {size[0]}x{size[1]}, "
                   f"{geometry['Map State'].strip()}, title {title!r}, {wm_class}")
        log(summary)
        with open(os.path.join(self.args.artefacts, "window.txt"), "w",
                  encoding="utf-8") as f:
            f.write(summary + "\n")
        ok(f"a window of that process is shown ({window})")

        if size != (900, 600):
            raise CheckFailed(f"the window is {size[0]}x{size[1]}, not 900x600")
        ok("the window is 900x600")
        if title != self.product["name"]:
            raise CheckFailed(f"window title {title!r}, expected the demo product's name "
                              f"{self.product['name']!r}")
        ok("its title is the demo product's name, read from the demo service")
        # The desktop entry's StartupWMClass must name the window's class for
        # launchers to match the two.
        wm_class_wanted = desktop_entry(self.args.desktop_entry).get("StartupWMClass")
        if wm_class_wanted and f'"{wm_class_wanted}"' not in wm_class:
            raise CheckFailed(f"StartupWMClass={wm_class_wanted} is not in the window's "
                              f"{wm_class}")
        ok(f"the window's WM_CLASS matches StartupWMClass={wm_class_wanted}")
        with QuietHandler.lock:
            asked = list(QuietHandler.requests)
        for document in ("/velmora/public/product.json", "/velmora/public/version_list.json"):
            if not any(f"GET {document}" in line for line in asked):
                raise CheckFailed(f"the demo service was never asked for {document}: {asked}")
        ok("the program fetched the product description and version list from the demo")
        self.screenshot("installed-program.png")
        return window

    def close(self, window):
        send_wm_delete_window(int(window))
        try:
            status = self.program.wait(EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"velmora-helper still runs {EXIT_TIMEOUT:.0f} s after "
                              "WM_DELETE_WINDOW")
        if status != 0:
            raise CheckFailed(f"velmora-helper exited with {status} after WM_DELETE_WINDOW")
        ok("closing the window ends the program with status 0")

    def screenshot(self, name):
        if not self.display or not shutil.which("import"):
            return
        path = os.path.join(self.args.artefacts, name)
        result = subprocess.run(["import", "-display", self.display, "-window", "root", path],
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=COMMAND_TIMEOUT)
        if result.returncode == 0:
            log(f"screenshot: {path}")

    def cleanup(self):
        for proc in (self.program, self.xvfb):
            if proc is None or proc.poll() is not None:
                continue
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    proc.wait(3)
                    break
                except subprocess.TimeoutExpired:
                    continue
        if self.server:
            self.server.shutdown()
            self.server.server_close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--desktop-entry", required=True)
    parser.add_argument("--expect-binary", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, on_signal)

    session = Session(args)
    status = 0
    try:
        session.start_x_server()
        session.start_service()
        session.start_program()
        session.close(session.check_window())
    except (Exception, KeyboardInterrupt) as error:
        status = 1
        log(f"FAILED: {error}")
        try:
            session.screenshot("failure-screenshot.png")
        except Exception as shot_error:
            log(f"no screenshot: {shot_error}")
    finally:
        session.cleanup()
    return status


if __name__ == "__main__":
    sys.exit(main())
