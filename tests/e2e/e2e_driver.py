#!/usr/bin/python3
"""Drives the real velmora-helper under a private X server, the way a user would.

Started by run-e2e.sh. Brings up Xvfb, a session bus with the accessibility
bus, and the demo service on a free loopback port; finds widgets through
AT-SPI and presses them with real pointer and key events from xdotool or with
their accessible actions; reads the X clipboard and records every link the
program hands to xdg-open. Each road is one run of the program.
"""

import argparse
import ctypes
import functools
import html
import http.server
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib

STEP_TIMEOUT = 10.0      # any one wait for the program
START_TIMEOUT = 20.0     # the program's window and accessibility registration
COMMAND_TIMEOUT = 5.0    # any one helper command (xdotool, xclip, ...)
STOP_TIMEOUT = 3.0       # grace before SIGKILL when stopping a process

VERSION_COMBO = "选择版本"
NEXT_BUTTON = "下一步"
BACK_BUTTON = "返回"
DOWNLOAD_BUTTON = "开始下载"
COPY_SERVICE_LINE = "点击我复制“联系客服”链接"
COPY_DOWNLOAD_LINE = "点击我复制“下载”链接"
SERVICE_BUTTON = "联系客服"
BACKUP_SERVICE_BUTTON = "备用客服"
VERSION_PAGE_BUTTONS = (NEXT_BUTTON, SERVICE_BUTTON, BACKUP_SERVICE_BUTTON)
DOWNLOAD_PAGE_BUTTONS = (BACK_BUTTON, DOWNLOAD_BUTTON, COPY_SERVICE_LINE, COPY_DOWNLOAD_LINE,
                         SERVICE_BUTTON, BACKUP_SERVICE_BUTTON)
COPIED_SERVICE_TOAST = ("已将客服链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！"
                        "【不是搜索栏哦】")
NOT_OPENED_TOAST = "无法打开浏览器，已将链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！"
CONNECTING_TITLE = "正在连接服务器…"
ERROR_TITLE = "错误"
ERROR_TEXT = "请求服务器失败"
OK_BUTTON = "确定"
RETRY_BUTTON = "重试"
STARTUP_FAILURE_LINE = "加载产品信息失败"
VERSION_LIST_FAILED_TOAST = "获取版本列表失败"
RELOAD_BUTTON = "重新获取版本列表"
CHOOSE_VERSION_TOAST = "请选择版本"

# Download links that read otherwise than they lead: a host with a Cyrillic
# "е" and a path with a space, which the browser and the clipboard must both
# get in the one encoded form, and a file name a right-to-left override
# turns round ("setup\u202eexe.txt" shows as "setuptxt.exe"), which neither
# may get.
LOOKALIKE_LINK = "https://v\u0435lmora.example/安装 包.exe"
LOOKALIKE_LINK_ENCODED = "https://xn--vlmora-3of.example/%E5%AE%89%E8%A3%85%20%E5%8C%85.exe"
OVERRIDE_LINK = "https://velmora.example/setup\u202eexe.txt"
NOTHING_TO_COPY_TOAST = "暂无可复制的链接"
NOTHING_TO_OPEN_TOAST = "暂无可用的链接"

# The attacker's download link: the .invalid domain never resolves, and the
# recording xdg-open never opens anything anyway.
EVIL_LINK = "http://velmora-download.evil.invalid/velmora-3.2-setup.exe"
PROXY_START_TIMEOUT = 20.0  # mitmdump's start, up to its listening port

# Hostile pictures: how much later than an ordinary start the window may map,
# and how much more memory the program may have taken by then. Decoding
# either picture would take hundreds of megabytes.
HOSTILE_EXTRA_SECONDS = 5.0
HOSTILE_EXTRA_MIB = 48
PICTURE_REFUSED = "图片未解码："

# The stalled service: the program's time limit, and the longest wait for the
# error box from launch that still passes.
STALL_LIMIT_SECONDS = 2
STALL_BOX_DEADLINE = 6.0

# Once the user gives up, the process is gone within this (seconds), whatever
# it was waiting for; past its own deadline it says so in its log.
GONE_WITHIN = 1.0
DEADLINE_LINE_END = "不再等待仍在运行的工作"
CANCELLED_LINE = 'Error:  "用户取消了连接"'
# A host name whose lookup the preloaded slowdown library holds up.
SLOW_HOST = "slow-lookup.velmora.test"
# What window systems take as a window's icon, at most, a side.
ICON_MAX_SIDE = 256


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))


def png_of_zeros(width, height):
    """A grey PNG of width x height whose every row is there, all zero."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_RLE)
    row = bytes(1 + width)
    data = b"".join(deflate.compress(row * 64) for _ in range(height // 64))
    data += deflate.compress(row * (height % 64)) + deflate.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data)
            + png_chunk(b"IEND", b""))


def icon_holding(png):
    """An icon file of one entry that claims 16 x 16 and holds png."""
    return (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32,
                                                         len(png), 6 + 16) + png)


def gif_of_screen(width, height):
    """A GIF of a width x height logical screen and one 1 x 1 frame: nine-bit
    codes clear, colour 0, end."""
    palette = b"".join(bytes((i, i, i)) for i in range(256))
    codes = 256 | 0 << 9 | 257 << 18
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xf7, 0, 0) + palette
            + b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x08"
            + b"\x04" + codes.to_bytes(4, "little") + b"\x00;")


class CheckFailed(Exception):
    pass


class Terminated(BaseException):
    pass


# Screens the window must fit: (size, the free area above a 40-pixel panel,
# Xft.dpi, the window in device pixels). An X server tells no frame before a
# window manager frames the window, and there is none here: where 900 × 600 at
# the screen's scale is larger than the free area, the window is drawn at the
# largest scale that fits in steps of 3 × 2 pixels (1366 / 3, 728 / 2 → 364,
# so 1092 × 728; 1040 / 2 → 520, so 1560 × 1040), never below 1: on a netbook's
# 1024 × 600 it is 900 × 600 at the free area's top-left corner.
SCREENS = (
    ("1024x600", (0, 0, 1024, 560), 120, (900, 600)),
    ("1366x768", (0, 0, 1366, 728), 120, (1092, 728)),
    ("1366x768", (0, 0, 1366, 728), 144, (1092, 728)),
    ("1920x1080", (0, 0, 1920, 1040), 96, (900, 600)),
    ("1920x1080", (0, 0, 1920, 1040), 120, (1125, 750)),
    ("1920x1080", (0, 0, 1920, 1040), 144, (1350, 900)),
    ("1920x1080", (0, 0, 1920, 1040), 192, (1560, 1040)),
)

TERMINATING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
received_signal = None


def on_signal(signum, _frame):
    # One is enough: the evidence and the cleanup that follow are bounded in
    # time, and timeout(1) may pass the same signal on a second time.
    global received_signal
    for sig in TERMINATING_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    received_signal = signum
    raise Terminated(f"signal {signum}")


def stop_if_signalled():
    """A signal that arrived while the accessibility library was calling back
    into Python raised its exception there, where the library swallowed it:
    every wait asks again."""
    if received_signal is not None:
        raise Terminated(f"signal {received_signal}")


def log(message):
    print(message, flush=True)


def wait_for(what, probe, timeout=STEP_TIMEOUT, interval=0.1):
    """Polls probe() until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        stop_if_signalled()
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
        stop_if_signalled()
        value = probe()
        if accept(value) or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def run(argv, timeout=COMMAND_TIMEOUT, check=True):
    stop_if_signalled()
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
    """Serves the site's folder, as a vendor's service that serves several
    products by ?id=: another product's documents come from public-<id>
    beside public, where that folder exists."""
    log_file = None
    log_lock = threading.Lock()

    def translate_path(self, path):
        local = super().translate_path(path)
        product = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("id", [""])[0]
        folder, name = os.path.split(local)
        if product and os.path.basename(folder) == "public":
            other = os.path.join(os.path.dirname(folder), f"public-{product}")
            if os.path.isdir(other):
                return os.path.join(other, name)
        return local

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


def png(width, height, raw):
    """An RGB PNG of raw, its rows each led by filter byte 0."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def striped_png(size):
    """A size x size PNG: the left half upright black and white stripes one
    pixel wide, the right half green. Scaled down smoothly the stripes turn
    grey."""
    half = size // 2
    row = b"\0" + (b"\0\0\0\xff\xff\xff" * (half // 2)) + b"\0\xc8\0" * (size - half)
    return png(size, size, row * size)


def icon_png(width, height, pixels):
    """A PNG of one _NET_WM_ICON entry (ARGB, alpha dropped)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for pixel in pixels[y * width:(y + 1) * width]:
            raw += bytes(((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff))
    return png(width, height, bytes(raw))


def window_icons(window):
    """The window's _NET_WM_ICON as [(width, height, [ARGB pixels])]."""
    text = output(["xprop", "-len", "67108864", "-id", str(window), "-notype", "-f",
                   "_NET_WM_ICON", "32c", "=$0+\n", "_NET_WM_ICON"])
    values = [int(value) for value in text.partition("=")[2].replace(",", " ").split()
              if value.isdigit()]
    icons = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons.append((width, height, values[2:2 + width * height]))
        values = values[2 + width * height:]
    return icons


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
                    # Read the tree afresh on every call instead of from a
                    # cache that only change events would keep true.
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

    def visible_walk(self, node):
        """The node and what is on screen beneath it: a hidden subtree, such
        as a closed popup list that still reports its items, is left out."""
        yield node
        for child in self.children(node):
            if self.showing(child) and self.extents(child):
                yield from self.visible_walk(child)

    def focused(self, node):
        try:
            return node.getState().contains(self.pyatspi.STATE_FOCUSED)
        except Exception:
            return False

    def text(self, node):
        """The text a node holds through the AT-SPI Text interface."""
        try:
            return node.queryText().getText(0, -1)
        except Exception:
            return None

    def actions(self, node):
        try:
            action = node.queryAction()
            return [action.getName(index) for index in range(action.nActions)]
        except Exception:
            return []

    def do_action(self, node, name):
        action = node.queryAction()
        for index in range(action.nActions):
            if action.getName(index) == name:
                return action.doAction(index)
        raise CheckFailed(f"{node.name!r} has no {name!r} action")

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


class EventLog:
    """AT-SPI events as a screen reader receives them. They are delivered in
    GLib's main loop, which pump() runs for a moment."""

    def __init__(self, atspi, kinds):
        from gi.repository import GLib
        self.atspi = atspi
        self.kinds = kinds
        self.context = GLib.MainContext.default()
        self.events = []  # (monotonic time, type, detail1, source)
        atspi.pyatspi.Registry.registerEventListener(self._record, *kinds)

    def _record(self, event):
        self.events.append((time.monotonic(), event.type, event.detail1, event.source))

    def pump(self, seconds=0.05):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not self.context.iteration(False):
                time.sleep(0.02)

    def close(self):
        try:
            self.atspi.pyatspi.Registry.deregisterEventListener(self._record, *self.kinds)
        except Exception as error:
            log(f"note: the event listener did not deregister: {error}")


class StalledService:
    """A TCP service on a free loopback port that takes every connection,
    reads what the client sends and never answers."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.received = []  # the bytes read, one entry per connection
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            connection.settimeout(0.2)
            with self.lock:
                self.connections.append(connection)
                self.received.append(b"")
                index = len(self.received) - 1
            threading.Thread(target=self._read, args=(connection, index), daemon=True).start()

    def _read(self, connection, index):
        while not self.stopping.is_set():
            try:
                data = connection.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received[index] += data

    def request_lines(self):
        with self.lock:
            return [data.split(b"\r\n", 1)[0].decode("latin-1") for data in self.received]

    def close(self):
        self.stopping.set()
        self.listener.close()
        with self.lock:
            for connection in self.connections:
                connection.close()


class AttackerProxy:
    """mitmdump in reverse-proxy mode in front of the demo service, on a free
    port of 127.0.0.1, with the rewrite_link addon: an attacker on the way
    that swaps the first version's download link while attack() is on, and
    asks the service for another product's documents while
    ask_for_product() names one.

    Its configuration directory is a fresh one in the run's folder, and it
    reaches nothing but the demo service on loopback. Its output (the flows
    and the addon's line for each response) goes to the artefacts."""

    ADDON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rewrite_link.py")
    LISTENING = re.compile(r"listening at (?:http://)?127\.0\.0\.1:(\d+)")
    ADDON_LINE = re.compile(r"^rewrite_link: (\S+): (\d+), (.*)$")

    def __init__(self, processes, work, artefacts, service_port):
        self.processes = processes
        home = os.path.join(work, "mitmproxy")
        os.mkdir(home)
        self.switch = os.path.join(home, "evil-link")
        self.product_switch = os.path.join(home, "other-product")
        self.attack(False)
        self.ask_for_product(None)
        self.log_path = os.path.join(artefacts, "mitmdump.log")
        argv = ["mitmdump", "--mode", f"reverse:http://127.0.0.1:{service_port}/",
                "--listen-host", "127.0.0.1", "--listen-port", "0",
                "--set", f"confdir={home}",
                # The listening line and the addon's lines are at level info.
                "--set", "termlog_verbosity=info",
                # No built-in web app for installing its certificate.
                "--set", "onboarding=false",
                "-s", self.ADDON, "--set", f"evil_link_file={self.switch}",
                "--set", f"other_product_file={self.product_switch}"]
        # No proxy settings from outside: it talks only to the demo service.
        # Its output reaches the log as it is written, not when it ends.
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "LC_ALL": "C.UTF-8",
               "PYTHONUNBUFFERED": "1"}
        log(f"starting {shlex.join(argv)}")
        with open(self.log_path, "wb") as out:
            self.proc = processes.start("mitmdump", argv, group=True, env=env, stdout=out,
                                        stderr=subprocess.STDOUT)
        self.port = None

    def attack(self, on):
        with open(self.switch, "w", encoding="utf-8") as f:
            f.write(EVIL_LINK + "\n" if on else "")

    def ask_for_product(self, product):
        """Rewrites every request's ?id= into product's; None: passes them."""
        with open(self.product_switch, "w", encoding="utf-8") as f:
            f.write(f"{product}\n" if product else "")

    def rewritten_queries(self):
        """The requests whose query the addon rewrote, as it logged them."""
        return [line.split(": ", 2)[2] for line in self.log_lines()
                if line.startswith("rewrite_link: query: ")]

    def log_lines(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def failure(self, what):
        tail = "\n".join("        | " + line for line in self.log_lines()[-15:])
        return CheckFailed(f"{what}; the end of {self.log_path}:\n{tail}")

    def ready(self):
        """Waits for its listening port and returns it."""
        if self.port:
            return self.port
        deadline = time.monotonic() + PROXY_START_TIMEOUT
        while self.port is None:
            stop_if_signalled()
            if self.proc.poll() is not None:
                raise self.failure(f"mitmdump exited with {self.proc.returncode} at its start")
            found = [match for match in map(self.LISTENING.search, self.log_lines()) if match]
            if found:
                self.port = int(found[0].group(1))
            elif time.monotonic() >= deadline:
                raise self.failure(f"mitmdump did not listen within {PROXY_START_TIMEOUT:.0f} s")
            else:
                time.sleep(0.1)
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=COMMAND_TIMEOUT).close()
        except OSError as error:
            raise self.failure(f"mitmdump's port {self.port} takes no connection: {error}")
        return self.port

    def responses(self):
        """What the addon did to each response so far: (path without the
        query, status, what it did)."""
        found = []
        for line in self.log_lines():
            match = self.ADDON_LINE.match(line)
            if match:
                found.append((match.group(1).split("?")[0], int(match.group(2)), match.group(3)))
        return found

    def stop(self):
        self.processes.stop(self.proc)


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
        self.proxy = None

    # ---- checks -------------------------------------------------------

    def check(self, description, ok, detail=""):
        if not ok:
            raise CheckFailed(f"{description}: {detail}" if detail else description)
        self.passed += 1
        log(f"  ok {self.passed:2d}  {description}")

    # ---- environment --------------------------------------------------

    def product_id(self):
        """The product the program was built for, as its --help says."""
        text = output([self.args.binary, "--help"])
        found = re.search(r"本程序服务的产品：([A-Za-z0-9._~-]+)；", text)
        if not found:
            raise CheckFailed(f"--help does not name the product: {text!r}")
        return found.group(1)

    def start_x_server(self, size="1280x800"):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.artefacts, "xvfb.log"), "wb") as xlog:
            # Own process groups keep the X server and the program alive when
            # a signal meant for this driver reaches its whole group, so that
            # the failure screenshot can still be taken.
            # 96 DPI, as a desktop's X server reports it (Xvfb's own is 100,
            # which the program would scale to, unrounded: 938 × 625).
            xvfb = self.processes.start(
                "Xvfb",
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24",
                 "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                group=True, pass_fds=(write_end,), stdout=xlog, stderr=xlog)
        os.close(write_end)
        try:
            number = read_line(read_end, "Xvfb to report its display number")
        finally:
            os.close(read_end)
        self.display = f":{number}"
        os.environ["DISPLAY"] = self.display
        return xvfb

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
        # A service that has the version list but no product description, and
        # one that gets its description while the program waits for the user.
        for name in ("velmora-no-product", "velmora-late-product"):
            broken = os.path.join(site, name, "public")
            os.makedirs(broken)
            shutil.copy(os.path.join(site, "velmora", "public", "version_list.json"), broken)
        self.late_product_dir = os.path.join(site, "velmora-late-product", "public")
        self.site = site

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

        # The product as it is, with a version list of links that read
        # otherwise than they lead.
        tricky = os.path.join(site, "velmora-tricky-links", "public")
        os.makedirs(tricky)
        shutil.copy(os.path.join(public, "product.json"), tricky)
        self.tricky_versions = [dict(self.versions[0], name="形似的主机名", url=LOOKALIKE_LINK),
                                dict(self.versions[1], name="倒转的文件名", url=OVERRIDE_LINK)]
        with open(os.path.join(tricky, "version_list.json"), "w", encoding="utf-8") as f:
            json.dump(self.tricky_versions, f, ensure_ascii=False)

        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()
        self.base_url = f"http://127.0.0.1:{port}/velmora"
        self.tricky_url = f"http://127.0.0.1:{port}/velmora-tricky-links"
        self.broken_url = f"http://127.0.0.1:{port}/velmora-no-product"
        self.late_url = f"http://127.0.0.1:{port}/velmora-late-product"
        self.public_dir = public
        self.site = site
        self.service_port = port
        log(f"demo service on 127.0.0.1:{port}, X display {self.display}")

    def start_attacker_proxy(self):
        """Starts mitmdump early: it is up by the time its roads come."""
        self.proxy = AttackerProxy(self.processes, self.work, self.artefacts, self.service_port)

    def install_link_recorder(self):
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        recorder = os.path.join(bin_dir, "xdg-open")
        with open(recorder, "w") as f:
            # The program hands its environment on: each run names its own file.
            f.write("#!/bin/sh\n# Records the link instead of opening a browser.\n"
                    "printf '%s\\n' \"$1\" >> \"$VELMORA_E2E_LINKS\"\n")
        os.chmod(recorder, 0o755)
        self.bin_dir = bin_dir

    # ---- the program --------------------------------------------------

    def start_program(self, base_url, label, extra_env=None, path=None):
        """Starts the program; path replaces the PATH that puts the link
        recorder first."""
        self.links_file = os.path.join(self.artefacts, f"opened-links-{label}.txt")
        open(self.links_file, "w").close()
        env = {
            "PATH": path if path is not None
            else self.bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", self.work),
            "LC_ALL": "C.UTF-8",
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "XDG_RUNTIME_DIR": os.environ["XDG_RUNTIME_DIR"],
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "VELMORA_BASE_URL": base_url,
            "VELMORA_E2E_LINKS": self.links_file,
            # The record of accepted signatures: this run's, not the user's.
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
        }
        env.update(extra_env or {})
        self.stderr_path = os.path.join(self.artefacts, f"velmora-helper-{label}.stderr")
        with open(os.path.join(self.artefacts, f"velmora-helper-{label}.stdout"), "wb") as out, \
                open(self.stderr_path, "wb") as err:
            self.launched = time.monotonic()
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

    def visible_windows(self):
        """The program's mapped X windows as (id, name)."""
        found = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app_pid)],
                    check=False)
        windows = []
        for window in found.stdout.decode().split() if found.returncode == 0 else []:
            named = run(["xdotool", "getwindowname", window], check=False)
            if named.returncode == 0:
                windows.append((window, named.stdout.decode("utf-8", "replace").rstrip("\n")))
        return windows

    def main_window(self):
        """The program's main window once mapped, (id, title). On a busy
        machine the connecting window may come first, and may still be
        mapped for a moment."""
        def probe():
            self.alive("its window")
            windows = [window for window in self.visible_windows()
                       if window[1] != CONNECTING_TITLE]
            return windows[0] if windows else None
        return wait_for("the program's window", probe, START_TIMEOUT)

    def toast(self, text):
        """Waits for the top-level notice with that text and returns its role."""
        def probe():
            self.alive(f"the toast {text}")
            for top in self.atspi.children(self.app):
                try:
                    if top.name == text and self.atspi.showing(top) and self.atspi.extents(top):
                        return top.getRole()
                except Exception:
                    continue
            return None
        return wait_for(f"the toast {text}", probe)

    def wait_widget(self, what, role, name=None, within=None):
        """A showing widget with real screen extents."""
        def probe():
            self.alive(what)
            for node in self.atspi.find(within or self.app, role, name):
                if self.atspi.showing(node) and self.atspi.extents(node):
                    return node
            return None
        return wait_for(what, probe)

    def wait_gone(self, what, role, name):
        """Waits until no showing widget of that role and name is left."""
        def probe():
            self.alive(what)
            return not any(self.atspi.showing(node) and self.atspi.extents(node)
                           for node in self.atspi.find(self.app, role, name))
        wait_for(what, probe)

    def click(self, node, what):
        box = self.atspi.extents(node)
        if not box:
            raise CheckFailed(f"{what} has no screen extents")
        x, y, width, height = box
        run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2)])
        run(["xdotool", "click", "1"])

    def press(self, *keys):
        """Key strokes through XTEST, to whichever window has the X input focus."""
        for key in keys:
            run(["xdotool", "key", key])

    def focused_controls(self):
        """(role name, name) of every control on screen that says it has the
        keyboard focus; the combo box's face counts as the combo box."""
        p = self.atspi.pyatspi
        found = []
        for node in self.atspi.visible_walk(self.app):
            if not self.atspi.focused(node):
                continue
            try:
                if node.getRole() == p.ROLE_TEXT:
                    parent = node.parent
                    if parent is not None and parent.getRole() == p.ROLE_COMBO_BOX:
                        node = parent
                entry = (node.getRoleName(), node.name)
            except Exception:
                continue
            if entry not in found:
                found.append(entry)
        return found

    def expect_focus(self, after, role, name):
        expected = [(role, name)]
        focused = settle(self.focused_controls, lambda controls: controls == expected, 5)
        self.check(f"{after}: the focus is on {name}", focused == expected,
                   f"focused {focused}")

    def combo_face(self, combo):
        """The version the combo box shows: the text of its face."""
        p = self.atspi.pyatspi
        faces = [child for child in self.atspi.children(combo) if child.getRole() == p.ROLE_TEXT]
        return self.atspi.text(faces[0]) if faces else None

    def wait_exit(self, what):
        try:
            return self.program.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"velmora-helper still runs {STEP_TIMEOUT:.0f} s after {what}")
        finally:
            if self.program.poll() is not None:
                self.processes.stop(self.program)

    def close_window(self, window):
        send_wm_delete_window(int(window))
        status = self.wait_exit("WM_DELETE_WINDOW")
        self.check("closing the window ends the program with status 0", status == 0,
                   f"status {status}")

    def recorded_links(self):
        with open(self.links_file, encoding="utf-8") as f:
            return f.read().splitlines()

    def clipboard(self):
        result = run(["xclip", "-o", "-selection", "clipboard"], check=False)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None

    def stderr_lines(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def error_box(self):
        p = self.atspi.pyatspi
        for role in (p.ROLE_ALERT, p.ROLE_DIALOG):
            for node in self.atspi.find(self.app, role, ERROR_TITLE):
                if self.atspi.extents(node):
                    return node
        return None

    def error_box_buttons(self, box):
        buttons = {button.name: button
                   for button in self.atspi.find(box, self.atspi.pyatspi.ROLE_PUSH_BUTTON)}
        self.check(f"the {ERROR_TITLE} box has the buttons {OK_BUTTON} and {RETRY_BUTTON}",
                   sorted(buttons) == sorted((OK_BUTTON, RETRY_BUTTON)),
                   f"buttons {sorted(buttons)}")
        return buttons

    def close_error_box(self, box):
        self.click(self.error_box_buttons(box)[OK_BUTTON], f"the error box's {OK_BUTTON}")
        status = self.wait_exit("closing the error box")
        self.check("the program then exits with status 255", status == 255, f"status {status}")

    # ---- steps shared by the roads --------------------------------------

    def version_combo(self):
        return self.wait_widget("the version combo box", self.atspi.pyatspi.ROLE_COMBO_BOX,
                                VERSION_COMBO)

    def wait_version_list(self, combo, versions=None):
        """Waits until the combo box holds the service's versions."""
        names = [version["name"] for version in versions or self.versions]

        def listed():
            self.alive("the version list")
            return [item.name for item in self.atspi.find(combo, self.atspi.pyatspi.ROLE_LIST_ITEM)]

        return settle(listed, lambda items: items == names)

    def choose_by_pointer(self, combo, version):
        p = self.atspi.pyatspi
        face = self.wait_widget("the combo box face", p.ROLE_TEXT, within=combo)
        self.click(face, "the combo box face")

        def open_item():
            self.alive("the open version list")
            popup = self.atspi.find(combo, p.ROLE_LIST)
            if not popup:
                return None
            outer = self.atspi.extents(popup[0])
            for item in self.atspi.find(popup[0], p.ROLE_LIST_ITEM, version["name"]):
                box = self.atspi.extents(item)
                if outer and box and outer[0] <= box[0] and outer[1] <= box[1] \
                        and box[0] + box[2] <= outer[0] + outer[2] \
                        and box[1] + box[3] <= outer[1] + outer[3]:
                    return item
            return None

        item = wait_for(f"{version['name']!r} in the open version list", open_item)
        self.click(item, version["name"])
        return settle(lambda: self.combo_face(combo), lambda text: text == version["name"], 5)

    def on_version_page(self):
        """Waits for a fresh version page: the combo box with the first
        version, and 开始下载 gone."""
        p = self.atspi.pyatspi
        combo = self.version_combo()
        self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON)
        self.wait_gone("the download page to go", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON)
        first = self.versions[0]["name"]
        return combo, settle(lambda: self.combo_face(combo), lambda text: text == first, 5)

    # ---- the roads ----------------------------------------------------

    def main_road(self):
        log("main road: choose a version, copy and open its link, call customer service, "
            "go back (pointer)")
        p = self.atspi.pyatspi
        chosen = self.versions[1]
        self.start_program(self.base_url, "road")

        window, title = self.main_window()
        self.check("window title is the product name", title == self.product["name"],
                   f"got {title!r}, expected {self.product['name']!r}")
        info = output(["xwininfo", "-id", window])
        size = tuple(int(line.split(":")[1]) for line in info.splitlines()
                     if line.strip().startswith(("Width:", "Height:")))
        self.check("window is 900x600", size == (900, 600), f"got {size}")

        self.application()
        combo = self.version_combo()
        names = [version["name"] for version in self.versions]
        shown = self.wait_version_list(combo)
        self.check("combo box lists the service's versions in order", shown == names,
                   f"got {shown}")

        current = self.choose_by_pointer(combo, chosen)
        self.check("combo box shows the second version", current == chosen["name"],
                   f"shows {current!r}")

        self.click(self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON),
                   NEXT_BUTTON)
        download = self.wait_widget("the 开始下载 button", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON)
        self.check("download page names the chosen version",
                   bool(self.atspi.find(self.app, p.ROLE_LABEL, chosen["name"])))

        self.click(self.wait_widget("the copy-download line", p.ROLE_PUSH_BUTTON,
                                    COPY_DOWNLOAD_LINE), COPY_DOWNLOAD_LINE)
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

        self.click(self.wait_widget("the 返回 button", p.ROLE_PUSH_BUTTON, BACK_BUTTON),
                   BACK_BUTTON)
        _, current = self.on_version_page()
        self.check("返回 shows a fresh version page", current == self.versions[0]["name"],
                   f"the combo box shows {current!r}")

        self.close_window(window)

    def keyboard_road(self):
        log("keyboard road: the whole way by key presses, the focus read after each key")
        p = self.atspi.pyatspi
        button, combo_role, item = "push button", "combo box", "list item"
        chosen, first = self.versions[1], self.versions[0]
        service_url = self.product["customServiceUrl"]
        self.start_program(self.base_url, "keys")
        window, _ = self.main_window()
        self.application()
        combo = self.version_combo()
        self.wait_version_list(combo)

        # Without a window manager nobody gives the window the input focus.
        run(["xdotool", "windowfocus", "--sync", window])
        self.expect_focus("the window has the input focus", combo_role, VERSION_COMBO)

        for key, name, role in (("Tab", NEXT_BUTTON, button),
                                ("Tab", SERVICE_BUTTON, button),
                                ("Tab", BACKUP_SERVICE_BUTTON, button),
                                ("Tab", VERSION_COMBO, combo_role)):
            self.press(key)
            self.expect_focus(f"version page, {key}", role, name)

        self.press("space")
        self.expect_focus("Space opens the version list", item, first["name"])
        self.press("Down")
        self.expect_focus("Down", item, chosen["name"])
        self.press("Return")
        self.expect_focus("Enter takes the version", combo_role, VERSION_COMBO)
        current = settle(lambda: self.combo_face(combo), lambda text: text == chosen["name"], 5)
        self.check("the combo box shows the version taken with Enter",
                   current == chosen["name"], f"shows {current!r}")

        self.press("Tab")
        self.expect_focus("Tab", button, NEXT_BUTTON)
        self.press("Return")
        self.expect_focus("Enter on 下一步 opens the download page", button, DOWNLOAD_BUTTON)
        self.check("download page names the chosen version",
                   bool(self.atspi.find(self.app, p.ROLE_LABEL, chosen["name"])))

        self.press("Return")
        opened = settle(self.recorded_links, lambda links: len(links) >= 1, 5)
        self.check("Enter on 开始下载 opens the chosen version's link",
                   opened == [chosen["url"]], f"opened {opened}")

        self.press("Tab")
        self.expect_focus("Tab", button, COPY_SERVICE_LINE)
        self.press("Tab")
        self.expect_focus("Tab", button, COPY_DOWNLOAD_LINE)
        self.press("space")
        copied = settle(self.clipboard, lambda text: text == chosen["url"], 5)
        self.check("Space on the copy-download line copies the version's link",
                   copied == chosen["url"], f"clipboard {copied!r}")
        self.press("shift+Tab")
        self.expect_focus("Shift+Tab", button, COPY_SERVICE_LINE)
        self.press("Return")
        copied = settle(self.clipboard, lambda text: text == service_url, 5)
        self.check("Enter on the copy-service line copies the customer-service link",
                   copied == service_url, f"clipboard {copied!r}")

        self.press("Tab", "Tab")
        self.expect_focus("Tab, Tab", button, SERVICE_BUTTON)
        self.press("space")
        opened = settle(self.recorded_links, lambda links: len(links) >= 2, 5)
        self.check("Space on 联系客服 opens the customer-service link",
                   opened == [chosen["url"], service_url], f"opened {opened}")
        self.press("Tab")
        self.expect_focus("Tab", button, BACKUP_SERVICE_BUTTON)
        self.press("Return")
        opened = settle(self.recorded_links, lambda links: len(links) >= 3, 5)
        self.check("Enter on 备用客服 opens the second customer-service link",
                   opened == [chosen["url"], service_url, self.product["customServiceUrl2"]],
                   f"opened {opened}")
        self.press("Tab")
        self.expect_focus("Tab from the last control wraps round", button, BACK_BUTTON)
        self.press("Tab")
        self.expect_focus("Tab", button, DOWNLOAD_BUTTON)

        self.press("Escape")
        combo, current = self.on_version_page()
        self.check("Escape shows a fresh version page", current == first["name"],
                   f"the combo box shows {current!r}")
        self.expect_focus("Escape", combo_role, VERSION_COMBO)

        self.press("Tab")
        self.expect_focus("Tab", button, NEXT_BUTTON)
        self.press("Return")
        self.expect_focus("Enter on 下一步 opens the download page", button, DOWNLOAD_BUTTON)
        self.check("download page names the first version",
                   bool(self.atspi.find(self.app, p.ROLE_LABEL, first["name"])))
        self.press("shift+Tab")
        self.expect_focus("Shift+Tab from 开始下载", button, BACK_BUTTON)
        self.press("space")
        _, current = self.on_version_page()
        self.check("Space on 返回 shows a fresh version page", current == first["name"],
                   f"the combo box shows {current!r}")
        self.expect_focus("Space on 返回", combo_role, VERSION_COMBO)

        self.close_window(window)

    def accessibility_road(self):
        log("accessibility road: names and roles on both pages, pressed through "
            "accessible actions; the toast as an alert")
        p = self.atspi.pyatspi
        first = self.versions[0]
        service_url = self.product["customServiceUrl"]
        # Listening from before the start, so that the program knows of the
        # listener when the toast appears.
        events = EventLog(self.atspi, ("object:", "window:"))
        try:
            self.start_program(self.base_url, "accessibility")
            window, _ = self.main_window()
            self.application()
            combo = self.version_combo()
            self.wait_version_list(combo)
            self.check_names("version page", VERSION_PAGE_BUTTONS)

            combos = [(node.getRoleName(), node.name)
                      for node in self.atspi.visible_walk(self.app)
                      if node.getRole() == p.ROLE_COMBO_BOX]
            self.check(f"version page: one combo box, named {VERSION_COMBO}",
                       combos == [("combo box", VERSION_COMBO)], f"combo boxes {combos}")
            parts = [child.getRole() for child in self.atspi.children(combo)]
            self.check("the combo box holds its list and its face",
                       parts == [p.ROLE_LIST, p.ROLE_TEXT], f"children {parts}")
            face = self.combo_face(combo)
            self.check("the combo box face shows the first version", face == first["name"],
                       f"face {face!r}")

            self.atspi.do_action(
                self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON), "Press")
            self.wait_widget("the 开始下载 button", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON)
            self.check_names("download page", DOWNLOAD_PAGE_BUTTONS)
            cell = [node.name for node in self.atspi.find(self.app, p.ROLE_LABEL, first["name"])
                    if self.atspi.showing(node) and self.atspi.extents(node)]
            self.check("download page: the name cell shows the version's name",
                       cell == [first["name"]], f"labels {cell}")
            for name in (COPY_SERVICE_LINE, COPY_DOWNLOAD_LINE):
                line = self.wait_widget(name, p.ROLE_PUSH_BUTTON, name)
                actions = self.atspi.actions(line)
                self.check(f"{name} has the Press action", "Press" in actions,
                           f"actions {actions}")

            events.pump()
            pressed = time.monotonic()
            self.atspi.do_action(
                self.wait_widget(COPY_SERVICE_LINE, p.ROLE_PUSH_BUTTON, COPY_SERVICE_LINE), "Press")
            copied = settle(self.clipboard, lambda text: text == service_url, 5)
            self.check("the Press action on the copy-service line copies the link",
                       copied == service_url, f"clipboard {copied!r}")
            role = self.toast(COPIED_SERVICE_TOAST)
            self.check("the toast is an alert named by its text", role == p.ROLE_ALERT,
                       f"role {role}")

            def alert_events():
                events.pump()
                found = []
                for at, kind, detail, source in events.events:
                    try:
                        if at >= pressed and source.getRole() == p.ROLE_ALERT \
                                and source.name == COPIED_SERVICE_TOAST:
                            found.append((kind, detail))
                    except Exception:
                        continue
                return found

            arrived = settle(alert_events,
                             lambda found: ("object:state-changed:showing", 1) in found, 3)
            log(f"        events for the toast: {arrived}")
            self.check("the toast announces itself: object:state-changed:showing",
                       ("object:state-changed:showing", 1) in arrived, f"events {arrived}")
            self.close_window(window)
        finally:
            events.close()

    def check_names(self, page, buttons):
        """The page's push buttons are exactly the expected ones, and no name
        on screen starts or ends with white space."""
        p = self.atspi.pyatspi
        nodes = list(self.atspi.visible_walk(self.app))
        found = sorted(node.name for node in nodes if node.getRole() == p.ROLE_PUSH_BUTTON)
        self.check(f"{page}: push buttons {', '.join(buttons)}", found == sorted(buttons),
                   f"push buttons {found}")
        padded = [(node.getRoleName(), node.name) for node in self.atspi.walk(self.app)
                  if node.name and node.name != node.name.strip()]
        self.check(f"{page}: no name starts or ends with white space", not padded,
                   f"padded {padded}")

    def no_opener_road(self):
        log("no opener road: nothing on PATH opens links, so 开始下载 copies the link")
        p = self.atspi.pyatspi
        chosen = self.versions[2] if len(self.versions) > 2 else self.versions[1]
        # The program needs no other program; Qt looks for a link opener
        # through PATH, and this one leads to an empty directory.
        path = os.path.join(self.work, "empty-bin")
        os.mkdir(path)
        opener = shutil.which("xdg-open", path=path)
        self.check("xdg-open is not found on the program's PATH (an empty directory)",
                   opener is None and not os.listdir(path), f"found {opener}")
        self.start_program(self.base_url, "no-opener", path=path)
        window, _ = self.main_window()
        self.application()
        combo = self.version_combo()
        self.wait_version_list(combo)
        before = self.clipboard()
        current = self.choose_by_pointer(combo, chosen)
        self.check("combo box shows the chosen version", current == chosen["name"],
                   f"shows {current!r}")
        self.click(self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON),
                   NEXT_BUTTON)
        self.click(self.wait_widget("the 开始下载 button", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON),
                   DOWNLOAD_BUTTON)
        copied = settle(self.clipboard, lambda text: text == chosen["url"], 5)
        self.check("the clipboard then holds exactly the version's link",
                   copied == chosen["url"] and before != chosen["url"],
                   f"clipboard {copied!r} (before {before!r})")
        role = self.toast(NOT_OPENED_TOAST)
        self.check("a toast alert says the link was copied instead", role == p.ROLE_ALERT,
                   f"role {role}")
        self.close_window(window)

    def tricky_links_road(self):
        log("tricky links road: the clipboard gets what the browser gets; a link with a "
            "bidi override gets neither")
        p = self.atspi.pyatspi
        self.start_program(self.tricky_url, "tricky-links")
        window, _ = self.main_window()
        self.application()
        combo = self.version_combo()
        self.wait_version_list(combo, self.tricky_versions)
        lookalike, override = self.tricky_versions

        self.choose_by_pointer(combo, lookalike)
        self.click(self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON),
                   NEXT_BUTTON)
        self.click(self.wait_widget("the copy-download line", p.ROLE_PUSH_BUTTON,
                                    COPY_DOWNLOAD_LINE), COPY_DOWNLOAD_LINE)
        copied = settle(self.clipboard, lambda text: text == LOOKALIKE_LINK_ENCODED, 5)
        self.click(self.wait_widget("the 开始下载 button", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON),
                   DOWNLOAD_BUTTON)
        opened = settle(self.recorded_links, lambda links: len(links) >= 1, 5)
        self.check("xdg-open and the clipboard get the same encoded link, not the service's text",
                   opened == [copied] and copied == LOOKALIKE_LINK_ENCODED,
                   f"opened {opened}, clipboard {copied!r}")

        self.click(self.wait_widget("the 返回 button", p.ROLE_PUSH_BUTTON, BACK_BUTTON),
                   BACK_BUTTON)
        self.wait_gone("the download page to go", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON)
        self.choose_by_pointer(self.version_combo(), override)
        self.click(self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON),
                   NEXT_BUTTON)
        self.click(self.wait_widget("the copy-download line", p.ROLE_PUSH_BUTTON,
                                    COPY_DOWNLOAD_LINE), COPY_DOWNLOAD_LINE)
        self.toast(NOTHING_TO_COPY_TOAST)
        self.click(self.wait_widget("the 开始下载 button", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON),
                   DOWNLOAD_BUTTON)
        self.toast(NOTHING_TO_OPEN_TOAST)
        self.check("a link with a right-to-left override is neither copied nor opened",
                   self.clipboard() == copied and self.recorded_links() == opened,
                   f"clipboard {self.clipboard()!r}, opened {self.recorded_links()}")
        self.close_window(window)

    def failure_road(self):
        log("failure road: the service has no product description")
        self.start_program(self.broken_url, "error")
        self.application()

        def alert():
            self.alive("the error box")
            return self.error_box()

        box = wait_for(f"the {ERROR_TITLE} box", alert)
        texts = [label.name for label in self.atspi.find(box, self.atspi.pyatspi.ROLE_LABEL)]
        self.check(f"the {ERROR_TITLE} box says {ERROR_TEXT}", ERROR_TEXT in texts,
                   f"labels {texts}")
        self.close_error_box(box)

        lines = self.stderr_lines()
        self.check('stderr has a line starting with Error:  "',
                   any(line.startswith('Error:  "') for line in lines), f"stderr {lines}")
        self.check(f"stderr has the line {STARTUP_FAILURE_LINE}",
                   STARTUP_FAILURE_LINE in lines, f"stderr {lines}")

    def large_icon_road(self):
        log("large icon road: icons of 2048 and 4096 pixels a side (the pixel limit)")
        for size in (2048, 4096):
            folder = f"velmora-icon-{size}"
            public = os.path.join(self.site, folder, "public")
            os.makedirs(public)
            shutil.copy(os.path.join(self.public_dir, "version_list.json"), public)
            with open(os.path.join(public, "icon.png"), "wb") as f:
                f.write(striped_png(size))
            product = dict(self.product,
                           icon=f"http://127.0.0.1:{self.service_port}/{folder}/public/icon.png")
            with open(os.path.join(public, "product.json"), "w", encoding="utf-8") as f:
                json.dump(product, f, ensure_ascii=False)
            self.start_program(f"http://127.0.0.1:{self.service_port}/{folder}", f"icon-{size}")
            window, _ = self.main_window()
            icons = settle(lambda: window_icons(window), bool, 3)
            sizes = [(width, height) for width, height, _ in icons]
            self.check(f"{size} px icon: the window shows, its icon at most {ICON_MAX_SIDE} px "
                       f"a side", icons and max(max(pair) for pair in sizes) == ICON_MAX_SIDE,
                       f"icons {sizes}")
            width, height, pixels = max(icons)
            middle = height // 2 * width
            stripes = (pixels[middle + width // 4] >> 8) & 0xff
            green = pixels[middle + width * 3 // 4] & 0xffffff
            self.check(f"{size} px icon: scaled smoothly (its stripes grey, its green green)",
                       64 < stripes < 192 and green == 0x00c800,
                       f"stripes {stripes}, green #{green:06x}")
            # What a title bar or task bar would show, to look at.
            with open(os.path.join(self.artefacts, f"icon-{size}-window-icon.png"), "wb") as f:
                f.write(icon_png(width, height, pixels))
            self.window_screenshot(window, os.path.join(self.artefacts, f"icon-{size}.png"))
            self.close_window(window)

    def gone_roads(self):
        """Closing the connecting window while the program waits for what
        nothing can interrupt: the process is gone within GONE_WITHIN."""
        log(f"gone roads: the connecting window closed, the process gone within "
            f"{GONE_WITHIN:.0f} s")
        held_log = os.path.join(self.work, "held")
        preload = {"LD_PRELOAD": self.args.slowdown, "VELMORA_SLOWDOWN_LOG": held_log}
        port = self.service_port
        service = StalledService()
        try:
            cases = [
                ("lookup", "a hanging host-name lookup", f"http://{SLOW_HOST}:{port}/velmora",
                 dict(preload, VELMORA_SLOW_HOST=SLOW_HOST, VELMORA_SLOW_HOST_MS="30000"),
                 f"lookup {SLOW_HOST}"),
                ("decoding", "a picture being decoded", self.base_url,
                 dict(preload, VELMORA_SLOW_DECODE_MS="30000"), "decoding"),
                ("stalled", "a service that never answers",
                 f"http://127.0.0.1:{service.port}/velmora", {}, None),
            ]
            for label, what, address, environment, held in cases:
                if os.path.exists(held_log):
                    os.remove(held_log)
                self.start_program(address, f"gone-{label}", environment)
                self._gone_road(what, held, held_log)
        finally:
            service.close()

    def _gone_road(self, what, held, held_log):

        def connecting():
            self.alive("the connecting window")
            return next((window for window, name in self.visible_windows()
                         if name == CONNECTING_TITLE), None)

        window = wait_for("the connecting window", connecting)
        if held:
            def holding():
                self.alive(f"the program to be held up by {what}")
                if not os.path.exists(held_log):
                    return False
                with open(held_log, encoding="utf-8") as f:
                    return held in f.read().splitlines()
            wait_for(f"the program to be held up by {what}", holding)
        send_wm_delete_window(int(window))
        closed = time.monotonic()
        try:
            status = self.program.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"velmora-helper still runs {STEP_TIMEOUT:.0f} s after the "
                              f"connecting window was closed during {what}")
        gone = time.monotonic() - closed
        self.processes.stop(self.program)
        log(f"        {what}: gone {gone:.3f} s after the close")
        self.check(f"{what}: the process is gone within {GONE_WITHIN:.0f} s of the close, "
                   f"with status 255", gone < GONE_WITHIN and status == 255,
                   f"{gone:.3f} s, status {status}")
        lines = self.stderr_lines()
        cut_short = any(line.endswith(DEADLINE_LINE_END) for line in lines)
        if held:
            self.check(f"{what}: its log says it no longer waited, and that line reached "
                       f"stderr", cut_short, f"stderr {lines}")
        else:
            self.check(f"{what}: the requests are cancelled and the orderly way out is not "
                       f"cut short", CANCELLED_LINE in lines and not cut_short,
                       f"stderr {lines}")

    def stalled_road(self):
        log(f"stalled road: the service takes the connection and never answers, "
            f"VELMORA_NETWORK_TIMEOUT={STALL_LIMIT_SECONDS}")
        p = self.atspi.pyatspi
        service = StalledService()
        try:
            self._stalled_road(p, service)
        finally:
            service.close()

    def _stalled_road(self, p, service):
        address = f"http://127.0.0.1:{service.port}/velmora"
        self.start_program(address, "stalled",
                           {"VELMORA_NETWORK_TIMEOUT": str(STALL_LIMIT_SECONDS)})
        self.application()

        def connecting_window():
            for top in self.atspi.children(self.app):
                try:
                    if top.name == CONNECTING_TITLE and self.atspi.showing(top) \
                            and self.atspi.extents(top):
                        return top
                except Exception:
                    continue
            return None

        def connecting_or_box():
            self.alive("the connecting window")
            return connecting_window() or self.error_box()

        first = wait_for("the connecting window", connecting_or_box, interval=0.05)
        appeared = time.monotonic() - self.launched
        if first.name != CONNECTING_TITLE:
            raise CheckFailed(f"the {ERROR_TITLE} box came without the connecting window")
        labels = [label.name for label in self.atspi.find(first, p.ROLE_LABEL)]
        self.check(f"a window {CONNECTING_TITLE} appears while the program waits "
                   f"({appeared:.2f} s after launch)",
                   CONNECTING_TITLE in labels and appeared >= 0.5,
                   f"labels {labels}, {appeared:.2f} s after launch")
        titles = settle(lambda: [name for _, name in self.visible_windows()],
                        lambda names: CONNECTING_TITLE in names, 3)
        self.check(f"the X window is titled {CONNECTING_TITLE}", CONNECTING_TITLE in titles,
                   f"windows {titles}")
        asked = [f"GET /velmora/public/product.json?id={self.product_id()} HTTP/1.1"]
        requests = settle(service.request_lines, lambda lines: lines == asked, 3)
        self.check("the program asked the stalled service for the product description",
                   requests == asked, f"requests {requests}")

        def box():
            self.alive(f"the {ERROR_TITLE} box")
            return self.error_box()

        found = wait_for(f"the {ERROR_TITLE} box", box, interval=0.05)
        waited = time.monotonic() - self.launched
        log(f"        launch to the {ERROR_TITLE} box: {waited:.2f} s")
        self.check(f"the {ERROR_TITLE} box appears after the {STALL_LIMIT_SECONDS} s limit and "
                   f"within {STALL_BOX_DEADLINE:.0f} s of launch",
                   # Qt's transfer timeout runs on a coarse timer, which may
                   # fire up to 5 % early.
                   0.95 * STALL_LIMIT_SECONDS <= waited < STALL_BOX_DEADLINE, f"{waited:.2f} s")
        still = connecting_window()
        titles = [name for _, name in self.visible_windows()]
        self.check("the connecting window is gone", still is None
                   and CONNECTING_TITLE not in titles, f"windows {titles}")

        texts = [self.label_text(label) for label in self.atspi.find(found, p.ROLE_LABEL)]
        self.check(f"the {ERROR_TITLE} box says {ERROR_TEXT}", ERROR_TEXT in texts,
                   f"labels {texts}")
        reason = f"超过 {STALL_LIMIT_SECONDS} 秒没有收到数据"
        informative = [f"地址：{address}/public/product.json?id={self.product_id()}",
                       f"原因：{reason}"]
        self.check("its informative text gives the address and the reason",
                   informative in [text.splitlines() for text in texts], f"labels {texts}")
        self.close_error_box(found)

        lines = self.stderr_lines()
        self.check(f'stderr has the line Error:  "{reason}"', f'Error:  "{reason}"' in lines,
                   f"stderr {lines}")
        self.check(f"stderr has the line {STARTUP_FAILURE_LINE}",
                   STARTUP_FAILURE_LINE in lines, f"stderr {lines}")

    def retry_road(self):
        log(f"retry road: the product description is missing, then there; {RETRY_BUTTON} "
            f"by the keyboard")
        p = self.atspi.pyatspi
        self.start_program(self.late_url, "retry")
        self.application()

        def alert():
            self.alive("the error box")
            return self.error_box()

        box = wait_for(f"the {ERROR_TITLE} box", alert)
        buttons = self.error_box_buttons(box)
        # The service is mended while the box waits for the user.
        shutil.copy(os.path.join(self.public_dir, "product.json"), self.late_product_dir)

        windows = [window for window, name in self.visible_windows() if name == ERROR_TITLE]
        if not windows:
            raise CheckFailed(f"no X window titled {ERROR_TITLE}")
        run(["xdotool", "windowfocus", "--sync", windows[0]])

        def focused_button(name):
            # The box's button row reports the focus too: only buttons count.
            def buttons():
                return [control for role, control in self.focused_controls()
                        if role == "push button"]
            return settle(buttons, lambda found: found == [name], 5)

        focused = focused_button(OK_BUTTON)
        self.check(f"the {ERROR_TITLE} box has the input focus on {OK_BUTTON}",
                   focused == [OK_BUTTON], f"focused {focused}")
        self.press("Tab")
        focused = focused_button(RETRY_BUTTON)
        self.check(f"Tab: the focus is on {RETRY_BUTTON}", focused == [RETRY_BUTTON],
                   f"focused {focused}")
        self.check(f"{RETRY_BUTTON} has the Press action",
                   "Press" in self.atspi.actions(buttons[RETRY_BUTTON]))
        self.press("space")

        def product_window():
            self.alive("its window after the retry")
            windows = [window for window, name in self.visible_windows()
                       if name == self.product["name"]]
            return windows[0] if windows else None

        log(f"        {RETRY_BUTTON} pressed; waiting for the window titled "
            f"{self.product['name']!r}")
        window = wait_for("the program's window after the retry", product_window, START_TIMEOUT)
        titles = settle(lambda: [name for _, name in self.visible_windows()],
                        lambda names: ERROR_TITLE not in names, 3)
        self.check(f"the {ERROR_TITLE} box is gone", ERROR_TITLE not in titles,
                   f"windows {titles}")
        self.wait_version_list(self.version_combo())
        lines = self.stderr_lines()
        self.check(f"stderr has the line {STARTUP_FAILURE_LINE} once",
                   lines.count(STARTUP_FAILURE_LINE) == 1, f"stderr {lines}")
        self.close_window(window)

    # ---- screens the window must fit ------------------------------------

    def screens_road(self):
        log("screens: the window at 120 DPI on 1024 x 600, at 120 and 144 DPI on 1366 x 768, "
            "at 96 to 192 DPI on 1920 x 1080, each with a panel below the free area")
        first_display = self.display
        try:
            for size in dict.fromkeys(screen[0] for screen in SCREENS):
                xvfb = self.start_x_server(size)
                for _, area, dpi, expected in (s for s in SCREENS if s[0] == size):
                    self.window_on_screen(size, area, dpi, expected)
                self.processes.stop(xvfb)
        finally:
            self.display = first_display
            os.environ["DISPLAY"] = first_display

    def window_on_screen(self, size, area, dpi, expected):
        """Starts the program on the current X server, told the free area (as
        a panel's window manager tells it) and the density (as a desktop sets
        Xft.dpi), and reads back where its window opened and how large."""
        run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
             ", ".join(map(str, area))])
        run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
             f"Xft.dpi:\t{dpi}\n"])
        label = f"screen-{size}-{dpi}"
        self.start_program(self.base_url, label)
        window, _ = self.main_window()

        def placement():
            info = output(["xwininfo", "-id", window])
            values = dict(line.strip().split(":", 1) for line in info.splitlines()
                          if line.strip().startswith(("Absolute upper-left", "Width", "Height")))
            return tuple(int(values[key]) for key in ("Absolute upper-left X",
                                                      "Absolute upper-left Y", "Width", "Height"))

        x, y, width, height = settle(placement, lambda p: p[2:] == expected)
        left, top, free_width, free_height = area
        log(f"  {size} at {dpi} DPI: window {width} x {height} at {x}, {y}")
        self.check(f"{size} at {dpi} DPI: the window is {expected[0]} x {expected[1]}",
                   (width, height) == expected, f"got {width} x {height}")
        if width <= free_width and height <= free_height:
            self.check(f"{size} at {dpi} DPI: all of it in the free area",
                       left <= x and top <= y and x + width <= left + free_width
                       and y + height <= top + free_height, f"at {x}, {y}")
        else:
            self.check(f"{size} at {dpi} DPI: at the free area's top-left corner",
                       (x, y) == (left, top), f"at {x}, {y}")
        if size != "1920x1080":
            run(["import", "-display", self.display, "-window", "root",
                 os.path.join(self.artefacts, f"{label}.png")])
        self.close_window(window)

    # ---- an attacker on the way ---------------------------------------

    def attacker_roads(self):
        port = self.proxy.ready()
        log(f"mitmdump on 127.0.0.1:{port} in front of the demo service")
        self.proxied_service(port)
        self.swapped_link_road()
        self.refused_list_road()
        self.signed_road()
        self.other_product_roads()
        self.proxy.stop()
        self.check("mitmdump has ended", self.proxy.proc.poll() is not None,
                   f"pid {self.proxy.proc.pid}")

    def proxied_service(self, port):
        """A copy of the demo service whose links lead through the proxy, so
        that the program fetches everything, pictures included, through it;
        its two documents signed again with the demo key after the change."""
        source = os.path.join(self.site, "velmora")
        copy = os.path.join(self.site, "velmora-proxied")
        shutil.copytree(source, copy)
        public = os.path.join(copy, "public")
        documents = [os.path.join(public, name) for name in ("product.json", "version_list.json")]
        for path in documents:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(f"http://127.0.0.1:{self.service_port}/velmora/",
                                     f"http://127.0.0.1:{port}/velmora-proxied/"))
        signing = os.path.join(self.args.demo, "signing")
        with open(os.path.join(signing, "demo.pub"), encoding="utf-8") as f:
            self.signing_key = f.read().splitlines()[1].strip()
        self.built_product = self.product_id()
        self.sign_service(copy, self.built_product)
        with open(documents[1], encoding="utf-8") as f:
            self.proxied_versions = json.load(f)
        self.other_product(copy, port)
        self.proxied_url = f"http://127.0.0.1:{port}/velmora-proxied"
        self.proxied_files = {f"/velmora-proxied/{name}" for name in (
            "public/product.json", "public/version_list.json", "images/icon.png",
            "images/background.png")}

    def sign_service(self, folder, product):
        """Signs a service folder's four files with the demo key for product,
        as the vendor does (scripts/sign-service.sh)."""
        signing = os.path.join(self.args.demo, "signing")
        run([os.path.join(os.path.dirname(self.args.demo), "scripts", "sign-service.sh"),
             "--product", product, "--secret-key", os.path.join(signing, "demo.key"),
             "--public-key", os.path.join(signing, "demo.pub"), folder])

    def other_product(self, copy, port):
        """Product 99 of the same vendor, signed by it for product 99, which
        the service behind the proxy answers for ?id=99: its documents in
        public-99, its pictures in images-99."""
        self.other_product_id = "99" if self.built_product != "99" else "98"
        other = os.path.join(self.site, "velmora-other")
        os.makedirs(os.path.join(other, "public"))
        shutil.copytree(os.path.join(copy, "images"), os.path.join(other, "images-other"))
        with open(os.path.join(copy, "public", "product.json"), encoding="utf-8") as f:
            product = json.load(f)
        product.update(id=self.other_product_id, name=f"Velmora {self.other_product_id} 号产品")
        for key in ("icon", "backgroundImage"):
            product[key] = product[key].replace("/images/", "/images-other/")
        versions = [dict(version, url=version["url"].replace("/downloads/", "/downloads/other-"))
                    for version in self.proxied_versions]
        for name, document in (("product.json", product), ("version_list.json", versions)):
            with open(os.path.join(other, "public", name), "w", encoding="utf-8") as f:
                json.dump(document, f, ensure_ascii=False, indent=2)
        self.sign_service(other, self.other_product_id)
        self.other_product_name = product["name"]
        shutil.copytree(os.path.join(other, "public"),
                        os.path.join(copy, f"public-{self.other_product_id}"))
        shutil.copytree(os.path.join(other, "images-other"), os.path.join(copy, "images-other"))

    def proxied_start(self, label, key):
        """Starts the program against the service behind the proxy, with the
        demo key or without a key, and waits for its version page."""
        self.start_program(self.proxied_url, label,
                           {"VELMORA_SIGNING_KEY": self.signing_key} if key else None)
        window, title = self.main_window()
        self.check("the window, titled with the product name, shows through the proxy",
                   title == self.product["name"], f"got {title!r}")
        self.application()
        return window, self.version_combo()

    def proxy_traffic(self, since):
        """The proxy's responses since the given count, settled until the
        four files have passed (the pictures may come after the window)."""
        def fresh():
            return self.proxy.responses()[since:]
        return settle(fresh, lambda found: self.proxied_files <= {path for path, _, _ in found}, 5)

    def download_first_version(self, combo, versions):
        """On a fresh version page: the first version, 下一步, 开始下载; returns
        the links the program handed to xdg-open."""
        p = self.atspi.pyatspi
        first = versions[0]["name"]
        face = settle(lambda: self.combo_face(combo), lambda text: text == first, 5)
        self.check("the combo box shows the first version", face == first, f"shows {face!r}")
        self.click(self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON),
                   NEXT_BUTTON)
        download = self.wait_widget("the 开始下载 button", p.ROLE_PUSH_BUTTON, DOWNLOAD_BUTTON)
        self.check("download page names the first version",
                   bool(self.atspi.find(self.app, p.ROLE_LABEL, first)))
        self.click(download, DOWNLOAD_BUTTON)
        return settle(self.recorded_links, lambda links: len(links) >= 1, 5)

    def swapped_link_road(self):
        log("swapped-link road, no key: mitmdump rewrites the first version's link on the way")
        since = len(self.proxy.responses())
        self.proxy.attack(True)
        window, combo = self.proxied_start("swapped-link", key=False)
        names = [version["name"] for version in self.proxied_versions]
        shown = self.wait_version_list(combo)
        self.check("the rewritten list shows the service's versions", shown == names,
                   f"got {shown}")
        genuine = self.proxied_versions[0]["url"]
        opened = self.download_first_version(combo, self.proxied_versions)
        self.check("开始下载 hands the browser the attacker's link, not the service's",
                   opened == [EVIL_LINK], f"opened {opened}, the service's link {genuine}")
        self.danger_screenshot(window, genuine)

        traffic = self.proxy_traffic(since)
        rewritten = [(path, what) for path, _, what in traffic if what.startswith("rewrote")]
        self.check("the proxy rewrote the version list on its way to the program",
                   [path for path, _ in rewritten] == ["/velmora-proxied/public/version_list.json"]
                   and genuine in rewritten[0][1], f"responses {traffic}")
        asked = sorted(path for path, _, _ in traffic)
        self.check("without a key the program fetched the four files through the proxy, and "
                   "no signature", set(asked) == self.proxied_files, f"asked {asked}")
        self.close_window(window)

    def window_screenshot(self, window, path):
        """The screen where the window is, with the toasts over it (they are
        windows of their own)."""
        geometry = dict(line.split("=", 1) for line in output(
            ["xdotool", "getwindowgeometry", "--shell", window]).split())
        run(["import", "-window", "root", "-crop",
             f"{geometry['WIDTH']}x{geometry['HEIGHT']}+{geometry['X']}+{geometry['Y']}",
             "+repage", path])

    def danger_screenshot(self, window, genuine):
        """The program's window as the user sees it, with what the browser
        was handed below it: the window alone shows nothing wrong."""
        shot = os.path.join(self.artefacts, "unsigned-window.png")
        self.window_screenshot(window, shot)
        captioned = os.path.join(self.artefacts, "unsigned-link-swapped.png")
        caption = (f"“{DOWNLOAD_BUTTON}” handed the browser:  {EVIL_LINK}\n"
                   f"The service's link:  {genuine}\n"
                   f"A proxy on the way swapped it. Without the vendor's key the program "
                   f"cannot tell, and nothing on screen shows it.")
        run(["convert", shot, "(", "-size", "876x", "-background", "#fdecea", "-fill", "#8a1111",
             "-font", "Noto-Sans-CJK-SC", "-pointsize", "15", f"caption:{caption}",
             "-bordercolor", "#fdecea", "-border", "12x10", ")", "-append", captioned],
            timeout=60)  # laying out CJK text takes ImageMagick seconds on a busy machine
        os.remove(shot)
        log(f"        screenshot: {captioned}")

    def refused_list_road(self):
        log("refused-list road, the demo key set: the rewritten version list is refused")
        p = self.atspi.pyatspi
        since = len(self.proxy.responses())
        self.proxy.attack(True)
        window, combo = self.proxied_start("refused-list", key=True)
        role = self.toast(VERSION_LIST_FAILED_TOAST)
        self.check(f"the toast {VERSION_LIST_FAILED_TOAST} shows", role == p.ROLE_ALERT,
                   f"role {role}")
        items = [item.name for item in self.atspi.find(combo, p.ROLE_LIST_ITEM)]
        self.check("the combo box lists no version", items == [], f"items {items}")
        reload = settle(lambda: [node.name for node in self.atspi.find(
                            self.app, p.ROLE_PUSH_BUTTON, RELOAD_BUTTON)
                            if self.atspi.showing(node) and self.atspi.extents(node)],
                        lambda found: found, 5)
        self.check(f"the {RELOAD_BUTTON} button shows", reload == [RELOAD_BUTTON],
                   f"buttons {reload}")
        self.window_screenshot(window, os.path.join(self.artefacts, "signed-list-refused.png"))

        self.click(self.wait_widget("the 下一步 button", p.ROLE_PUSH_BUTTON, NEXT_BUTTON),
                   NEXT_BUTTON)
        role = self.toast(CHOOSE_VERSION_TOAST)
        pages = [node.name for node in self.atspi.find(self.app, p.ROLE_PUSH_BUTTON,
                                                        DOWNLOAD_BUTTON)
                 if self.atspi.showing(node)]
        self.check(f"下一步 leads nowhere: the toast {CHOOSE_VERSION_TOAST}, no download page",
                   role == p.ROLE_ALERT and not pages, f"role {role}, {pages}")

        reason = '"version_list.json 与签名不符：文件被改动过"'
        lines = self.stderr_lines()
        self.check(f"stderr has the line Error:  {reason}", f"Error:  {reason}" in lines,
                   f"stderr {lines}")
        traffic = self.proxy_traffic(since)
        rewritten = [path for path, _, what in traffic if what.startswith("rewrote")]
        signatures = sorted(path for path, status, _ in traffic
                            if path.endswith(".minisig") and status == 200)
        self.check("the proxy rewrote the list, and the four signatures passed it",
                   rewritten == ["/velmora-proxied/public/version_list.json"]
                   and signatures == sorted(path + ".minisig" for path in self.proxied_files),
                   f"responses {traffic}")
        self.close_window(window)
        links = self.recorded_links()
        self.check("no link was ever opened", links == [], f"opened {links}")

    def signed_road(self):
        log("signed road through the proxy, the demo key set, the attack off: files and "
            "signatures pass unchanged")
        since = len(self.proxy.responses())
        self.proxy.attack(False)
        window, combo = self.proxied_start("signed", key=True)
        names = [version["name"] for version in self.proxied_versions]
        shown = self.wait_version_list(combo)
        self.check("the signed list shows the service's versions", shown == names, f"got {shown}")
        genuine = self.proxied_versions[0]["url"]
        opened = self.download_first_version(combo, self.proxied_versions)
        self.check("开始下载 opens the service's own link", opened == [genuine],
                   f"opened {opened}, the service's link {genuine}")
        traffic = self.proxy_traffic(since)
        passed = {path for path, status, what in traffic
                  if status == 200 and what == "passed unchanged"}
        expected = self.proxied_files | {path + ".minisig" for path in self.proxied_files}
        self.check("the four files and their signatures passed the proxy unchanged",
                   passed == expected and len(traffic) == len(expected), f"responses {traffic}")
        lines = self.stderr_lines()
        # The record of accepted signatures says when it is first written.
        refusals = [line for line in lines if ("签名" in line or "失败" in line)
                    and not line.startswith("签名记录 ")]
        self.check("stderr has no refusal", not refusals, f"stderr {lines}")
        self.close_window(window)

    def other_product_roads(self):
        log(f"other-product roads: mitmdump asks the service for product "
            f"{self.other_product_id}'s documents in place of {self.built_product}'s, which "
            f"the vendor signed for product {self.other_product_id}")
        self.proxy.attack(False)
        self.proxy.ask_for_product(self.other_product_id)
        asked = len(self.proxy.rewritten_queries())
        try:
            # Without a key: the window is the other product's.
            self.start_program(self.proxied_url, "other-product")
            window, title = self.main_window()
            self.check(f"without a key, the window is titled {self.other_product_name!r}",
                       title == self.other_product_name, f"got {title!r}")
            self.close_window(window)

            # With the key: its signature says another product, and it is refused.
            self.start_program(self.proxied_url, "other-product-refused",
                               {"VELMORA_SIGNING_KEY": self.signing_key})
            self.application()
            box = wait_for(f"the {ERROR_TITLE} box", lambda: self.alive("the error box")
                           or self.error_box())
            titles = [name for _, name in self.visible_windows()]
            self.check(f"with the key, no window titled {self.other_product_name!r}",
                       self.other_product_name not in titles, f"windows {titles}")
            self.close_error_box(box)
            reason = (f'"product.json 的签名是为另一个产品签的（可信注释中为“product:'
                      f'{self.other_product_id}”，应为“product:{self.built_product}”）"')
            lines = self.stderr_lines()
            self.check(f"stderr has the line Error:  {reason}", f"Error:  {reason}" in lines,
                       f"stderr {lines}")
            rewritten = self.proxy.rewritten_queries()[asked:]
            self.check(f"the proxy asked for product {self.other_product_id} each time",
                       any(f"id={self.other_product_id}" in line for line in rewritten)
                       and all(f"id={self.built_product}" not in line.split(" -> ")[-1]
                               for line in rewritten), f"rewrote {rewritten}")
            links = self.recorded_links()
            self.check("no link was opened", links == [], f"opened {links}")
        finally:
            self.proxy.ask_for_product(None)

    @staticmethod
    def label_text(label):
        """A label's text as the user reads it: rich text without its markup."""
        text = label.name
        text = re.sub(r"<br\s*/?>", "\n", text)
        text = re.sub(r"<[^>]+>", "", text)
        return html.unescape(text).strip()

    # ---- hostile pictures ---------------------------------------------

    def hostile_pictures_road(self):
        """The product's icon is an icon file whose directory claims 16 x 16 but
        that holds a PNG of 12000 x 12000, its background a GIF of a 16000 x
        6000 screen behind one 1 x 1 frame. Neither is decoded: the window
        maps as soon as an ordinary one does, the log names each picture and
        why, and the program's peak memory stays that of an ordinary start."""
        log("hostile pictures road: an icon hiding a PNG of 12000 x 12000, "
            "a GIF of a 16000 x 6000 screen")
        ordinary = self._window_cost(self.base_url, "ordinary-pictures")
        log(f"  an ordinary start: window after {ordinary[0]:.1f} s, "
            f"{ordinary[1]:.1f} MiB at the peak")

        site = os.path.join(self.site, "velmora-hostile")
        os.makedirs(os.path.join(site, "public"))
        os.makedirs(os.path.join(site, "images"))
        with open(os.path.join(site, "images", "icon.ico"), "wb") as f:
            f.write(icon_holding(png_of_zeros(12000, 12000)))
        with open(os.path.join(site, "images", "background.gif"), "wb") as f:
            f.write(gif_of_screen(16000, 6000))
        address = f"http://127.0.0.1:{self.service_port}/velmora-hostile"
        product = dict(self.product, icon=f"{address}/images/icon.ico",
                       backgroundImage=f"{address}/images/background.gif")
        with open(os.path.join(site, "public", "product.json"), "w", encoding="utf-8") as f:
            json.dump(product, f, ensure_ascii=False)
        shutil.copy(os.path.join(self.public_dir, "version_list.json"),
                    os.path.join(site, "public"))

        shown, peak = self._window_cost(address, "hostile-pictures")
        self.check(f"the window maps {shown:.1f} s after launch, at most "
                   f"{HOSTILE_EXTRA_SECONDS:.0f} s after an ordinary start",
                   shown <= ordinary[0] + HOSTILE_EXTRA_SECONDS)
        self.check(f"its peak memory, {peak:.1f} MiB, is at most {HOSTILE_EXTRA_MIB} MiB "
                   f"more than an ordinary start's", peak <= ordinary[1] + HOSTILE_EXTRA_MIB)
        lines = self.stderr_lines()
        for name, why in (("icon.ico", "ICO 第 1 个图标中的 PNG 尺寸 12000 × 12000 像素超过上限"),
                          ("background.gif", "GIF 画布尺寸 16000 × 6000 像素超过上限")):
            self.check(f"the log names {name} and why it was not decoded",
                       any(line.startswith(PICTURE_REFUSED + why) and name in line
                           for line in lines), f"stderr {lines}")

    def _window_cost(self, base_url, label):
        """Starts the program against base_url and closes its window once it
        maps: when it mapped, and the program's peak memory by then (MiB)."""
        self.start_program(base_url, label)
        window, _ = self.main_window()
        shown = time.monotonic() - self.launched
        with open(f"/proc/{self.app_pid}/status", encoding="ascii") as f:
            peak = int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1)) / 1024
        self.close_window(window)
        return shown, peak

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
    global received_signal
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--slowdown", required=True,
                        help="the library that holds up host-name lookups and decoding")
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
        session.start_attacker_proxy()
        session.install_link_recorder()
        session.main_road()
        session.keyboard_road()
        session.accessibility_road()
        session.no_opener_road()
        session.tricky_links_road()
        session.failure_road()
        session.retry_road()
        session.stalled_road()
        session.screens_road()
        session.large_icon_road()
        session.gone_roads()
        session.attacker_roads()
        session.hostile_pictures_road()
    except (Exception, Terminated) as error:
        failed = 1
        log(f"FAILED: {error}")
        # Further signals are ignored now: the evidence is still gathered.
        received_signal = None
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
