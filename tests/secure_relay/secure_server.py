"""Real SMTP servers for the tests of the relay's secure connection to the
provider. Each listens on 127.0.0.1 (port chosen by the system, printed as the
first line of standard output) and serves connections until it is ended.

Usage: secure_server.py MODE FOLDER [CERT KEY]

  plain             SMTP in the clear, no STARTTLS offered
  implicit          TLS (1.2 or later) from the first byte, then SMTP with AUTH
  starttls          SMTP offering STARTTLS (TLS 1.2 or later); MAIL and AUTH are
                    refused until the session is encrypted, and AUTH is not even
                    offered before
  implicit-tls11    TLS from the first byte, TLS 1.1 only
  starttls-tls11    STARTTLS offered, then a handshake of TLS 1.1 only
  implicit-close    reads the client's first bytes, then closes without a word
  starttls-close    greeting, EHLO reply with STARTTLS, 220 to STARTTLS, then
                    reads the client's first bytes and closes
  starttls-refused  greeting, EHLO reply with STARTTLS, 454 to STARTTLS
  starttls-injected greeting, EHLO reply with STARTTLS, then 220 to STARTTLS with
                    a reply behind it in the same segment (as a machine on the
                    way could add one)
  tls-first         sends a TLS alert record at once, before anything is read
  implicit-trickle  answers the client's hello with the start of a handshake
                    record and then one byte every 2 seconds, for ever
  implicit-listing, starttls-listing
                    as implicit and starttls, but every EHLO reply lists
                    STARTTLS, over TLS as well (as its second line)
  starttls-listed-last, starttls-listed-between
                    STARTTLS offered and made (TLS 1.2 or later), and listed
                    again in the EHLO reply over TLS, as its last line or
                    between two others; that session carries no mail (it
                    answers EHLO, HELO and QUIT, and 502 to the rest)

The servers that carry mail (plain, implicit, starttls) accept one login,
corvex-user with the password s3cret-pass, by AUTH PLAIN or LOGIN, and store
each message exactly as received after the DATA dialogue as N.eml in FOLDER,
with N.env holding the envelope (sender, then one recipient a line), N.login
the user name that logged in (empty without a login) and N.tls the protocol
version of the session ("plain" without encryption). N.eml is written last,
under its final name in one rename, so its presence means all four are there.
The other modes store nothing (FOLDER is given all the same). The servers that
carry mail also append a line "STARTTLS" to FOLDER/starttls for every STARTTLS
command they get, whatever they answer.

The login and the mechanisms may be set for a test through the environment:
SECURE_SERVER_LOGIN ("user:password") replaces the one login accepted, and
SECURE_SERVER_MECHANISMS (e.g. "LOGIN", or "" for none) is the list of AUTH
mechanisms offered. Every AUTH attempt's user name, and whether it succeeded,
is appended as one line ("user ok" or "user refused") to FOLDER/auths.

The handshakes that fail by design are not logged.
"""
import asyncio
import logging
import os
import socketserver
import ssl
import sys
import time
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# The plain test sink's way of storing messages, shared with it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "relay_e2e"))
from smtp_sink import Store as SinkStore  # noqa: E402

logging.getLogger("mail.log").setLevel(logging.CRITICAL)
warnings.filterwarnings("ignore", message="Session.login_data")

USER, PASSWORD = os.environ.get("SECURE_SERVER_LOGIN", "corvex-user:s3cret-pass").encode().split(
    b":", 1)
MECHANISMS = os.environ.get("SECURE_SERVER_MECHANISMS", "PLAIN LOGIN").split()
AUTHS = None  # the file of AUTH attempts, once the folder is known
FOLDER = None  # the folder the server keeps its files in


def server_context(cert, key, tls11=False):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if tls11:
        warnings.simplefilter("ignore", DeprecationWarning)
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.TLSv1_1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    else:
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    return ctx


def authenticate(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    ok = auth_data.login == USER and auth_data.password == PASSWORD
    if AUTHS:
        with open(AUTHS, "ab") as out:
            out.write(auth_data.login + (b" ok\n" if ok else b" refused\n"))
    # A refusal is left to the server, which answers it with 535.
    return AuthResult(success=ok, handled=ok, auth_data=auth_data.login if ok else None)


class Store(SinkStore):
    """The sink's store, with two more files beside each message: N.login, the
    login it came with (empty without one), and N.tls, the TLS version of its
    connection ("plain" without). They are written before N.eml appears."""

    async def handle_DATA(self, server, session, envelope):
        base = os.path.join(self.folder, str(self.count + 1))
        login = session.auth_data if session.authenticated else b""
        with open(base + ".login", "wb") as out:
            out.write(login or b"")
        tls = server.transport.get_extra_info("ssl_object")
        with open(base + ".tls", "w") as out:
            out.write(tls.version() if tls is not None else "plain")
        return await super().handle_DATA(server, session, envelope)


class ListingStore(Store):
    """The store of the listing modes: every EHLO reply lists STARTTLS."""

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if not any(line[4:].upper() == "STARTTLS" for line in responses):
            responses.insert(1, "250-STARTTLS")
        return responses


class NotingSMTP(SMTP):
    """Notes every STARTTLS command in the folder's starttls file."""

    async def smtp_STARTTLS(self, arg):
        with open(os.path.join(FOLDER, "starttls"), "a") as out:
            out.write("STARTTLS\n")
        return await super().smtp_STARTTLS(arg)


def smtp_factory(mode, store, cert, key):
    excluded = [m for m in ("PLAIN", "LOGIN") if m not in MECHANISMS]
    common = dict(hostname="mail.test", ident="Corvex secure test server",
                  authenticator=authenticate, auth_required=False,
                  auth_exclude_mechanism=excluded)
    if mode in ("starttls", "starttls-listing"):
        return lambda: NotingSMTP(store, tls_context=server_context(cert, key),
                                  require_starttls=True, auth_require_tls=True, **common)
    # The SMTP class counts only a STARTTLS upgrade as encryption, so over TLS
    # from the first byte logins must be allowed without it; the plain server
    # allows them too, as an old provider's server in the clear may.
    return lambda: NotingSMTP(store, auth_require_tls=False, **common)


class RawServer(socketserver.ThreadingTCPServer):
    """The modes that fail the set-up, one thread a connection. These use
    blocking sockets: a handshake that fails there sends its alert (TLS 1.1
    only) before the socket closes, which the event loop's TLS does not."""
    daemon_threads = True
    allow_reuse_address = True


def read_line(conn):
    line = b""
    while not line.endswith(b"\n"):
        c = conn.recv(1)
        if not c:
            break
        line += c
    return line


def offer_starttls(conn):
    """Greeting and EHLO reply with STARTTLS; True once the client sent
    STARTTLS, False when it quit or went away."""
    conn.sendall(b"220 mail.test ESMTP ready\r\n")
    while True:
        line = read_line(conn)
        if not line:
            return False
        verb = line.split(b" ", 1)[0].strip().upper()
        if verb in (b"EHLO", b"HELO"):
            conn.sendall(b"250-mail.test\r\n250-STARTTLS\r\n250 8BITMIME\r\n")
        elif verb == b"STARTTLS":
            return True
        elif verb == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            return False
        else:
            conn.sendall(b"530 5.7.0 Must issue a STARTTLS command first\r\n")


# The EHLO replies over TLS of the starttls-listed modes.
LISTED_AGAIN = {
    "starttls-listed-last": b"250-mail.test\r\n250-8BITMIME\r\n250 STARTTLS\r\n",
    "starttls-listed-between": b"250-mail.test\r\n250-STARTTLS\r\n250 8BITMIME\r\n",
}


def serve_listed_again(conn, cert, key, reply):
    try:
        tls = server_context(cert, key).wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        return
    with tls:
        while True:
            line = read_line(tls)
            if not line:
                return
            verb = line.split(b" ", 1)[0].strip().upper()
            if verb == b"EHLO":
                tls.sendall(reply)
            elif verb == b"HELO":
                tls.sendall(b"250 mail.test\r\n")
            elif verb == b"QUIT":
                tls.sendall(b"221 bye\r\n")
                return
            else:
                tls.sendall(b"502 5.5.1 Not here\r\n")


def handshake_tls11(conn, cert, key):
    try:
        server_context(cert, key, tls11=True).wrap_socket(conn, server_side=True).close()
    except (ssl.SSLError, OSError):
        pass


def raw_handler(mode, cert, key):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            conn = self.request
            if mode == "implicit-tls11":
                handshake_tls11(conn, cert, key)
            elif mode == "implicit-trickle":
                conn.recv(4096)
                conn.sendall(b"\x16\x03\x03\x40\x00")
                try:
                    while True:
                        time.sleep(2)
                        conn.sendall(b"\x00")
                except OSError:
                    pass
            elif mode == "tls-first":
                conn.sendall(b"\x15\x03\x03\x00\x02\x02\x28")  # alert: handshake failure
                conn.recv(4096)
            elif mode == "implicit-close":
                conn.recv(4096)
            elif offer_starttls(conn):
                if mode in ("starttls-refused", "starttls-injected"):
                    conn.sendall(b"454 4.7.0 TLS not available due to temporary reason\r\n"
                                 if mode == "starttls-refused" else
                                 b"220 2.0.0 Ready to start TLS\r\n250 2.0.0 injected\r\n")
                    # Reads on, so that what the client sends next is seen.
                    while conn.recv(4096):
                        pass
                else:
                    conn.sendall(b"220 2.0.0 Ready to start TLS\r\n")
                    if mode == "starttls-tls11":
                        handshake_tls11(conn, cert, key)
                    elif mode in LISTED_AGAIN:
                        serve_listed_again(conn, cert, key, LISTED_AGAIN[mode])
                    else:
                        conn.recv(4096)
    return Handler


async def main(mode, folder, cert=None, key=None):
    global AUTHS, FOLDER
    AUTHS = os.path.join(folder, "auths")
    FOLDER = folder
    loop = asyncio.get_running_loop()
    store = ListingStore(folder) if mode.endswith("-listing") else Store(folder)
    context = server_context(cert, key) if mode.startswith("implicit") else None
    server = await loop.create_server(smtp_factory(mode, store, cert, key), "127.0.0.1", 0,
                                      ssl=context)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def serve_raw(mode, cert=None, key=None):
    with RawServer(("127.0.0.1", 0), raw_handler(mode, cert, key)) as server:
        print(server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] in ("plain", "implicit", "starttls", "implicit-listing", "starttls-listing"):
        asyncio.run(main(*sys.argv[1:5]))
    elif sys.argv[1] in ("implicit-tls11", "starttls-tls11", "implicit-close", "starttls-close",
                         "starttls-refused", "starttls-injected", "tls-first", "implicit-trickle",
                         *LISTED_AGAIN):
        serve_raw(sys.argv[1], *sys.argv[3:5])
    else:
        sys.exit("unknown mode " + sys.argv[1])
