"""Asks the port helper for a port the way the socket library does.

Usage: helper_client.py HELPER PORT [FAMILY [RUN-AS...]]

Makes a Unix socket pair, starts HELPER on one end as its standard input (under
the command RUN-AS..., e.g. setpriv ..., when given), sends one request for
PORT (FAMILY 4 or 6, default 4) and prints "lent PORT" with the port of the
listening socket it got back, or "refused ERRNO" and the helper's status. The
helper's own lines go to standard error.
"""
import socket
import struct
import subprocess
import sys

MAGIC = 0x31504243


def main():
    helper, port = sys.argv[1], int(sys.argv[2])
    family = socket.AF_INET6 if len(sys.argv) > 3 and sys.argv[3] == "6" else socket.AF_INET
    run_as = sys.argv[4:]
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    child = subprocess.Popen(run_as + [helper], stdin=theirs)
    theirs.close()
    ours.sendall(struct.pack("=IIII", MAGIC, int(family), port, 0))
    data, fds, _, _ = socket.recv_fds(ours, 4, 1)
    status = child.wait(timeout=30)
    (error,) = struct.unpack("=i", data) if len(data) == 4 else (-1,)
    if error == 0 and len(fds) == 1:
        lent = socket.socket(fileno=fds[0])
        listening = lent.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN)
        print(f"lent {lent.getsockname()[1]}" + ("" if listening else " (not listening)"))
    else:
        print(f"refused {error} status {status}")


main()
