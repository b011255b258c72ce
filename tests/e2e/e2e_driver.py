#!/usr/bin/python3
"""Drives the real velmora-helper under a private X server, the way a user would.

Started by run-e2e.sh. Brings up Xvfb, a session bus with the accessibility
bus, and the demo service on a free loopback port; finds widgets through
AT-SPI and presses them with real pointer events from xdotool; reads the X
clipboard and records every link the program hands to xdg-open.
"""

import argparse
import ctypes
import functools
import http.server
import json
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

STEP_TIMEOUT = 10.0      # any one wait for the program
START_TIMEOUT = 20.0     # the program's window and accessibility registration
COMMAND_TIMEOUT = 5.0    # any one helper command (xdotool, xclip, ...)
STOP_TIMEOUT = 3.0       # grace before SIGKILL when stopping a process

COPY_DOWNLOAD_LABEL = "点击我复制“下载”链接"
NEXT_BUTTON = "下一步"
DOWNLOAD_BUTTON = "开始下载"
SERVICE_BUTTON = "  联系客服"
ERROR_TITLE = "错误"
ERROR_TEXT = "请求服务器失败"
STARTUP_FAILURE_LINE = "加载产品信息失败"


class CheckFailed(Exception):
    pass


class Terminated(BaseException):
    pass


TERMINATING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def on_signal(signum, _frame):
    # One is enough: the evidence and the cleanup that follow are bounded in
    # time, and timeout(1) may pass the same signal on a second time.
    for sig in TERMINATING_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    raise Terminated(f"signal {signum}")


def log(message):
    print(message, flush=True)


def wait_for(what, probe, timeout=STEP_TIMEOUT, interval=0.1):
    """Polls probe() until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise CheckFailed(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def settle(probe, accept, timeout=STEP_TIMEOUT, interval=0.1):
    """Polls probe() until accept() takes its value or the time is up, and
    returns the last value: the caller checks it and reports what it was."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if accept(value) or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def run(argv, timeout=COMMAND_TIMEOUT, check=True):
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=timeout)
    if check and result.returncode != 0:
        raise CheckFailed(f"{shlex.join(argv)} failed ({result.returncode}): "
                          f"{result.stderr.decode(errors='replace').strip()}")
    return result


def output(argv, timeout=COMMAND_TIMEOUT):
    return run(argv, timeout).stdout.decode("utf-8", errors="replace")


class Processes:
    """Every process the run starts; the ids not yet reaped stay listed in a
    file so that run-e2e.sh can end them should this driver be killed."""

    def __init__(self, pid_file):
        self.pid_file = pid_file
        self.live = []  # (name, Popen, own process group)
        self._write()

    def _write(self):
        with open(self.pid_file, "w") as f:
            for _, proc, group in self.live:
                f.write(f"{-proc.pid if group else proc.pid}\n")

    def start(self, name, argv, group=False, **kwargs):
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                start_new_session=group, **kwargs)
        self.live.append((name, proc, group))
        self._write()
        return proc

    def stop(self, proc):
        for entry in list(self.live):
            if entry[1] is proc:
                self._stop(*entry)
                self.live.remove(entry)
        self._write()

    def stop_all(self):
        while self.live:
            self._stop(*self.live.pop())
            self._write()

    @staticmethod
    def _stop(name, proc, group):
        # A process group also holds whatever the process started, such as
        # the services the session bus activated.
        def send(sig):
            try:
                if group:
                    os.killpg(proc.pid, sig)
                elif proc.poll() is None:
                    proc.send_signal(sig)
            except ProcessLookupError:
                pass

        send(signal.SIGTERM)
        try:
            proc.wait(STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            log(f"note: {name} ignored SIGTERM, killing it")
        send(signal.SIGKILL)
        try:
            proc.wait(STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            log(f"warning: {name} (pid {proc.pid}) did not end")


def read_line(stream_fd, what, timeout=STEP_TIMEOUT):
    """Reads one line from a pipe without ever blocking past the timeout."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise CheckFailed(f"timed out waiting for {what}")
        ready, _, _ = select.select([stream_fd], [], [], remaining)
        if ready:
            chunk = os.read(stream_fd, 1)
            if not chunk:
                raise CheckFailed(f"{what}: the pipe closed early")
            data += chunk
    return data.decode().strip()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    log_file = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):
        with self.log_lock:
            self.log_file.write("%s %s\n" % (self.log_date_time_string(), fmt % args))
            self.log_file.flush()


def send_wm_delete_window(window):
    """Asks a top-level window to close, as a window manager's close button
    would: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.restype = ctypes.c_int
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_long, ctypes.POINTER(Event)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        raise CheckFailed("cannot open the X display to close the window")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.send_event = 1
        event.xclient.display = display
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.l[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.l[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise CheckFailed("XSendEvent refused the WM_DELETE_WINDOW message")
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


class Accessibility:
    """The program's widgets as AT-SPI reports them."""

    def __init__(self):
        # Imported only once the environment names our own buses.
        import pyatspi
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        self.pyatspi = pyatspi
        self.Atspi = Atspi
        # Bound every call into the accessibility bus (milliseconds).
        Atspi.set_timeout(2000, 5000)

    def application(self, pid):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in self.children(desktop):
            try:
                if app.get_process_id() == pid:
                    # Nothing here listens to change events, so read the tree
                    # afresh on every call instead of from a cache.
                    app.set_cache_mask(self.Atspi.Cache.NONE)
                    return app
            except Exception:
                continue
        return None

    @staticmethod
    def children(node):
        try:
            count = node.childCount
        except Exception:
            return []
        found = []
        for index in range(count):
            try:
                child = node.getChildAtIndex(index)
            except Exception:
                continue
            if child is not None:
                found.append(child)
        return found

    def walk(self, node):
        yield node
        for child in self.children(node):
            yield from self.walk(child)

    def find(self, root, role, name=None):
        matches = []
        for node in self.walk(root):
            try:
                if node.getRole() == role and (name is None or node.name == name):
                    matches.append(node)
            except Exception:
                continue
        return matches

    def extents(self, node):
        try:
            box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        except Exception:
            return None
        if box.width <= 0 or box.height <= 0:
            return None
        return (box.x, box.y, box.width, box.height)

    def showing(self, node):
        try:
            return node.getState().contains(self.pyatspi.STATE_SHOWING)
        except Exception:
            return False

    def dump(self, node, deadline, depth=0):
        if time.monotonic() > deadline:
            return ["  " * depth + "<out of time>"]
        try:
            lines = ["  " * depth + f"{node.getRoleName()} {node.name!r} {self.extents(node)}"]
        except Exception as error:
            return ["  " * depth + f"<unreadable: {error}>"]
        for child in self.children(node):
            lines.extend(self.dump(child, deadline, depth + 1))
        return lines


class Run:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.artefacts = args.artefacts
        self.processes = Processes(os.path.join(self.work, "pids"))
        self.passed = 0
        self.display = None
        self.server = None
        self.atspi = None
        self.app = None
        self.app_pid = None

    # ---- checks -------------------------------------------------------

    def check(self, description, ok, detail=""):
        if not ok:
            raise CheckFailed(f"{description}: {detail}" if detail else description)
        self.passed += 1
        log(f"  ok {self.passed:2d}  {description}")

    # ---- environment --------------------------------------------------

    def start_x_server(self):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.artefacts, "xvfb.log"), "wb") as xlog:
            # Own process groups keep the X server and the program alive when
            # a signal meant for this driver reaches its whole group, so that
            # the failure screenshot can still be taken.
            self.processes.start(
                "Xvfb",
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                 "-nolisten", "tcp", "-noreset"],
                group=True, pass_fds=(write_end,), stdout=xlog, stderr=xlog)
        os.close(write_end)
        try:
            number = read_line(read_end, "Xvfb to report its display number")
        finally:
            os.close(read_end)
        self.display = f":{number}"
        os.environ["DISPLAY"] = self.display

    def start_buses(self):
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        # The accessibility bus puts its socket under XDG_RUNTIME_DIR; a private
        # one keeps parallel runs apart.
        os.environ["XDG_RUNTIME_DIR"] = runtime
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        with open(os.path.join(self.artefacts, "dbus.log"), "wb") as bus_log:
            bus = self.processes.start(
                "session bus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                group=True, stdout=subprocess.PIPE, stderr=bus_log)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = read_line(
            bus.stdout.fileno(), "the session bus address")

        def accessibility_bus():
            result = run(["dbus-send", "--session", "--print-reply=literal",
                          "--reply-timeout=3000", "--dest=org.a11y.Bus", "/org/a11y/bus",
                          "org.a11y.Bus.GetAddress"], check=False)
            return result.returncode == 0 and result.stdout.decode().strip()

        address = wait_for("the accessibility bus address (org.a11y.Bus)", accessibility_bus)

        # Qt looks for the accessibility bus on the root window first.
        run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address])
        wait_for("the AT_SPI_BUS root window property",
                 lambda: address in output(["xprop", "-root", "AT_SPI_BUS"]))
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        self.atspi = Accessibility()

    def start_service(self):
        site = os.path.join(self.work, "site")
        shutil.copytree(self.args.demo, site)
        # A service that has the version list but no product description.
        broken = os.path.join(site, "velmora-no-product", "public")
        os.makedirs(broken)
        shutil.copy(os.path.join(site, "velmora", "public", "version_list.json"), broken)

        self.service_log = open(os.path.join(self.artefacts, "demo-service.log"), "w")
        handler = type("Handler", (QuietHandler,), {"log_file": self.service_log})
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(handler, directory=site))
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
        with open(os.path.join(public, "version_list.json"), encoding="utf-8") as f:
            self.versions = json.load(f)
        if len(self.versions) < 2:
            raise CheckFailed("the demo version list needs at least two versions")

        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()
        self.base_url = f"http://127.0.0.1:{port}/velmora"
        self.broken_url = f"http://127.0.0.1:{port}/velmora-no-product"
        log(f"demo service on 127.0.0.1:{port}, X display {self.display}")

    def install_link_recorder(self):
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        self.links_file = os.path.join(self.artefacts, "opened-links.txt")
        open(self.links_file, "w").close()
        recorder = os.path.join(bin_dir, "xdg-open")
        with open(recorder, "w") as f:
            f.write("#!/bin/sh\n# Records the link instead of opening a browser.\n"
                    f"printf '%s\\n' \"$1\" >> {shlex.quote(self.links_file)}\n")
        os.chmod(recorder, 0o755)
        self.bin_dir = bin_dir

    # ---- the program --------------------------------------------------

    def start_program(self, base_url, label):
        env = {
            "PATH": self.bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", self.work),
            "LC_ALL": "C.UTF-8",
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "XDG_RUNTIME_DIR": os.environ["XDG_RUNTIME_DIR"],
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "VELMORA_BASE_URL": base_url,
        }
        self.stderr_path = os.path.join(self.artefacts, f"velmora-helper-{label}.stderr")
        with open(os.path.join(self.artefacts, f"velmora-helper-{label}.stdout"), "wb") as out, \
                open(self.stderr_path, "wb") as err:
            self.program = self.processes.start(
                "velmora-helper", [self.args.binary], group=True, env=env, stdout=out,
                stderr=err)
        self.app_pid = self.program.pid
        self.app = None

    def alive(self, what):
        if self.program.poll() is not None:
            raise CheckFailed(f"velmora-helper exited with {self.program.returncode} "
                              f"while waiting for {what}")

    def application(self):
        def probe():
            self.alive("its accessibility registration")
            return self.atspi.application(self.app_pid)
        self.app = wait_for("velmora-helper on the accessibility bus", probe, START_TIMEOUT)
        return self.app

    def wait_widget(self, what, role, name=None, within=None):
        """A showing widget with real screen extents."""
        def probe():
            self.alive(what)
            for node in self.atspi.find(within or self.app, role, name):
                if self.atspi.showing(node) and self.atspi.extents(node):
                    return node
            return None
        return wait_for(what, probe)

    def click(self, node, what):
        box = self.atspi.extents(node)
        if not box:
            raise CheckFailed(f"{what} has no screen extents")
        x, y, width, height = box
        run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2)])
        run(["xdotool", "click", "1"])

    def wait_exit(self, what):
        try:
            return self.program.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"velmora-helper still runs {STEP_TIMEOUT:.0f} s after {what}")
        finally:
            if self.program.poll() is not None:
                self.processes.stop(self.program)

    def recorded_links(self):
        with open(self.links_file, encoding="utf-8") as f:
            return f.read().splitlines()

    def clipboard(self):
        result = run(["xclip", "-o", "-selection", "clipboard"], check=False)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None

    # ---- the roads ----------------------------------------------------

    def main_road(self):
        log("main road: choose a version, copy and open its link, call customer service")
        p = self.atspi.pyatspi
        chosen = self.versions[1]
        self.start_program(self.base_url, "road")

        def main_window():
            self.alive("its window")
            found = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app_pid)],
                        check=False)
            ids = found.stdout.decode().split() if found.returncode == 0 else []
            return ids[0] if ids else None

        window = wait_for("the program's window", main_window, START_TIMEOUT)
        title = output(["xdotool", "getwindowname", window]).rstrip("\n")
        self.check("window title is the product name", title == self.product["name"],
                   f"got {title!r}, expected {self.product['name']!r}")
        info = output(["xwininfo", "-id", window])
        size = tuple(int(line.split(":")[1]) for line in info.splitlines()
                     if line.strip().startswith(("Width:", "Height:")))
        self.check("window is 900x600", size == (900, 600), f"got {size}")

        self.application()
        combo = self.wait_widget("the version combo box", p.ROLE_COMBO_BOX)
        names = [version["name"] for version in self.versions]

        def listed():
            self.alive("the version list")
            return [item.name for item in self.atspi.find(combo, p.ROLE_LIST_ITEM)]

        shown = settle(listed, lambda items: items == names)
        self.check("combo box lists the service's versions in order", shown == names,
                   f"got {shown}")

        face = self.wait_widget("the combo box text", p.ROLE_TEXT, within=combo)
        self.click(face, "the combo box text")

        def open_item():
            self.alive("the open version list")
            popup = self.atspi.find(combo, p.ROLE_LIST)
            if not popup:
                return None
            outer = self.atspi.extents(popup[0])
            for item in self.atspi.find(popup[0], p.ROLE_LIST_ITEM, chosen["name"]):
                box = self.atspi.extents(item)
                if outer and box and outer[0] <= box[0] and outer[1] <= box[1] \
                        and box[0] + box[2] <= outer[0] + outer[2] \
                        and box[1] + box[3] <= outer[1] + outer[3]:
                    return item
            return None

        item = wait_for(f"{chosen['name']!r} in the open version list", open_item)
        self.click(item, chosen["name"])
        current = settle(lambda: combo.name, lambda name: name == chosen["name"], 5)
        self.check("combo box shows the second version", current == chosen["name"],
                   f"shows {current!r}")

        self.click(self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON),
                   NEXT_BUTTON)
        download = self.wait_widget("the 开始下载 button", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON)
        self.check("download page names the chosen version",
                   bool(self.atspi.find(self.app, p.ROLE_LABEL, chosen["name"])))

        self.click(self.wait_widget("the copy-download line", p.ROLE_LABEL, COPY_DOWNLOAD_LABEL),
                   COPY_DOWNLOAD_LABEL)
        copied = settle(self.clipboard, lambda text: text == chosen["url"], 5)
        self.check("clipboard holds the chosen version's link", copied == chosen["url"],
                   f"got {copied!r}, expected {chosen['url']!r}")

        self.click(download, DOWNLOAD_BUTTON)
        opened = settle(self.recorded_links, lambda links: len(links) >= 1, 5)
        self.check("开始下载 opens the chosen version's link", opened == [chosen["url"]],
                   f"opened {opened}")

        self.click(self.wait_widget("the 联系客服 button", p.ROLE_PUSH_BUTTON, SERVICE_BUTTON),
                   SERVICE_BUTTON)
        opened = settle(self.recorded_links, lambda links: len(links) >= 2, 5)
        self.check("联系客服 opens the customer-service link",
                   opened == [chosen["url"], self.product["customServiceUrl"]],
                   f"opened {opened}")

        send_wm_delete_window(int(window))
        status = self.wait_exit("WM_DELETE_WINDOW")
        self.check("closing the window ends the program with status 0", status == 0,
                   f"status {status}")

    def failure_road(self):
        log("failure road: the service has no product description")
        p = self.atspi.pyatspi
        self.start_program(self.broken_url, "error")
        self.application()

        def alert():
            self.alive("the error box")
            for role in (p.ROLE_ALERT, p.ROLE_DIALOG):
                for node in self.atspi.find(self.app, role, ERROR_TITLE):
                    if self.atspi.extents(node):
                        return node
            return None

        box = wait_for(f"the {ERROR_TITLE} box", alert)
        texts = [label.name for label in self.atspi.find(box, p.ROLE_LABEL)]
        self.check(f"the {ERROR_TITLE} box says {ERROR_TEXT}", ERROR_TEXT in texts,
                   f"labels {texts}")
        buttons = self.atspi.find(box, p.ROLE_PUSH_BUTTON)
        if len(buttons) != 1:
            raise CheckFailed(f"expected one button in the error box, found "
                              f"{[button.name for button in buttons]}")
        self.click(buttons[0], "the error box's button")
        status = self.wait_exit("closing the error box")
        self.check("the program then exits with status 255", status == 255, f"status {status}")

        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        self.check('stderr has a line starting with Error:  "',
                   any(line.startswith('Error:  "') for line in lines), f"stderr {lines}")
        self.check(f"stderr has the line {STARTUP_FAILURE_LINE}",
                   STARTUP_FAILURE_LINE in lines, f"stderr {lines}")

    # ---- failure evidence and cleanup -----------------------------------

    def leave_evidence(self):
        if not self.display:
            return
        shot = os.path.join(self.artefacts, "failure-screenshot.png")
        try:
            run(["import", "-display", self.display, "-window", "root", shot])
            log(f"screenshot: {shot}")
        except Exception as error:
            log(f"no screenshot: {error}")
        if self.atspi and self.app is not None:
            tree = os.path.join(self.artefacts, "accessibility-tree.txt")
            try:
                with open(tree, "w", encoding="utf-8") as f:
                    f.write("\n".join(self.atspi.dump(self.app, time.monotonic() + 5)) + "\n")
                log(f"accessibility tree: {tree}")
            except Exception as error:
                log(f"no accessibility tree: {error}")

    def cleanup(self):
        self.processes.stop_all()
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.service_log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    for sig in TERMINATING_SIGNALS:
        signal.signal(sig, on_signal)

    started = time.monotonic()
    session = Run(args)
    failed = 0
    try:
        session.start_x_server()
        session.start_buses()
        session.start_service()
        session.install_link_recorder()
        session.main_road()
        session.failure_road()
    except (Exception, Terminated) as error:
        failed = 1
        log(f"FAILED: {error}")
        try:
            session.leave_evidence()
        except (Exception, Terminated) as evidence_error:
            log(f"evidence incomplete: {evidence_error}")
        log(f"artefacts (program stderr, logs): {args.artefacts}")
    finally:
        for sig in TERMINATING_SIGNALS:
            signal.signal(sig, signal.SIG_IGN)
        session.cleanup()
    log(f"took {time.monotonic() - started:.1f} s")
    log(f"e2e: {session.passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
