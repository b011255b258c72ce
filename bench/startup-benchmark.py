#!/usr/bin/env python3
"""Start-up benchmark: velmora-helper against bare-window and fair-window.

bare-window is an empty main window with the helper's application attributes
and style sheet; fair-window adds one label with the helper's Chinese text and
the demo service's background picture stretched to the window as the helper
does it, read from the local copy of the demo service (no network). The first
ratio shows everything the helper pays over an empty Qt window, the second
what is left once CJK text and the background picture are paid by both.

Starts its own Xvfb (no window manager, no access control), a private D-Bus
session bus and its own copy of the demo service on a free loopback port
(its JSON files rewritten to that port), then launches velmora-helper,
bare-window and fair-window in turn in every round (the same warm-up and RUNS
rounds for all three), and measures for every launch:

  * the time from launch until the program's 900x600 top-level window is
    mapped. The script is itself an X client: it selects SubstructureNotify on
    the root window and takes the clock the moment the MapNotify arrives, so
    there is no polling interval and no pipe to another tool in between.
    The window's _NET_WM_PID is checked afterwards, outside the timing.
  * the peak resident set size: VmHWM from /proc/PID/status, read SETTLE
    seconds after the window appeared and just before the program is sent
    SIGTERM (ru_maxrss from wait4 is printed alongside as a cross-check).

With --rtt it also measures velmora-helper against far services: for each
round trip given, the same demo service behind a small proxy of this script's
own that delays every new connection's first byte by one round trip (the
connection's set-up) and every chunk by half a round trip in its direction,
optionally capped at a bandwidth. Each far launch is a row of its own in the
same rounds; the proxy logs when the service received each request and when
its answer had reached the program, which gives the number of request stages
(a request that starts after another's answer has arrived is one stage
later) and when the service saw each document and picture.

Then it watches velmora-helper (and both baselines, for comparison) while idle:
IDLE_WAIT seconds after the window appears it samples utime+stime and the
context switches of every thread over IDLE_SAMPLE seconds.

With --wine it launches the Windows builds of the three programs instead
(velmora-helper.exe, bare-window.exe and fair-window.exe from a build made
with cmake/mingw-w64-x86_64.cmake and -DVELMORA_BENCH=ON) under Wine, on the
same kind of Xvfb, in a Wine prefix of its own whose Wine server stays up
for all launches, as Windows' own processes do.

Needs Xvfb (xprop and dbus-daemon are used when present) and a build with
-DVELMORA_BENCH=ON. Python standard library only. Not part of the test suite.

    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DVELMORA_BENCH=ON -DBUILD_TESTING=OFF
    cmake --build build-bench
    bench/startup-benchmark.py [--build DIR] [--runs N] [--env NAME=VALUE]
                               [--rtt MS]... [--bandwidth KIB_PER_S]

    cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
          -DVELMORA_WINDOWS_TOOLCHAIN=$(scripts/windows/build-toolchain.sh) -DVELMORA_BENCH=ON
    cmake --build build-windows
    bench/startup-benchmark.py --wine [--build build-windows] [--runs N]
"""

import argparse
import json
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 900, 600
DEMO_ADDRESS = b"127.0.0.1:8088"
DEMO_SECRET_KEY = os.path.join(ROOT, "demo", "signing", "demo.key")
DEMO_PUBLIC_KEY = os.path.join(ROOT, "demo", "signing", "demo.pub")
SIGNING_TIME = int(time.time())

# X11 core protocol numbers used below.
X_CHANGE_WINDOW_ATTRIBUTES = 2
X_GET_INPUT_FOCUS = 43
CW_EVENT_MASK = 1 << 11
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CREATE_NOTIFY, DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY, CONFIGURE_NOTIFY = 16, 17, 18, 19, 22


class RootWatcher:
    """A minimal X client that reports top-level windows as they are mapped."""

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(5)
        self.sock.connect("/tmp/.X11-unix/X%d" % display)
        # Little-endian, protocol 11.0, no authorisation.
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise RuntimeError("X server refused the connection: %r"
                               % self._read(struct.unpack_from("<H", head, 6)[0] * 4))
        body = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_length = struct.unpack_from("<H", body, 16)[0]
        formats = body[21]
        screen = 32 + (vendor_length + 3) // 4 * 4 + 8 * formats
        self.root = struct.unpack_from("<I", body, screen)[0]
        self.sock.sendall(struct.pack("<BxHIII", X_CHANGE_WINDOW_ATTRIBUTES, 4, self.root,
                                      CW_EVENT_MASK, SUBSTRUCTURE_NOTIFY_MASK))
        self.sizes = {}
        self.sync()
        self.sock.settimeout(None)

    def _read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise RuntimeError("X server closed the connection")
            data += chunk
        return data

    def sync(self):
        """Round trip: every event sent before this call has been handled."""
        self.sock.sendall(struct.pack("<BxH", X_GET_INPUT_FOCUS, 1))
        while True:
            packet = self._read(32)
            kind = packet[0] & 0x7F
            if kind == 0:
                raise RuntimeError("X error %d" % packet[1])
            if kind == 1:
                self._read(struct.unpack_from("<I", packet, 4)[0] * 4)
                return
            self._event(packet, None)

    def _event(self, packet, now):
        kind = packet[0] & 0x7F
        if kind == CREATE_NOTIFY:
            window, _x, _y, width, height = struct.unpack_from("<IhhHH", packet, 8)
            self.sizes[window] = (width, height, packet[22])
        elif kind == CONFIGURE_NOTIFY:
            window = struct.unpack_from("<I", packet, 8)[0]
            width, height = struct.unpack_from("<HH", packet, 20)
            self.sizes[window] = (width, height, packet[26])
        elif kind == DESTROY_NOTIFY:
            self.sizes.pop(struct.unpack_from("<I", packet, 8)[0], None)
        elif kind == MAP_NOTIFY and now is not None:
            window = struct.unpack_from("<I", packet, 8)[0]
            width, height, override = self.sizes.get(window, (0, 0, 0))
            if not override and packet[12] == 0 and width >= WIDTH and height >= HEIGHT:
                return window, now
        return None

    def wait_for_main_window(self, deadline, process):
        """Returns (window, monotonic time of its MapNotify), or None."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or process.poll() is not None:
                return None
            ready, _, _ = select.select([self.sock], [], [], min(left, 0.1))
            if not ready:
                continue
            packet = self._read(32)
            now = time.monotonic()
            if packet[0] & 0x7F == 1:
                self._read(struct.unpack_from("<I", packet, 4)[0] * 4)
                continue
            hit = self._event(packet, now)
            if hit:
                return hit

    def drain(self):
        self.sync()
        self.sizes.clear()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_xvfb(workdir):
    read_end, write_end = os.pipe()
    log = open(os.path.join(workdir, "xvfb.log"), "wb")
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
         "-dpi", "96", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=log, stderr=log, start_new_session=True)
    os.close(write_end)
    text = b""
    deadline = time.monotonic() + 10
    while not text.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.2)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            text += chunk
    os.close(read_end)
    if not text.strip().isdigit():
        stop(server)
        raise RuntimeError("Xvfb did not start (see %s/xvfb.log)" % workdir)
    return server, int(text)


WINE = "/usr/lib/wine/wine64"


def start_wine(workdir, display):
    """A Wine prefix of its own with a Wine server that stays up until
    stop_wine(); returns the environment that runs programs in it."""
    env = dict(os.environ, WINEPREFIX=os.path.join(workdir, "wine"), WINEARCH="win64",
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d",
               DISPLAY=":%d" % display)
    log = open(os.path.join(workdir, "wine.log"), "wb")
    subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=log, stderr=log, check=True)
    subprocess.run(["wineserver", "-w"], env=env, check=True)
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    return env


def stop_wine(env):
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)


def windows_path(path):
    """A host path as Windows programs under Wine see it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_session_bus(workdir):
    """A private D-Bus session bus, as a desktop session has one.

    Without it Qt's D-Bus users make libdbus autolaunch a bus through
    dbus-launch while the programs start, which costs tens of milliseconds
    that no desktop user pays and leaves the bus running until Xvfb stops.
    Returns (process, address), or (None, None) when dbus-daemon is missing.
    """
    if not shutil.which("dbus-daemon"):
        return None, None
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=open(os.path.join(workdir, "dbus.log"), "wb"),
                           start_new_session=True)
    ready, _, _ = select.select([bus.stdout], [], [], 10)
    address = bus.stdout.readline().decode().strip() if ready else ""
    if not address:
        stop(bus)
        raise RuntimeError("dbus-daemon did not start (see %s/dbus.log)" % workdir)
    return bus, address


def start_demo_service(workdir, name="demo", public_port=None):
    """A copy of the demo service on a free port, its JSON files rewritten to
    public_port (default: its own), the port the program is given."""
    port = free_port()
    public_port = public_port or port
    site = os.path.join(workdir, name)
    shutil.copytree(os.path.join(ROOT, "demo"), site)
    for folder, _dirs, files in os.walk(site):
        for file_name in files:
            if file_name.endswith(".json"):
                path = os.path.join(folder, file_name)
                with open(path, "rb") as file:
                    data = file.read()
                with open(path, "wb") as file:
                    file.write(data.replace(DEMO_ADDRESS, b"127.0.0.1:%d" % public_port))
    # The demo's signatures go with the copy: signed again with the demo key,
    # as the vendor would after changing a file, for the demo's product.
    service = os.path.join(site, "velmora")
    if shutil.which("minisign"):
        with open(os.path.join(service, "public", "product.json"), encoding="utf-8") as file:
            product = json.load(file)["id"]
        # Every copy with the same signing time, as one release: the program
        # refuses a file signed before one it has accepted, and the launches
        # share its record.
        subprocess.run([os.path.join(ROOT, "scripts", "sign-service.sh"), "--product", product,
                        "--secret-key", DEMO_SECRET_KEY, "--timestamp", str(SIGNING_TIME), service],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    log = open(os.path.join(workdir, name + "-service.log"), "wb")
    service = subprocess.Popen(
        [sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
         "--directory", site], stdout=log, stderr=log, start_new_session=True)
    base = "http://127.0.0.1:%d/velmora" % port
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen(base + "/public/product.json", timeout=1) as reply:
                if port_in(reply.read(), public_port):
                    return service, base
        except OSError:
            pass
        if service.poll() is not None:
            break
        time.sleep(0.1)
    stop(service)
    raise RuntimeError("the demo service did not start (see %s/%s-service.log)"
                       % (workdir, name))


def serve_far_proxy(listen_port, upstream_port, rtt_ms, bandwidth, log_path):
    """Forwards 127.0.0.1:listen_port to upstream_port as a far network would.

    A new connection's first byte leaves one round trip after the connection
    was accepted (the handshake); every chunk, in both directions, arrives
    half a round trip after it was sent, in order, and no faster than
    bandwidth bytes per second (0: no cap). Logs "accept TIME ID" when the
    client connects (the program starts the request), "open TIME ID
    REQUEST-LINE" when the service receives a connection's first bytes and
    "close TIME ID" once the answer's last byte has reached the client; TIME is
    time.monotonic(), which is the same clock in every process."""
    half = rtt_ms / 2000.0
    log = open(log_path, "a", buffering=1)
    log_lock = threading.Lock()
    ids = iter(range(1, 1 << 30))

    def write_log(line):
        with log_lock:
            log.write(line + "\n")

    def pump(source, target, not_before, connection, upstream_direction):
        chunks = []
        ready = threading.Condition()
        finished = [False]

        def deliver():
            first = True
            while True:
                with ready:
                    while not chunks and not finished[0]:
                        ready.wait()
                    if not chunks:
                        break
                    due, data = chunks.pop(0)
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                try:
                    target.sendall(data)
                except OSError:
                    break
                if upstream_direction and first:
                    line = data.split(b"\r\n", 1)[0].decode("latin-1")
                    write_log("open %.6f %d %s" % (time.monotonic(), connection, line))
                first = False
            if not upstream_direction:
                write_log("close %.6f %d" % (time.monotonic(), connection))
            try:
                target.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        sender = threading.Thread(target=deliver, daemon=True)
        sender.start()
        free = 0.0
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            due = max(time.monotonic(), not_before) + half
            if data and bandwidth:
                free = max(due, free) + len(data) / bandwidth
                due = free
            with ready:
                if data:
                    chunks.append((due, data))
                else:
                    finished[0] = True
                ready.notify()
            if not data:
                break
        sender.join()

    def connection(client, accepted):
        number = next(ids)
        write_log("accept %.6f %d" % (accepted, number))
        try:
            upstream = socket.create_connection(("127.0.0.1", upstream_port))
        except OSError:
            client.close()
            return
        handshake = accepted + 2 * half
        up = threading.Thread(target=pump, args=(client, upstream, handshake, number, True),
                              daemon=True)
        up.start()
        pump(upstream, client, handshake, number, False)
        up.join()
        client.close()
        upstream.close()

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(64)
    while True:
        client, _address = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=connection, args=(client, time.monotonic()),
                         daemon=True).start()


class FarService:
    """The demo service behind the far proxy, for one round-trip time."""

    def __init__(self, workdir, rtt_ms, bandwidth):
        self.rtt = rtt_ms
        self.port = free_port()
        self.log_path = os.path.join(workdir, "far-%d.log" % rtt_ms)
        open(self.log_path, "w").close()
        self.service, service_base = start_demo_service(workdir, "far-%d" % rtt_ms, self.port)
        upstream = int(service_base.split(":")[2].split("/")[0])
        log = open(os.path.join(workdir, "far-%d-proxy.log" % rtt_ms), "wb")
        self.proxy = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--serve-far-proxy",
             "%d,%d,%d,%d,%s" % (self.port, upstream, rtt_ms, bandwidth, self.log_path)],
            stdout=log, stderr=log, start_new_session=True)
        self.base = "http://127.0.0.1:%d/velmora" % self.port
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    break
            except OSError:
                time.sleep(0.05)
        self.read = 0

    def requests_since_last(self):
        """[(path, started, opened, closed)] of the requests logged since the last
        call: when the program connected, when the service saw the request and
        when the answer had reached the program."""
        with open(self.log_path) as file:
            file.seek(self.read)
            text = file.read()
            self.read = file.tell()
        started, opened, closed = {}, {}, {}
        for line in text.splitlines():
            parts = line.split(" ", 3)
            if parts[0] == "accept":
                started[int(parts[2])] = float(parts[1])
            elif parts[0] == "open" and len(parts) == 4:
                target = parts[3].split(" ")[1] if " " in parts[3] else parts[3]
                opened[int(parts[2])] = (target.split("?")[0], float(parts[1]))
            elif parts[0] == "close":
                closed[int(parts[2])] = float(parts[1])
        return [(path, started.get(number, at), at, closed.get(number, float("inf")))
                for number, (path, at) in sorted(opened.items())]

    def stop(self):
        stop(self.proxy)
        stop(self.service)


def request_stages(requests):
    """How many request stages the program went through: a request is one
    stage later than the latest of those whose answer had arrived before the
    program started it (connected). When the service saw it says less: a
    request started before another's answer arrived may still reach the
    service after that, since the set-up of its connection costs a round trip
    of its own."""
    stages = []
    for _path, started, _opened, _closed in requests:
        earlier = [stage for (_p, _s, _o, closed), stage in zip(requests, stages)
                   if closed <= started]
        stages.append(1 + max(earlier, default=0))
    return max(stages, default=0)


def port_in(body, port):
    return (b"127.0.0.1:%d" % port) in body


def stop(process, grace=5.0):
    """SIGTERM, then SIGKILL after grace seconds. Returns wait4's rusage."""
    if process.returncode is not None:
        return None
    try:
        process.send_signal(signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + grace
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            process.returncode = os.waitstatus_to_exitcode(status)
            return usage
        if time.monotonic() > deadline:
            process.kill()
            pid, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            return usage
        time.sleep(0.005)


def proc_status(pid, task=None):
    path = "/proc/%d/status" % pid if task is None else "/proc/%d/task/%d/status" % (pid, task)
    fields = {}
    with open(path) as file:
        for line in file:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def kib(field):
    return int(field.split()[0])


def cpu_ticks(path):
    with open(path) as file:
        text = file.read()
    after = text[text.rindex(")") + 2:].split()
    return int(after[11]) + int(after[12])  # utime, stime


def thread_snapshot(pid):
    threads = {}
    for name in os.listdir("/proc/%d/task" % pid):
        tid = int(name)
        try:
            status = proc_status(pid, tid)
            ticks = cpu_ticks("/proc/%d/task/%d/stat" % (pid, tid))
        except (FileNotFoundError, ProcessLookupError):
            continue
        threads[tid] = (status["Name"], ticks, int(status["voluntary_ctxt_switches"]),
                        int(status["nonvoluntary_ctxt_switches"]))
    return threads


class Launcher:
    def __init__(self, watcher, display, base_url, bus_address, workdir, timeout):
        self.watcher = watcher
        self.workdir = workdir
        self.timeout = timeout
        runtime = os.path.join(workdir, "runtime")
        os.mkdir(runtime, 0o700)
        # The programs' application-data folder (the signing record) is the
        # run's own, as it would be a user's after the first start.
        self.env = dict(os.environ, DISPLAY=":%d" % display, QT_QPA_PLATFORM="xcb",
                        VELMORA_BASE_URL=base_url, XDG_RUNTIME_DIR=runtime,
                        XDG_DATA_HOME=os.path.join(workdir, "data"))
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        if bus_address:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus_address

    def launch(self, label, command, env=None):
        """Starts command (a list); returns (process, window, seconds until mapped).

        The launch's monotonic start time is kept in self.started."""
        self.watcher.drain()
        log = open(os.path.join(self.workdir, label + ".log"), "ab")
        start = self.started = time.monotonic()
        process = subprocess.Popen(command, env=dict(self.env, **(env or {})), stdout=log,
                                   stderr=log, stdin=subprocess.DEVNULL)
        log.close()
        hit = self.watcher.wait_for_main_window(start + self.timeout, process)
        if hit is None:
            stop(process)
            raise RuntimeError("%s showed no %dx%d window within %.0f s (exit code %s, see %s)"
                               % (label, WIDTH, HEIGHT, self.timeout, process.returncode,
                                  os.path.join(self.workdir, label + ".log")))
        self.check_owner(hit[0], process)
        return process, hit[0], hit[1] - start

    def check_owner(self, window, process):
        """Makes sure the mapped window is the launched program's (outside the timing)."""
        if not shutil.which("xprop"):
            return
        result = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"], env=self.env,
                                capture_output=True, text=True, timeout=5)
        owner = result.stdout.rpartition("=")[2].strip()
        if owner != str(process.pid):
            stop(process)
            raise RuntimeError("window 0x%x belongs to pid %r, not to %d"
                               % (window, owner, process.pid))

    def measure(self, label, command, settle, env=None):
        process, _window, seconds = self.launch(label, command, env)
        time.sleep(settle)
        if process.poll() is not None:
            raise RuntimeError("%s exited by itself (code %s)" % (label, process.returncode))
        status = proc_status(process.pid)
        usage = stop(process)
        return {"time": seconds * 1000.0, "hwm": kib(status["VmHWM"]) / 1024.0,
                "anon": kib(status["RssAnon"]) / 1024.0, "file": kib(status["RssFile"]) / 1024.0,
                "maxrss": (usage.ru_maxrss / 1024.0) if usage else float("nan")}

    def idle(self, label, command, wait, sample):
        process, window, seconds = self.launch(label, command)
        try:
            time.sleep(wait)
            ticks_per_second = os.sysconf("SC_CLK_TCK")
            before_cpu = cpu_ticks("/proc/%d/stat" % process.pid)
            before = thread_snapshot(process.pid)
            time.sleep(sample)
            after_cpu = cpu_ticks("/proc/%d/stat" % process.pid)
            after = thread_snapshot(process.pid)
            status = proc_status(process.pid)
        finally:
            stop(process)
        rows = []
        for tid in sorted(set(before) | set(after)):
            name, ticks1, vol1, invol1 = after.get(tid, before.get(tid))
            _, ticks0, vol0, invol0 = before.get(tid, (name, 0, 0, 0))
            note = "" if tid in before and tid in after else (
                " (new)" if tid not in before else " (ended)")
            rows.append((tid, name + note, (ticks1 - ticks0) / ticks_per_second,
                         vol1 - vol0, invol1 - invol0))
        return {"cpu": (after_cpu - before_cpu) / ticks_per_second, "threads": rows,
                "map_ms": seconds * 1000.0, "window": window, "hwm": kib(status["VmHWM"]) / 1024.0}


def load_average():
    """The 1, 5 and 15 minute load averages, to tell how busy the machine was."""
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])


class OtherLoad:
    """CPU time the rest of the machine used while the programs were measured.

    All CPUs' busy time from /proc/stat, less this script's own, that of the
    programs it launched and waited for, and that of its Xvfb, bus and demo
    service."""

    def __init__(self, helpers):
        self.helpers = [process for process in helpers if process]
        self.start = self.snapshot()

    def snapshot(self):
        with open("/proc/stat") as file:
            fields = [int(value) for value in file.readline().split()[1:]]
        busy = sum(fields[0:3]) + sum(fields[5:8])  # user nice system, irq softirq steal
        ticks_per_second = os.sysconf("SC_CLK_TCK")
        own = sum(os.times()[0:4]) * ticks_per_second
        for process in self.helpers:
            try:
                own += cpu_ticks("/proc/%d/stat" % process.pid)
            except (FileNotFoundError, ProcessLookupError):
                pass
        return time.monotonic(), busy, own

    def report(self):
        """Returns (seconds of others' CPU, wall seconds, share of all CPUs)."""
        end = self.snapshot()
        ticks_per_second = os.sysconf("SC_CLK_TCK")
        wall = end[0] - self.start[0]
        others = max(0.0, ((end[1] - self.start[1]) - (end[2] - self.start[2]))
                     / ticks_per_second)
        return others, wall, 100.0 * others / (wall * os.cpu_count())


def summary(values):
    return statistics.median(values), min(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build",
                        help="build tree configured with -DVELMORA_BENCH=ON (default: build-bench, "
                             "with --wine build-windows)")
    parser.add_argument("--wine", action="store_true",
                        help="launch the Windows builds (.exe) of the three programs under Wine")
    parser.add_argument("--runs", type=int, default=15, help="launches of each program (>= 10)")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unrecorded launches of each program first (default: %(default)s)")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds between the window appearing and reading the peak RSS")
    parser.add_argument("--timeout", type=float, default=20.0,
                        help="seconds a program may take to show its window")
    parser.add_argument("--idle-wait", type=float, default=5.0)
    parser.add_argument("--idle-sample", type=float, default=10.0)
    parser.add_argument("--no-idle", action="store_true", help="skip the idle CPU measurement")
    parser.add_argument("--keep", action="store_true", help="keep the work directory and logs")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra environment for every program (repeatable), e.g. "
                             "QT_XCB_GL_INTEGRATION=none")
    parser.add_argument("--rtt", action="append", type=int, default=[], metavar="MS",
                        help="also launch velmora-helper against the service behind a proxy "
                             "with this round-trip time in every round (repeatable)")
    parser.add_argument("--bandwidth", type=int, default=0, metavar="KIB_PER_S",
                        help="the proxy's cap per connection and direction (default: none)")
    parser.add_argument("--signed", action="store_true",
                        help="also launch velmora-helper with the demo's signing key, near by "
                             "and against every far service (needs minisign)")
    parser.add_argument("--serve-far-proxy", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve_far_proxy:
        listen, upstream, rtt, bandwidth, log_path = args.serve_far_proxy.split(",", 4)
        serve_far_proxy(int(listen), int(upstream), int(rtt), int(bandwidth), log_path)
        return
    if args.runs < 10:
        parser.error("--runs must be at least 10")
    if any(rtt <= 0 for rtt in args.rtt):
        parser.error("--rtt must be positive")

    if args.wine:
        args.build = args.build or os.path.join(ROOT, "build-windows")
        programs = {label: os.path.join(args.build, "bin", label + ".exe")
                    for label in ("velmora-helper", "bare-window", "fair-window")}
        if not os.access(WINE, os.X_OK):
            sys.exit("error: %s is missing (Debian package wine64)" % WINE)
    else:
        args.build = args.build or os.path.join(ROOT, "build-bench")
        programs = {"velmora-helper": os.path.join(args.build, "velmora-helper"),
                    "bare-window": os.path.join(args.build, "bench", "bare-window"),
                    "fair-window": os.path.join(args.build, "bench", "fair-window")}
    for label, path in programs.items():
        if not os.path.isfile(path):
            how = ("-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "
                   "-DVELMORA_WINDOWS_TOOLCHAIN=$(scripts/windows/build-toolchain.sh)"
                   if args.wine else "-DCMAKE_BUILD_TYPE=RelWithDebInfo")
            sys.exit("error: %s not found; build with: cmake -S %s -B %s -G Ninja %s "
                     "-DVELMORA_BENCH=ON && cmake --build %s"
                     % (path, ROOT, args.build, how, args.build))
    if not shutil.which("Xvfb"):
        sys.exit("error: Xvfb is missing (Debian package xvfb)")

    workdir = tempfile.mkdtemp(prefix="velmora-bench-")
    xvfb = service = bus = wine_env = None
    far = []
    try:
        xvfb, display = start_xvfb(workdir)
        bus, bus_address = start_session_bus(workdir)
        service, base_url = start_demo_service(workdir)
        # fair-window reads the same background picture the service hands out.
        background = os.path.join(workdir, "demo", "velmora", "images", "background.png")
        commands = {label: [path] for label, path in programs.items()}
        commands["fair-window"].append(background)
        if args.wine:
            wine_env = start_wine(workdir, display)
            commands = {label: [WINE, command[0]] + [windows_path(a) for a in command[1:]]
                        for label, command in commands.items()}
        watcher = RootWatcher(display)
        launcher = Launcher(watcher, display, base_url, bus_address, workdir, args.timeout)
        if wine_env:
            launcher.env.update({name: wine_env[name] for name in
                                 ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES")})
        for assignment in args.env:
            name, _, value = assignment.partition("=")
            launcher.env[name] = value
        print("Xvfb :%d, demo service %s, session bus %s, %d runs each (+%d warm-up), "
              "settle %.1f s%s" % (display, base_url, "private" if bus else "none (autolaunch)",
                                   args.runs, args.warmup, args.settle,
                                   ", Windows builds under Wine" if args.wine else ""), flush=True)
        if args.env:
            print("extra environment: %s" % " ".join(args.env), flush=True)
        for rtt in args.rtt:
            far.append(FarService(workdir, rtt, args.bandwidth * 1024))
        if far:
            print("far services: round trips %s ms, bandwidth %s"
                  % (", ".join(str(service.rtt) for service in far),
                     "%d KiB/s" % args.bandwidth if args.bandwidth else "not capped"), flush=True)
        print("load average before: %s (%d CPUs)" % (load_average(), os.cpu_count()), flush=True)

        # Every launch of a round: the three programs near by, then the helper
        # against each far service.
        launches = [(label, command, None, None) for label, command in commands.items()]
        signed = {}
        if args.signed:
            with open(DEMO_PUBLIC_KEY) as key_file:
                signed = {"VELMORA_SIGNING_KEY": key_file.read().splitlines()[1].strip()}
            launches.append(("helper signed", commands["velmora-helper"], dict(signed), None))
        for service_far in far:
            launches.append(("helper @%d ms" % service_far.rtt, commands["velmora-helper"],
                             {"VELMORA_BASE_URL": service_far.base}, service_far))
            if args.signed:
                launches.append(("signed @%d ms" % service_far.rtt, commands["velmora-helper"],
                                 dict(signed, VELMORA_BASE_URL=service_far.base), service_far))
        results = {launch[0]: [] for launch in launches}
        other_load = OtherLoad([xvfb, bus, service] + [f.proxy for f in far]
                               + [f.service for f in far])
        for round_number in range(args.warmup + args.runs):
            for label, command, env, service_far in launches:
                sample = launcher.measure(label.split(" ")[0] if service_far or env else label,
                                          command, args.settle, env)
                extra = ""
                if service_far:
                    requests = service_far.requests_since_last()
                    sample["stages"] = request_stages(requests)
                    sample["seen"] = {}
                    for path, _started, opened, _closed in requests:
                        sample["seen"].setdefault(path, (opened - launcher.started) * 1000.0)
                    extra = "  %d stages" % sample["stages"]
                if round_number >= args.warmup:
                    results[label].append(sample)
                print("  %-2s %-15s %7.1f ms  VmHWM %6.1f MiB  ru_maxrss %6.1f MiB  "
                      "(RSS now: anon %5.1f, file %5.1f MiB)%s"
                      % ("w" if round_number < args.warmup else round_number - args.warmup + 1,
                         label, sample["time"], sample["hwm"], sample["maxrss"],
                         sample["anon"], sample["file"], extra), flush=True)
                time.sleep(0.1)

        print("load average after: %s" % load_average())
        print("CPU used by other processes during the rounds: %.1f s in %.1f s (%.0f %% of %d CPUs)"
              % (other_load.report() + (os.cpu_count(),)))
        print()
        print("%-15s %-28s %-28s %-10s" % ("", "window mapped [ms]", "peak RSS VmHWM [MiB]",
                                           "ru_maxrss"))
        print("%-15s %8s %9s %9s  %8s %9s %9s  %8s" % ("program", "median", "min", "max",
                                                       "median", "min", "max", "median"))
        medians = {}
        for label in results:
            times = summary([s["time"] for s in results[label]])
            hwms = summary([s["hwm"] for s in results[label]])
            maxrss = statistics.median([s["maxrss"] for s in results[label]])
            medians[label] = (times[0], hwms[0])
            print("%-15s %8.1f %9.1f %9.1f  %8.1f %9.1f %9.1f  %8.1f"
                  % ((label,) + times + hwms + (maxrss,)))
        for label, baseline in (("velmora-helper", "bare-window"),
                                ("velmora-helper", "fair-window"),
                                ("fair-window", "bare-window")):
            upper, lower = medians[label], medians[baseline]
            print("ratio %s / %s (medians): time %.2f, memory %.2f; difference: "
                  "time %+.1f ms, memory %+.1f MiB"
                  % (label, baseline, upper[0] / lower[0], upper[1] / lower[1],
                     upper[0] - lower[0], upper[1] - lower[1]))
        if args.signed:
            upper, lower = medians["helper signed"], medians["velmora-helper"]
            print("ratio helper signed / velmora-helper (medians): time %.2f, memory %.2f; "
                  "difference: time %+.1f ms, memory %+.1f MiB"
                  % (upper[0] / lower[0], upper[1] / lower[1], upper[0] - lower[0],
                     upper[1] - lower[1]))
        if far:
            near = medians["velmora-helper"][0]
            print()
            print("far services (medians; 'beyond near' is the difference to velmora-helper near "
                  "by, in round trips)")
            print("%-8s %10s %14s %7s  %s" % ("rtt", "window", "beyond near", "stages",
                                             "service saw [ms after launch]"))
            far_labels = [("helper @%d ms" % f.rtt, f) for f in far]
            if args.signed:
                far_labels += [("signed @%d ms" % f.rtt, f) for f in far]
            for label, service_far in far_labels:
                samples = results[label]
                stages = sorted(s["stages"] for s in samples)
                paths = []
                for sample in samples:
                    for path in sample["seen"]:
                        if path not in paths:
                            paths.append(path)
                seen = []
                for path in paths:
                    times = [s["seen"][path] for s in samples if path in s["seen"]]
                    seen.append("%s %.0f" % (path.rsplit("/", 1)[-1], statistics.median(times)))
                window = medians[label][0]
                print("%-14s %7.1f ms %6.1f ms %4.1f %4d-%d  %s"
                      % (label.replace("helper ", ""), window, window - near,
                         (window - near) / service_far.rtt, stages[0], stages[-1],
                         ", ".join(seen)))

        if not args.no_idle:
            for label in programs:
                idle = launcher.idle(label, commands[label], args.idle_wait, args.idle_sample)
                print()
                print("idle %s: mapped after %.0f ms, then %.0f s wait, %.0f s sample"
                      % (label, idle["map_ms"], args.idle_wait, args.idle_sample))
                print("  CPU used: %.2f s (utime+stime, clock ticks of %.0f ms)"
                      % (idle["cpu"], 1000.0 / os.sysconf("SC_CLK_TCK")))
                print("  %-8s %-22s %8s %10s %12s" % ("tid", "thread", "cpu [s]",
                                                      "voluntary", "involuntary"))
                for tid, name, cpu, vol, invol in idle["threads"]:
                    print("  %-8d %-22s %8.2f %10d %12d" % (tid, name, cpu, vol, invol))
                total_vol = sum(row[3] for row in idle["threads"])
                print("  context switches in %.0f s: %d voluntary (%.1f wake-ups/s)"
                      % (args.idle_sample, total_vol, total_vol / args.idle_sample))
    finally:
        if wine_env:
            stop_wine(wine_env)
        for service_far in far:
            service_far.stop()
        if service:
            stop(service)
        if bus:
            stop(bus)
        if xvfb:
            stop(xvfb)
        if args.keep:
            print("work directory kept: %s" % workdir)
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
