"""A real TLS server for the session tests. Listens on 127.0.0.1 (port chosen
by the system, printed as the first line of standard output), takes one
connection and serves it in the way the first argument names:

  echo CERT KEY     handshake (TLS 1.2 or later), print "server name X" (X is
                    the name the client sent, "-" for none), then send back
                    every byte received until the client's close_notify or the
                    end of the stream, then answer with close_notify
  drop CERT KEY     handshake, then close the connection without close_notify
  tls11 CERT KEY    handshake offering TLS 1.1 only
  close             read the client's first bytes, then close without a word
  many-1.2 CERT KEY, many-1.3 CERT KEY
                    serve connection after connection with one context, at
                    most the TLS version the mode names: after each handshake
                    print "reused yes" or "reused no" (the server's own view
                    of whether the client resumed a session), then echo as
                    above
  garbage CERT KEY  handshake, then bytes that look like a record but fail
  overflow CERT KEY handshake, then the header of a record longer than TLS allows
  trickle           read the client's first bytes, then one byte of a handshake
                    record every 0.2 s, for 30 s
After garbage and overflow the server waits for the client to close.
"""
import os
import socket
import ssl
import sys
import time
import warnings


def handshake(conn, cert, key):
    """The server end of a handshake (TLS 1.2 or later); None when it failed."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    names = []
    ctx.sni_callback = lambda sock, name, context: names.append(name)
    try:
        tls = ctx.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        return None
    print("server name " + (names[0] if names and names[0] else "-"), flush=True)
    return tls


def serve_echo(conn, cert, key):
    tls = handshake(conn, cert, key)
    if tls is not None:
        echo(tls)


def echo(tls):
    """Sends back every byte until the client's end, then close_notify."""
    try:
        while True:
            data = tls.recv(65536)
            if not data:
                break
            tls.sendall(data)
        tls.unwrap()
    except (ssl.SSLError, OSError):
        pass
    tls.close()


def serve_drop(conn, cert, key):
    # Closing the socket object sends no close_notify.
    tls = handshake(conn, cert, key)
    if tls is not None:
        tls.close()


def serve_tls11(conn, cert, key):
    warnings.simplefilter("ignore", DeprecationWarning)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    ctx.minimum_version = ssl.TLSVersion.TLSv1_1
    ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    ctx.load_cert_chain(cert, key)
    try:
        ctx.wrap_socket(conn, server_side=True).close()
    except (ssl.SSLError, OSError):
        pass


def serve_many(listener, version, cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.maximum_version = (ssl.TLSVersion.TLSv1_3 if version == "1.3"
                           else ssl.TLSVersion.TLSv1_2)
    ctx.load_cert_chain(cert, key)
    while True:
        conn, _ = listener.accept()
        try:
            tls = ctx.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            conn.close()
            continue
        print("reused " + ("yes" if tls.session_reused else "no"), flush=True)
        echo(tls)


def serve_raw_after_handshake(conn, cert, key, raw):
    tls = handshake(conn, cert, key)
    if tls is None:
        return
    os.write(tls.fileno(), raw)
    try:
        while tls.fileno() >= 0 and os.read(tls.fileno(), 65536):
            pass
    except OSError:
        pass


def serve_trickle(conn):
    conn.recv(4096)
    record = b"\x16\x03\x03\x01\x00" + b"\x02" * 256
    try:
        for byte in record[:150]:
            conn.sendall(bytes([byte]))
            time.sleep(0.2)
    except OSError:
        pass


def serve_close(conn):
    conn.recv(4096)
    conn.close()


def main(mode, args):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    if mode.startswith("many-"):
        serve_many(listener, mode[len("many-"):], *args)
        return
    conn, _ = listener.accept()
    listener.close()
    if mode == "echo":
        serve_echo(conn, *args)
    elif mode == "drop":
        serve_drop(conn, *args)
    elif mode == "tls11":
        serve_tls11(conn, *args)
    elif mode == "garbage":
        serve_raw_after_handshake(conn, *args, b"\x17\x03\x03\x00\x20" + b"\x5a" * 32)
    elif mode == "overflow":
        serve_raw_after_handshake(conn, *args, b"\x17\x03\x03\x48\x01" + b"\x00" * 64)
    elif mode == "trickle":
        serve_trickle(conn)
    else:
        serve_close(conn)
    conn.close()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
