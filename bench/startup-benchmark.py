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

Then it watches velmora-helper (and both baselines, for comparison) while idle:
IDLE_WAIT seconds after the window appears it samples utime+stime and the
context switches of every thread over IDLE_SAMPLE seconds.

Needs Xvfb (xprop and dbus-daemon are used when present) and a build with
-DVELMORA_BENCH=ON. Python standard library only. Not part of the test suite.

    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DVELMORA_BENCH=ON -DBUILD_TESTING=OFF
    cmake --build build-bench
    bench/startup-benchmark.py [--build DIR] [--runs N] [--env NAME=VALUE]
"""

import argparse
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
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 900, 600
DEMO_ADDRESS = b"127.0.0.1:8088"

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
         "-nolisten", "tcp", "-noreset"],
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


def start_demo_service(workdir):
    port = free_port()
    site = os.path.join(workdir, "demo")
    shutil.copytree(os.path.join(ROOT, "demo"), site)
    for folder, _dirs, files in os.walk(site):
        for name in files:
            if name.endswith(".json"):
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    data = file.read()
                with open(path, "wb") as file:
                    file.write(data.replace(DEMO_ADDRESS, b"127.0.0.1:%d" % port))
    log = open(os.path.join(workdir, "demo-service.log"), "wb")
    service = subprocess.Popen(
        [sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
         "--directory", site], stdout=log, stderr=log, start_new_session=True)
    base = "http://127.0.0.1:%d/velmora" % port
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen(base + "/public/product.json", timeout=1) as reply:
                if port_in(reply.read(), port):
                    return service, base
        except OSError:
            pass
        if service.poll() is not None:
            break
        time.sleep(0.1)
    stop(service)
    raise RuntimeError("the demo service did not start (see %s/demo-service.log)" % workdir)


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
        self.env = dict(os.environ, DISPLAY=":%d" % display, QT_QPA_PLATFORM="xcb",
                        VELMORA_BASE_URL=base_url, XDG_RUNTIME_DIR=runtime)
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        if bus_address:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus_address

    def launch(self, label, command):
        """Starts command (a list); returns (process, window, seconds until mapped)."""
        self.watcher.drain()
        log = open(os.path.join(self.workdir, label + ".log"), "ab")
        start = time.monotonic()
        process = subprocess.Popen(command, env=self.env, stdout=log, stderr=log,
                                   stdin=subprocess.DEVNULL)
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

    def measure(self, label, command, settle):
        process, _window, seconds = self.launch(label, command)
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
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"),
                        help="build tree configured with -DVELMORA_BENCH=ON (default: %(default)s)")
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
    args = parser.parse_args()
    if args.runs < 10:
        parser.error("--runs must be at least 10")

    programs = {"velmora-helper": os.path.join(args.build, "velmora-helper"),
                "bare-window": os.path.join(args.build, "bench", "bare-window"),
                "fair-window": os.path.join(args.build, "bench", "fair-window")}
    for label, path in programs.items():
        if not os.access(path, os.X_OK):
            sys.exit("error: %s not found; build with: cmake -S %s -B %s -G Ninja "
                     "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=ON && cmake --build %s"
                     % (path, ROOT, args.build, args.build))
    if not shutil.which("Xvfb"):
        sys.exit("error: Xvfb is missing (Debian package xvfb)")

    workdir = tempfile.mkdtemp(prefix="velmora-bench-")
    xvfb = service = bus = None
    try:
        xvfb, display = start_xvfb(workdir)
        bus, bus_address = start_session_bus(workdir)
        service, base_url = start_demo_service(workdir)
        # fair-window reads the same background picture the service hands out.
        background = os.path.join(workdir, "demo", "velmora", "images", "background.png")
        commands = {label: [path] for label, path in programs.items()}
        commands["fair-window"].append(background)
        watcher = RootWatcher(display)
        launcher = Launcher(watcher, display, base_url, bus_address, workdir, args.timeout)
        for assignment in args.env:
            name, _, value = assignment.partition("=")
            launcher.env[name] = value
        print("Xvfb :%d, demo service %s, session bus %s, %d runs each (+%d warm-up), "
              "settle %.1f s" % (display, base_url, "private" if bus else "none (autolaunch)",
                                 args.runs, args.warmup, args.settle), flush=True)
        if args.env:
            print("extra environment: %s" % " ".join(args.env), flush=True)
        print("load average before: %s (%d CPUs)" % (load_average(), os.cpu_count()), flush=True)

        results = {label: [] for label in programs}
        other_load = OtherLoad([xvfb, bus, service])
        for round_number in range(args.warmup + args.runs):
            for label, command in commands.items():
                sample = launcher.measure(label, command, args.settle)
                if round_number >= args.warmup:
                    results[label].append(sample)
                print("  %-2s %-15s %7.1f ms  VmHWM %6.1f MiB  ru_maxrss %6.1f MiB  "
                      "(RSS now: anon %5.1f, file %5.1f MiB)"
                      % ("w" if round_number < args.warmup else round_number - args.warmup + 1,
                         label, sample["time"], sample["hwm"], sample["maxrss"],
                         sample["anon"], sample["file"]), flush=True)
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
        for label in programs:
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
