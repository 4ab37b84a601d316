#!/usr/bin/env python3
"""Many short connections in a minute, the mail program closing first, on loopback.

Each way (nginx stream, haproxy tcp mode, and each headless corvex given) runs
in a network namespace of its own, so that every way starts with no port of
this machine waiting out its time after a close, in front of an smtp-sink of
its own. The client opens --connections connections at an even pace over
--seconds seconds (one at a time, as a mail program that sends one message
after another), reads the greeting, and closes first; connect-to-greeting is
timed for each. Printed per way (medians of the rounds): the 50th and 99th
percentile of the first thousand connections and of the last thousand, the
99th of all, the ratio of the last thousand's 99th to the first thousand's,
and the connections per second reached. As root (namespaces); the peers as
in compare_programs.py.

Usage:
    bench/relay/port_churn.py --corvex before=/path/corvex --corvex after=build/.../corvex \
        --reg build/.../corvex-reg [--rounds 3] [--connections 20000] [--seconds 60]
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_programs import Corvex, Nginx, Proc, free_port, haproxy, wait_port  # noqa: E402


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def churn(port, count, seconds):
    """Connect-to-greeting times in ms, in order, and the rate reached."""
    times = []
    start = time.monotonic()
    for i in range(count):
        due = start + i * seconds / count
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        began = time.monotonic()
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        data = b""
        while not data.endswith(b"\n"):
            piece = s.recv(512)
            if not piece:
                break
            data += piece
        times.append((time.monotonic() - began) * 1000)
        s.close()  # the mail program closes first
        if not data.startswith(b"220"):
            raise RuntimeError(f"connection {i}: no greeting ({data!r})")
    return times, count / (time.monotonic() - start)


def inner(o):
    """One way in this (fresh) namespace; prints its figures as JSON."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    folder = tempfile.mkdtemp(prefix="corvex-churn-")
    procs = []
    try:
        sink = free_port()
        args = ["smtp-sink", "-m", "8192"] + (["-u", "nobody"] if os.geteuid() == 0 else [])
        procs.append(Proc(args + [f"127.0.0.1:{sink}", "4096"]))
        wait_port(sink)
        if o.inner == "nginx":
            nginx = Nginx(folder)
            port = nginx.forward(sink)
            procs.append(nginx.start())
        elif o.inner == "haproxy":
            port, p = haproxy(folder, "haproxy", f"127.0.0.1:{sink}")
            procs.append(p)
        else:
            c = Corvex(o.path, o.reg, os.path.join(folder, "corvex"), sink, 0, False, "")
            procs.append(c.proc)
            port = c.port
        if not wait_port(port):
            raise RuntimeError(f"{o.inner}: nothing listens on {port}")
        # wait_port's own connection is the first one; a quiet moment after it.
        time.sleep(1)
        times, rate = churn(port, o.connections, o.seconds)
        print(json.dumps({"first": times[:1000], "last": times[-1000:],
                          "p99": percentile(times, 0.99), "rate": rate}))
    finally:
        for p in reversed(procs):
            p.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvex", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--reg", help="the corvex-reg program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--connections", type=int, default=20000)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--inner", help=argparse.SUPPRESS)
    parser.add_argument("--path", help=argparse.SUPPRESS)
    o = parser.parse_args()
    if o.inner:
        return inner(o)
    ways = [("nginx", None), ("haproxy", None)] + [tuple(c.split("=", 1)) for c in o.corvex]
    figures = {name: [] for name, _ in ways}
    print(f"\n{o.connections} connections over {o.seconds:.0f} s each way, the mail program "
          f"closing first; medians of {o.rounds} rounds; load average at the start: "
          f"{os.getloadavg()[0]:.1f}", flush=True)
    for r in range(o.rounds):
        for name, path in ways:
            argv = ["unshare", "-n", sys.executable, os.path.abspath(__file__), "--inner",
                    name if path is None else "corvex", "--connections", str(o.connections),
                    "--seconds", str(o.seconds)]
            if path:
                argv += ["--path", path, "--reg", o.reg]
            out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
            figures[name].append(json.loads(out.strip().splitlines()[-1]))
            print(f"round {r + 1}: {name} done", file=sys.stderr, flush=True)
    print("\n| way | first 1000 p50 / p99 ms | last 1000 p50 / p99 ms | all p99 ms | "
          "last p99 / first p99 | connections/s |")
    print("|---|---|---|---|---|---|")
    for name, _ in ways:
        runs = figures[name]
        med = statistics.median
        f50 = med(percentile(x["first"], 0.5) for x in runs)
        f99 = med(percentile(x["first"], 0.99) for x in runs)
        l50 = med(percentile(x["last"], 0.5) for x in runs)
        l99 = med(percentile(x["last"], 0.99) for x in runs)
        a99 = med(x["p99"] for x in runs)
        ratio = med(percentile(x["last"], 0.99) / percentile(x["first"], 0.99) for x in runs)
        rate = med(x["rate"] for x in runs)
        print(f"| {name} | {f50:.2f} / {f99:.2f} | {l50:.2f} / {l99:.2f} | {a99:.2f} | "
              f"{ratio:.2f} | {rate:.0f} |")
    print(f"\nLoad average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
