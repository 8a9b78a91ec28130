#!/usr/bin/env python3
"""Scale ladder: generated captures of many sessions and large carousels, replayed once each by
the program while a client polls the routes the web interface polls, as the interface does.

For every rung it prints the CPU seconds the program spent per second of stream, its peak
resident memory, the bitrate packet counts it dropped (its log), the bytes per second of the
NIP tree page's polling and the p50/p99 latency of each polled route. Run by hand against a
Release build (not in CI):

    cmake --build build/release --target skerrow skerrow-capgen
    bench/scale.py build/release                   # every rung
    bench/scale.py build/release --rungs s400      # some of them
    bench/scale.py build/release --rungs f5000-long   # 5,000 files, 600 s storage, RSS over time

Captures are written once to --work (default /tmp/skerrow-scale) and kept for the next run.
"""
import argparse
import http.client
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time
import urllib.request
from dataclasses import dataclass, field

CLK_TCK = os.sysconf("SC_CLK_TCK")
PROGRAM = None  # --program: another build of the program (e.g. a copy kept from before a change)


@dataclass
class Rung:
    name: str
    sessions: int
    files: int
    size: int            # bytes of each file
    mbps: float          # total bit rate of the sessions
    duration_s: int = 25
    fdt_repeat_ms: int = 1000
    file_repeat_ms: int = 500
    storage_s: int = 600
    page: str = "tree"   # the page polled: "tree" (overview) or "carousel" (one session's table)
    loop: bool = False   # long rung: the capture replays in a loop for `run_s`
    run_s: int = 0
    note: str = ""


RUNGS = [
    Rung("s10", 10, 20, 20_000, 2.8, note="10 sessions x 20 files"),
    Rung("s100", 100, 20, 20_000, 27, note="100 sessions x 20 files"),
    Rung("s400", 400, 10, 10_000, 58, note="400 sessions x 10 files"),
    Rung("f5000", 5, 5000, 4_000, 34, fdt_repeat_ms=5000, file_repeat_ms=0, page="carousel",
         note="5 sessions x 5,000 files"),
    Rung("big", 10, 4, 8_000_000, 100, note="10 sessions x 4 files of 8 MB, 100 Mbit/s"),
    # Memory soak: the 5,000-file capture looped for longer than the 600 s storage window.
    Rung("f5000-long", 5, 5000, 4_000, 34, fdt_repeat_ms=5000, file_repeat_ms=0, page="carousel",
         loop=True, run_s=720, note="5,000 files looped 720 s"),
]


def description(r: Rung) -> dict:
    per_session = int(r.mbps * 1e6 / r.sessions)
    sessions = [{
        "name": "announcement channel",
        "announcement": True,
        "bitrate": 2_000_000,
        "files": [{"gateway_configuration": True, "repeat_ms": 5000}],
    }]
    for i in range(r.sessions):
        sessions.append({
            "name": f"s{i}",
            "group": f"239.100.{i // 250}.{i % 250 + 1}", "port": 5000, "tsi": 10 + i,
            "bitrate": per_session, "parallel_files": 3, "fdt_repeat_ms": r.fdt_repeat_ms,
            "service_class": "urn:dvb:metadata:cs:MulticastTransportObjectTypeCS:2021:carousel",
            "files": [{"location": f"http://scale.test/s{i}/file-{j:05d}.bin", "type": "application/octet-stream",
                       "size": r.size, "repeat_ms": r.file_repeat_ms} for j in range(r.files)],
        })
    return {"duration_ms": r.duration_s * 1000, "seed": 33, "close_sessions": False, "sessions": sessions}


def capture(build: str, work: str, r: Rung) -> str:
    os.makedirs(work, exist_ok=True)
    base = r.name.removesuffix("-long")
    desc = json.dumps(description(r), indent=1)
    djson, pcap = os.path.join(work, base + ".json"), os.path.join(work, base + ".pcap")
    if os.path.exists(pcap) and os.path.exists(djson) and open(djson).read() == desc:
        return pcap
    with open(djson, "w") as f:
        f.write(desc)
    t = time.time()
    subprocess.run([os.path.join(build, "tools/capgen/skerrow-capgen"), djson, "--pcap", pcap],
                   check=True, stdout=subprocess.DEVNULL)
    print(f"  generated {pcap} ({os.path.getsize(pcap) / 1e6:.0f} MB) in {time.time() - t:.0f} s", file=sys.stderr)
    return pcap


class Program:
    def __init__(self, build: str, pcap: str, r: Rung, work: str):
        self.log_path = os.path.join(work, r.name + ".log")
        self.log = open(self.log_path, "w")
        args = [PROGRAM or os.path.join(build, "src/skerrow"), "--pcap-file", pcap, "--bind-addr", "127.0.0.1:0",
                "--storage-duration", str(r.storage_s)]
        args = args[:1] + args[3:]  # the context is created below: --pcap-file would loop the capture
        env = dict(os.environ, NO_COLOR="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self.port = None
        for _ in range(200):
            m = re.search(r"http://localhost:(\d+)", open(self.log_path).read())
            if m:
                self.port = int(m.group(1))
                break
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not self.port:
            self.stop()
            sys.exit("the program did not start:\n" + open(self.log_path).read())
        self.ctx = 0
        if True:
            body = {"name": r.name, "pcap_file": os.path.abspath(pcap), "enable_loop": r.loop,
                    "average_time_window_ms": 100, "sample_rate": 50, "max_storage_duration_s": r.storage_s}
            req = urllib.request.Request(f"http://127.0.0.1:{self.port}/api/core/create_ctx", json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
            self.ctx = int(urllib.request.urlopen(req).read())

    def cpu_s(self) -> float:
        fields = open(f"/proc/{self.proc.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK

    def status(self, key: str) -> int:
        for line in open(f"/proc/{self.proc.pid}/status"):
            if line.startswith(key + ":"):
                return int(line.split()[1])
        return 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


class Client:
    """Polls as the web interface does, on one kept-alive connection as a browser keeps; records
    every answer's latency and size per route."""

    def __init__(self, port: int):
        self.port = port
        self.conn = None
        self.lat = {}
        self.bytes = {}
        self.lock = threading.Lock()
        self.ctx = 0

    def fetch(self, method: str, path: str, data, headers):
        """The answer's body, on the kept connection (opened again once if the server closed it)."""
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            try:
                self.conn.request(method, path, body=data, headers=headers)
                res = self.conn.getresponse()
                text = res.read()
                if res.will_close:
                    self.conn.close()
                    self.conn = None
                return text if res.status < 400 else None
            except (http.client.HTTPException, OSError):
                self.conn.close()
                self.conn = None
                if attempt:
                    return None
        return None

    def call(self, route: str, body=None, query: str = "", counted: bool = True):
        """The answer, or None; `counted`: recorded with the page's polling."""
        path = "/api" + route + (("?" + query) if query else "")
        data = None if body is None else json.dumps(body).encode()
        t = time.perf_counter()
        text = self.fetch("POST" if data else "GET", path, data, {"Content-Type": "application/json"} if data else {})
        if text is None:
            return None
        dt = time.perf_counter() - t
        if not counted:
            return json.loads(text) if text else None
        with self.lock:
            self.lat.setdefault(route, []).append(dt)
            self.bytes[route] = self.bytes.get(route, 0) + len(text)
        return json.loads(text) if text else None


def iso(t: str, minus_s: float) -> str:
    from datetime import datetime, timedelta, timezone
    d = datetime.fromisoformat(t.replace("Z", "+00:00")) - timedelta(seconds=minus_s)
    return d.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def key_of(e: dict) -> str:
    return json.dumps(e, sort_keys=True)


class TreePage:
    """The NIP tree overview: reader progress, the category plot and a page of the per-session
    plot every second (only the points since the last answer), the tree every 10 s, a few
    carousels for the DASH/HLS marks every 3 s, over a 30 s range."""

    per_session_panel = 8  # series the per-session plot shows at once (its page)

    def __init__(self, c: Client):
        self.c = c
        self.nodes = []
        self.held = {}  # plot -> max_timestamp of its last answer (for the incremental plots)
        self.tick = 0
        self.mark_next = 0

    def step(self):
        c = self.c
        if self.tick % 10 == 0:
            self.nodes = c.call("/mgc/get_nip_tree", query=f"ctx={c.ctx}") or []
        now = c.call("/bitrate/gettimeoffset", query=f"ctx={c.ctx}")
        if now:
            self.plots(now)
        if self.tick % 3 == 0:
            self.marks()
        self.tick += 1

    def plots(self, now: str):
        c = self.c
        start = iso(now, 30)
        cat_since = self.held.get("categories")
        q = f"ctx={c.ctx}&start_time={start}" + (f"&since={cat_since}" if cat_since else "")
        a = c.call("/bitrate/data", query=q)
        if a and a.get("max_timestamp"):
            self.held["categories"] = a["max_timestamp"]
        eps = sorted((n["endpoint"] for n in self.nodes), key=key_of)[: self.per_session_panel]
        if eps:
            since = self.held.get("sessions")
            body = {"ctx": c.ctx, "endpoints": eps, "start_time": start, "end_time": None}
            if since:
                body["since"] = since
            a = c.call("/bitrate/endpoint_data", body)
            if a and a.get("max_timestamp"):
                self.held["sessions"] = a["max_timestamp"]

    def marks(self):
        # A few carousels per round, round robin (the page rechecks each after a while).
        c = self.c
        if not self.nodes:
            return
        for _ in range(min(6, len(self.nodes))):
            self.mark_next %= len(self.nodes)
            c.call("/carousels/get_carousel", {"ctx": c.ctx, "endpoint": self.nodes[self.mark_next]["endpoint"]})
            self.mark_next += 1


class TreePageBefore(TreePage):
    """The overview as it was: every session's series, whole range, every second; the marks by
    fetching every session's carousel."""

    def plots(self, now: str):
        c = self.c
        start = iso(now, 30)
        self.c.call("/bitrate/data", query=f"ctx={c.ctx}&start_time={start}")
        eps = sorted((n["endpoint"] for n in self.nodes), key=key_of)
        if eps:
            self.c.call("/bitrate/endpoint_data", {"ctx": c.ctx, "endpoints": eps, "start_time": start, "end_time": None})

    def marks(self):
        c = self.c
        for n in self.nodes:
            self.c.call("/carousels/get_carousel", {"ctx": c.ctx, "endpoint": n["endpoint"]})


class CarouselPage:
    """One session's node page: its carousel table (files and their reception histories) every
    `interval_s`, its bitrate plot every second."""

    def __init__(self, c: Client, interval_s: int):
        self.c = c
        self.interval = interval_s
        self.endpoint = None
        self.tick = 0

    def step(self):
        c = self.c
        if self.endpoint is None:
            nodes = c.call("/mgc/get_nip_tree", query=f"ctx={c.ctx}") or []
            files = [n["endpoint"] for n in nodes if n["endpoint"].get("TransportDestinationPort") == 5000]
            self.endpoint = files[0] if files else None
        if self.endpoint is None:
            return
        if self.tick % self.interval == 0:
            c.call("/carousels/get_carousel", {"ctx": c.ctx, "endpoint": self.endpoint})
            c.call("/carousels/get_file_rates", {"ctx": c.ctx, "endpoint": self.endpoint})
        now = c.call("/bitrate/gettimeoffset", query=f"ctx={c.ctx}")
        if now:
            c.call("/bitrate/endpoint_data", {"ctx": c.ctx, "endpoints": [self.endpoint], "start_time": iso(now, 30),
                                              "end_time": None})
        self.tick += 1


def percentile(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))] * 1000


def run(build: str, work: str, r: Rung, before: bool):
    pcap = capture(build, work, r)
    prog = Program(build, pcap, r, work)
    client = Client(prog.port)
    client.ctx = prog.ctx
    if r.page == "tree":
        page = TreePageBefore(client) if before else TreePage(client)
    else:
        page = CarouselPage(client, 2 if before else 10)
    if r.page == "tree":
        # The page is opened on a running stream: the measure starts once the tree has nodes, so
        # that whether the page's first tree answer came just before or just after the first
        # announcement does not decide what it polls in its first ten seconds.
        ready_by = time.time() + 5
        while time.time() < ready_by and not client.call("/mgc/get_nip_tree", query=f"ctx={client.ctx}", counted=False):
            time.sleep(0.02)
    t0 = time.time()
    cpu0 = prog.cpu_s()
    # Tree-page traffic counted from the first second the tree has nodes (before: every route).
    # A replay that falls behind capture pace still runs to its end (bounded).
    end_by = t0 + (r.run_s if r.loop else r.duration_s * 8 + 60)
    last_stats = {}
    rss_log = []
    next_rss = t0
    while time.time() < end_by:
        tick = time.time()
        page.step()
        stats = client.call("/receiver/get_stats", {"ctx": client.ctx}) or {}
        if stats:
            last_stats = stats
        if time.time() >= next_rss:
            rss_log.append((int(time.time() - t0), prog.status("VmRSS") // 1024))
            next_rss += 60 if r.loop else 5
        # "Stopped" before the first packet is the context's state before its thread runs.
        if not r.loop and (stats.get("status") == "Error" or
                           (stats.get("status") == "Stopped" and stats.get("last_packet_time"))):
            break
        time.sleep(max(0.0, 1.0 - (time.time() - tick)))
    elapsed = time.time() - t0
    cpu = prog.cpu_s() - cpu0
    peak = prog.status("VmHWM") // 1024
    rss = prog.status("VmRSS") // 1024
    prog.stop()
    log = open(prog.log_path, errors="replace").read()
    dropped = log.count("Failed to send data to BitrateActor")
    # Stream seconds replayed: up to the last packet read (capgen's captures start at 2026-01-01).
    stream_s = r.run_s if r.loop else r.duration_s
    if not r.loop and last_stats.get("last_packet_time"):
        from datetime import datetime
        last = datetime.fromisoformat(last_stats["last_packet_time"].replace("Z", "+00:00")).timestamp()
        stream_s = max(1.0, min(stream_s, last - 1767225600))
    page_bytes = sum(client.bytes.values())
    lat = {k: (percentile(v, 50), percentile(v, 99), len(v)) for k, v in sorted(client.lat.items())}
    return {
        "rung": r.name, "note": r.note, "cpu_per_stream_s": cpu / stream_s, "peak_rss_mb": peak, "end_rss_mb": rss,
        "dropped": dropped, "page_kb_s": page_bytes / 1024 / elapsed, "elapsed": elapsed, "lat": lat,
        "rss_log": rss_log, "mbps": r.mbps, "pace": stream_s / elapsed,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default="build/release")
    ap.add_argument("--work", default="/tmp/skerrow-scale")
    ap.add_argument("--rungs", default="s10,s100,s400,f5000,big")
    ap.add_argument("--before", action="store_true", help="poll as the interface did before the scale work")
    ap.add_argument("--program", help="the program to run (default: BUILD/src/skerrow)")
    a = ap.parse_args()
    global PROGRAM
    PROGRAM = a.program
    wanted = a.rungs.split(",")
    results = []
    for r in RUNGS:
        if r.name not in wanted:
            continue
        print(f"rung {r.name}: {r.note}", file=sys.stderr)
        res = run(a.build, a.work, r, a.before)
        results.append(res)
        print(json.dumps(res), file=sys.stderr)
    print()
    print("| rung | Mbit/s | CPU s / stream s | stream s / wall s | peak RSS MB | end RSS MB | bitrate counts dropped | page polling KB/s |")
    print("|---|---|---|---|---|---|---|---|")
    for x in results:
        print(f"| {x['note']} | {x['mbps']:g} | {x['cpu_per_stream_s']:.3f} | {x['pace']:.2f} | {x['peak_rss_mb']} | "
              f"{x['end_rss_mb']} | {x['dropped']} | {x['page_kb_s']:.0f} |")
    print()
    print("| rung | route | p50 ms | p99 ms | calls |")
    print("|---|---|---|---|---|")
    for x in results:
        for route, (p50, p99, n) in x["lat"].items():
            print(f"| {x['rung']} | {route} | {p50:.1f} | {p99:.1f} | {n} |")
    for x in results:
        if len(x["rss_log"]) > 2 and x["rung"].endswith("-long"):
            print()
            print(f"RSS over time ({x['rung']}): " + ", ".join(f"{t}s {m}MB" for t, m in x["rss_log"]))


if __name__ == "__main__":
    main()
