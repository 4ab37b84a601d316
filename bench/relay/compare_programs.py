#!/usr/bin/env python3
"""The real corvex program beside the event-loop proxies, on loopback.

Runs headless corvex programs (one or more builds, e.g. the one before a change
and the one after it, each with the connection log off and on) beside socat,
nginx (stream) and haproxy (tcp mode) in plain SMTP, and beside stunnel4,
haproxy (ssl verify required) and socat in TLS SMTP, alternating every way
round by round, and prints the medians of the rounds, the ratios, CPU time per
message, idle resident memory per relayed connection and system calls per
connection. Figures are taken side by side in one run, so the ratios hold on a
busy machine; the load average is printed with them.

The peers are Debian packages (as root):
    apt-get install socat nginx libnginx-mod-stream haproxy stunnel4 strace openssl
    echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
    DEBIAN_FRONTEND=noninteractive apt-get install -y postfix   # smtp-source, smtp-sink

Usage:
    bench/relay/compare_programs.py --corvex before=/path/corvex --corvex after=build/.../corvex \
        --reg build/.../corvex-reg [--rounds 3] [--sessions 1,10,20,50] [--sizes-kib 4,32]
        [--tls-sessions 1,20] [--messages 1000] [--idle 500] [--syscall-messages 200]

Every server is on 127.0.0.1 with a port of its own, in front of one smtp-sink:
    direct         smtp-source talks to smtp-sink
    socat          TCP-LISTEN ...,fork,backlog=4096,nodelay -> TCP ...,nodelay
    nginx          stream proxy, worker_processes auto, tcp_nodelay on, backlog 4096
    haproxy        mode tcp, backlog 4096
    NAME, NAME+log each --corvex, headless, the connection log ("Connection
                   Trace") off and on; the provider is the sink (plain) or the
                   TLS terminator (SSL/TLS, certificate checked)
TLS rows: every contender takes plain TCP from smtp-source and makes TLS 1.2
or later to the same nginx stream TLS terminator (which resumes sessions) in
front of the sink, the certificate verified against this run's authority:
    stunnel4       client mode, verifyChain, checkIP (resumes sessions)
    haproxy-tls    server ... ssl verify required ca-file (resumes sessions)
    socat-tls      OPENSSL:...,verify=1 (a new process per connection: no resumption)
    NAME, NAME+log the corvex programs with an SSL/TLS provider
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
APP_KEY = "HKEY_CURRENT_USER\\SOFTWARE\\Halvane Software\\Corvex"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=20.0):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def log(text):
    print(text, file=sys.stderr, flush=True)


class Proc:
    """A started program, ended with SIGTERM when stopped."""

    def __init__(self, argv, env=None, folder=None, name="proc"):
        out = open(os.path.join(folder, name + ".err"), "wb") if folder else subprocess.DEVNULL
        self.errors = out.name if folder else None
        self.p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=out)
        self.pid = self.p.pid

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(15)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def cpu_seconds(pids):
    """User and system time of the processes, their waited-for children included."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += sum(int(x) for x in fields[11:15])
        except OSError:
            pass
    return total / CLK_TCK


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    key, csr = os.path.join(folder, "server.key"), os.path.join(folder, "server.csr")
    cert, ext = os.path.join(folder, "server.pem"), os.path.join(folder, "ext.cnf")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "2", "-subj", "/CN=bench authority")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
        "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return ca, cert, key


class Nginx:
    """One nginx with stream servers: forwarders and TLS terminators."""

    def __init__(self, folder):
        self.folder = folder
        self.servers = []

    def forward(self, target):
        port = free_port()
        self.servers.append(f"server {{ listen 127.0.0.1:{port} backlog=4096; "
                            f"proxy_pass 127.0.0.1:{target}; tcp_nodelay on; }}")
        return port

    def terminate_tls(self, target, cert, key):
        port = free_port()
        self.servers.append(
            f"server {{ listen 127.0.0.1:{port} ssl backlog=4096; ssl_certificate {cert}; "
            f"ssl_certificate_key {key}; ssl_session_cache shared:bench{port}:10m; "
            f"ssl_session_tickets on; proxy_pass 127.0.0.1:{target}; tcp_nodelay on; "
            f"access_log {self.folder}/tls-{port}.log resumed; }}")
        return port

    def start(self):
        conf = os.path.join(self.folder, "nginx.conf")
        with open(conf, "w") as f:
            f.write("load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n"
                    f"daemon off; worker_processes auto; pid {self.folder}/nginx.pid;\n"
                    f"error_log {self.folder}/nginx-error.log;\n"
                    "worker_rlimit_nofile 65536;\n"
                    "events { worker_connections 16384; }\n"
                    "stream {\nlog_format resumed '$remote_port $ssl_session_reused';\n" +
                    "\n".join(self.servers) + "\n}\n")
        self.proc = Proc(["nginx", "-c", conf, "-p", self.folder], folder=self.folder,
                         name="nginx")
        return self.proc


def haproxy(folder, name, backend):
    port = free_port()
    conf = os.path.join(folder, name + ".cfg")
    with open(conf, "w") as f:
        f.write("global\n  maxconn 8000\n"
                "defaults\n  mode tcp\n  timeout connect 10s\n  timeout client 2m\n"
                "  timeout server 2m\n"
                f"frontend in\n  bind 127.0.0.1:{port}\n  backlog 4096\n"
                "  default_backend out\n"
                f"backend out\n  server s1 {backend}\n")
    return port, Proc(["haproxy", "-db", "-f", conf], folder=folder, name=name)


def stunnel(folder, target, ca):
    port = free_port()
    conf = os.path.join(folder, "stunnel.conf")
    with open(conf, "w") as f:
        f.write(f"foreground = yes\npid =\nsocket = l:TCP_NODELAY=1\nsocket = r:TCP_NODELAY=1\n"
                f"[smtp]\nclient = yes\naccept = 127.0.0.1:{port}\n"
                f"connect = 127.0.0.1:{target}\nverifyChain = yes\nCAfile = {ca}\n"
                "checkIP = 127.0.0.1\nsslVersionMin = TLSv1.2\nlibwrap = no\n")
    return port, Proc(["stunnel4", conf], folder=folder, name="stunnel")


def socat_plain(target):
    port = free_port()
    return port, Proc(["socat",
                       f"TCP-LISTEN:{port},fork,reuseaddr,backlog=4096,nodelay,bind=127.0.0.1",
                       f"TCP:127.0.0.1:{target},nodelay"])


def socat_tls(target, ca):
    port = free_port()
    return port, Proc(["socat",
                       f"TCP-LISTEN:{port},fork,reuseaddr,backlog=4096,nodelay,bind=127.0.0.1",
                       f"OPENSSL:127.0.0.1:{target},nodelay,verify=1,cafile={ca},"
                       "openssl-min-proto-version=TLS1.2"])


class Corvex:
    """A headless corvex with a store of its own whose one provider is target."""

    def __init__(self, path, reg, folder, target, security, trace, ca):
        os.makedirs(folder)
        self.port = free_port()
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": folder, "XDG_CONFIG_HOME": folder + "/config",
            "XDG_STATE_HOME": folder + "/state", "XDG_RUNTIME_DIR": folder + "/run",
            "CORVEX_RUNTIME_DIR": folder + "/run/corvex",
            "CORVEX_REGISTRY_USER": folder + "/user.db",
            "CORVEX_REGISTRY_MACHINE": folder + "/machine.db",
            "CORVEX_AUTOSTART_DIR": folder + "/autostart", "SSL_CERT_FILE": ca,
        })
        os.makedirs(folder + "/run", mode=0o700)
        text = ("Windows Registry Editor Version 5.00\r\n\r\n"
                f"[{APP_KEY}]\r\n\"Local Port\"=dword:{self.port:08x}\r\n"
                f"\"Current Provider\"=\"Bench\"\r\n"
                f"\"Connection Trace\"=dword:{1 if trace else 0:08x}\r\n\r\n"
                f"[{APP_KEY}\\Providers\\Bench]\r\n\"Server\"=\"127.0.0.1\"\r\n"
                f"\"Port\"=dword:{target:08x}\r\n\"Security\"=dword:{security:08x}\r\n\r\n")
        with open(folder + "/import.reg", "w") as f:
            f.write(text)
        subprocess.run([reg, "import", folder + "/import.reg"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        self.proc = Proc([path], env=self.env, folder=folder, name="corvex")
        if not wait_port(self.port):
            raise RuntimeError(f"{path} did not listen on {self.port}; see {folder}/corvex.err")


def smtp(port, sessions, messages, size_kib):
    start = time.monotonic()
    done = subprocess.run(["smtp-source", "-s", str(sessions), "-m", str(messages), "-l",
                           str(size_kib * 1024), "-N", f"127.0.0.1:{port}"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    return messages / elapsed if done.returncode == 0 else 0.0


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0.0


def measure(ways, cells, rounds, label):
    """ways: name -> (port, pids); cells: [(size, sessions, messages)].
    Returns {cell: {way: ([rates], [cpu µs per message])}}."""
    results = {cell: {w: ([], []) for w in ways} for cell in cells}
    names = list(ways)
    for r in range(rounds):
        for cell in cells:
            size, sessions, messages = cell
            order = names[r % len(names):] + names[:r % len(names)]
            for way in order:
                port, pids = ways[way]
                everyone = [q for p in pids for q in descendants(p)]
                before = cpu_seconds(everyone)
                rate = smtp(port, sessions, messages, size)
                after = cpu_seconds([q for p in pids for q in descendants(p)])
                used = max(0.0, after - before)
                results[cell][way][0].append(rate)
                results[cell][way][1].append(used / messages * 1e6 if pids else 0.0)
                log(f"{label} round {r + 1} {size} KiB {sessions} sessions {way}: "
                    f"{rate:.1f} msg/s")
    return results


def print_table(title, results, ways, references, cpu=True):
    print(f"\n### {title}\n")
    head = "| cell | " + " | ".join(ways) + " |"
    print(head)
    print("|" + "---|" * (len(ways) + 1))
    for (size, sessions, messages), per in results.items():
        cells = [f"{median(per[w][0]):.1f}" for w in ways]
        print(f"| {size} KiB, {sessions} sess, {messages} msgs (msg/s) | " + " | ".join(cells)
              + " |")
    if cpu:
        for (size, sessions, messages), per in results.items():
            cells = [f"{median(per[w][1]):.0f}" if per[w][1] and median(per[w][1]) > 0 else "–"
                     for w in ways]
            print(f"| {size} KiB, {sessions} sess: CPU µs/msg | " + " | ".join(cells) + " |")
    for subject, others in references:
        if subject not in ways:
            continue
        print(f"\n{subject} against the others (ratio of medians, msg/s):\n")
        print("| cell | " + " | ".join(f"{subject} / {o}" for o in others) + " |")
        print("|" + "---|" * (len(others) + 1))
        for (size, sessions, _), per in results.items():
            mine = median(per[subject][0])
            ratios = [f"{mine / median(per[o][0]):.2f}" if median(per[o][0]) > 0 else "–"
                      for o in others]
            print(f"| {size} KiB, {sessions} sess | " + " | ".join(ratios) + " |")


def idle_memory(corvex, count, rounds=1):
    """KiB of resident memory per idle relayed connection, and per connection
    left after they all ended."""
    figures = []
    left = []
    for _ in range(rounds):
        time.sleep(1)
        before = resident_kib(corvex.proc.pid)
        held = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", corvex.port), timeout=30)
            try:
                greeted = s.recv(512).startswith(b"220")
            except OSError:
                greeted = False
            if greeted:
                held.append(s)
            else:
                log(f"idle connection {len(held) + 1} not greeted")
                s.close()
        time.sleep(0.5)
        during = resident_kib(corvex.proc.pid)
        for s in held:
            s.close()
        time.sleep(2)
        after = resident_kib(corvex.proc.pid)
        figures.append((during - before) / max(1, len(held)))
        left.append((after - before) / max(1, len(held)))
    return median(figures), median(left)


def syscalls(pids, port, messages, folder, name):
    """System calls per connection made by the processes while smtp-source sends
    messages (one session, 4 KiB each), counted with strace -c."""
    tids = []
    for pid in pids:
        for q in descendants(pid):
            try:
                tids.extend(os.listdir(f"/proc/{q}/task"))
            except OSError:
                pass
    out = os.path.join(folder, f"strace-{name}.txt")
    tracer = subprocess.Popen(["strace", "-f", "-c", "-o", out] +
                              [a for t in tids for a in ("-p", t)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    smtp(port, 1, messages, 4)
    time.sleep(0.5)
    tracer.send_signal(2)
    tracer.wait(30)
    with open(out) as f:
        text = f.read()
    # The last line: "100.00 seconds usecs/call calls [errors] total".
    for line in reversed(text.splitlines()):
        fields = line.split()
        if fields and fields[-1] == "total" and len(fields) >= 5:
            return int(fields[3]) / messages
    return 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvex", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--reg", required=True, help="the corvex-reg program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sessions", default="1,10,20,50")
    parser.add_argument("--sizes-kib", default="4,32")
    parser.add_argument("--tls-sessions", default="1,20")
    parser.add_argument("--messages", type=int, default=1000)
    parser.add_argument("--messages-per-session", type=int, default=200)
    parser.add_argument("--idle", type=int, default=500)
    parser.add_argument("--syscall-messages", type=int, default=200)
    parser.add_argument("--rows", default="smtp,tls-smtp,memory,syscalls")
    o = parser.parse_args()
    rows = set(o.rows.split(","))
    programs = [c.split("=", 1) for c in o.corvex]
    folder = tempfile.mkdtemp(prefix="corvex-compare-")
    procs = []
    try:
        ca, cert, key = make_certificates(folder)
        sink_port = free_port()
        args = ["smtp-sink", "-m", "8192"] + (["-u", "nobody"] if os.geteuid() == 0 else [])
        procs.append(Proc(args + [f"127.0.0.1:{sink_port}", "4096"]))
        wait_port(sink_port)

        nginx = Nginx(folder)
        nginx_port = nginx.forward(sink_port)
        terminator = nginx.terminate_tls(sink_port, cert, key)
        procs.append(nginx.start())
        socat_port, p = socat_plain(sink_port)
        procs.append(p)
        haproxy_port, p_haproxy = haproxy(folder, "haproxy", f"127.0.0.1:{sink_port}")
        procs.append(p_haproxy)
        stunnel_port, p_stunnel = stunnel(folder, terminator, ca)
        procs.append(p_stunnel)
        htls_port, p_htls = haproxy(
            folder, "haproxy-tls",
            f"127.0.0.1:{terminator} ssl verify required ca-file {ca} verifyhost localhost")
        procs.append(p_htls)
        stls_port, p_stls = socat_tls(terminator, ca)
        procs.append(p_stls)

        plain = {"direct": (sink_port, []), "socat": (socat_port, [procs[2].pid]),
                 "nginx": (nginx_port, [procs[1].pid]), "haproxy": (haproxy_port,
                                                                   [p_haproxy.pid])}
        tls = {"stunnel4": (stunnel_port, [p_stunnel.pid]),
               "haproxy-tls": (htls_port, [p_htls.pid]),
               "socat-tls": (stls_port, [p_stls.pid])}
        instances = {}
        for name, path in programs:
            for trace in (False, True):
                way = name + ("+log" if trace else "")
                c = Corvex(path, o.reg, os.path.join(folder, way), sink_port, 0, trace, ca)
                t = Corvex(path, o.reg, os.path.join(folder, way + "-tls"), terminator, 1,
                           trace, ca)
                procs += [c.proc, t.proc]
                instances[way] = c
                plain[way] = (c.port, [c.proc.pid])
                tls[way] = (t.port, [t.proc.pid])
        for way, (port, _) in list(plain.items()) + list(tls.items()):
            if not wait_port(port):
                raise RuntimeError(f"{way}: nothing listens on {port} (its errors in {folder})")

        print(f"\nLoopback, medians of {o.rounds} rounds, ways alternating; load average "
              f"at the start: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} "
              f"{os.getloadavg()[2]:.1f}; {os.cpu_count()} processors")
        print("socat: backlog=4096,nodelay on both sides; nginx: stream, worker_processes "
              "auto, tcp_nodelay on; haproxy: mode tcp. CPU µs/msg: user and system time of "
              "the way's processes (their children included) over the run, per message.")
        names = [n for n, _ in programs]
        refs = [(n, [x for x in ("socat", "nginx", "haproxy") + tuple(
            m for m in names if m != n)]) for n in names]
        if "smtp" in rows:
            cells = [(size, s, min(o.messages, o.messages_per_session * s))
                     for size in map(int, o.sizes_kib.split(","))
                     for s in map(int, o.sessions.split(","))]
            results = measure(plain, cells, o.rounds, "smtp")
            print_table("SMTP, a new connection per message", results, list(plain), refs)
        if "tls-smtp" in rows:
            cells = [(4, s, min(o.messages, o.messages_per_session * s))
                     for s in map(int, o.tls_sessions.split(","))]
            results = measure(tls, cells, o.rounds, "tls-smtp")
            trefs = [(n, ["stunnel4", "haproxy-tls", "socat-tls"] +
                      [m for m in names if m != n]) for n in names]
            print_table("TLS SMTP (SSL/TLS to the same nginx terminator, which resumes)",
                        results, list(tls), trefs)
        if "memory" in rows:
            print(f"\n### Idle relayed connections ({o.idle} held open at once, "
                  "resident memory of the relaying process)\n")
            print("| way | KiB per idle connection | KiB per connection still resident after "
                  "they ended |")
            print("|---|---|---|")
            # A sink of its own: the rows before leave the shared one busy.
            idle_sink = free_port()
            procs.append(Proc(args + [f"127.0.0.1:{idle_sink}", "4096"]))
            wait_port(idle_sink)
            for name, path in programs:
                for trace in (False, True):
                    way = name + ("+log" if trace else "")
                    c = Corvex(path, o.reg, os.path.join(folder, way + "-idle"), idle_sink, 0,
                               trace, ca)
                    procs.append(c.proc)
                    during, left = idle_memory(c, o.idle, o.rounds)
                    print(f"| {way} | {during:.1f} | {left:.1f} |", flush=True)
            nginx_pids = descendants(procs[1].pid)
            before = sum(resident_kib(p) for p in nginx_pids)
            held = [socket.create_connection(("127.0.0.1", nginx_port), timeout=30)
                    for _ in range(o.idle)]
            for s in held:
                s.recv(512)
            time.sleep(0.5)
            during = sum(resident_kib(p) for p in nginx_pids)
            for s in held:
                s.close()
            print(f"| nginx (all workers) | {(during - before) / o.idle:.1f} | |")
        if "syscalls" in rows and shutil.which("strace"):
            print(f"\n### System calls per connection (strace -c -f on the relaying process, "
                  f"{o.syscall_messages} messages of 4 KiB, one session)\n")
            print("| way | system calls per connection |")
            print("|---|---|")
            for way in [w for w in plain if w not in ("direct",)]:
                port, pids = plain[way]
                print(f"| {way} | {syscalls(pids, port, o.syscall_messages, folder, way):.0f} |")
            for way in [w for w in tls if w in instances or w == "stunnel4"]:
                port, pids = tls[way]
                print(f"| {way} (TLS) | "
                      f"{syscalls(pids, port, o.syscall_messages, folder, way + '-tls'):.0f} |")
        print(f"\nLoad average at the end: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} "
              f"{os.getloadavg()[2]:.1f}")
    finally:
        for p in reversed(procs):
            p.stop()
        if os.environ.get("CORVEX_COMPARE_KEEP") is None:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
