"""A real SMTP server that takes OAuth 2.0 logins only, for the tests: on
127.0.0.1 (port chosen by the system, printed as the first line of standard
output), serving until it is ended.

Usage: oauth_smtp_server.py STATE FOLDER [--user USER] [--only MECHANISM]
                            [--mode plain|implicit|starttls --cert CERT --key KEY]

It offers AUTH XOAUTH2 and OAUTHBEARER (--only: just the one) and nothing
else, and takes a login only with the access token that the test's OAuth
server (oauth_server.py) issued last and that has not expired: it reads
"access_token" and "access_expires" from that server's STATE file at every
login. With --user, the login must name that user too. A token it does not
take gets the mechanism's error challenge (334 and base64 of a JSON object:
XOAUTH2 {"status":"401",...}, OAUTHBEARER {"status":"invalid_token",...}),
then, after the client's answer to it, 535. Mail needs a login (530 without).

Each login attempt is appended to FOLDER/auth.log as "MECHANISM ok USER" or
"MECHANISM refused USER" (never the token). Each message is stored as in the
relay's test sink (N.eml, N.env), with N.login holding the user that logged in,
written before N.eml.

--mode implicit: TLS from the first byte; starttls: STARTTLS offered and
logins taken only after it. Both need --cert and --key.
"""
import argparse
import asyncio
import base64
import binascii
import json
import logging
import os
import ssl
import sys
import time
import warnings

from aiosmtpd.smtp import SMTP, AuthResult

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "relay_e2e"))
from smtp_sink import Store as SinkStore  # noqa: E402

logging.getLogger("mail.log").setLevel(logging.CRITICAL)
warnings.filterwarnings("ignore", message="Session.login_data")

CHALLENGES = {
    "XOAUTH2": {"status": "401", "schemes": "bearer", "scope": "https://mail.test/"},
    "OAUTHBEARER": {"status": "invalid_token", "scope": "https://mail.test/",
                    "openid-configuration": "https://login.example.test/.well-known/openid-configuration"},
}


def current_token(state_path):
    values = {}
    with open(state_path) as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition(" ")
            values[name] = value
    expires = int(values.get("access_expires") or "0")
    token = values.get("access_token", "")
    return token if token and time.time() < expires else None


def parse_xoauth2(blob):
    """(user, token) of "user=U\\x01auth=Bearer T\\x01\\x01", or None."""
    if not blob.endswith(b"\x01\x01"):
        return None
    fields = blob[:-2].split(b"\x01")
    if len(fields) != 2 or not fields[0].startswith(b"user=") or \
            not fields[1].startswith(b"auth=Bearer "):
        return None
    return fields[0][5:].decode(), fields[1][12:].decode()


def parse_oauthbearer(blob):
    """(user, token) of the RFC 7628 message, or None."""
    if not blob.endswith(b"\x01\x01"):
        return None
    parts = blob[:-2].split(b"\x01")
    gs2 = parts[0].split(b",")
    if len(gs2) != 3 or gs2[0] != b"n" or not gs2[1].startswith(b"a=") or gs2[2] != b"":
        return None
    user = gs2[1][2:].replace(b"=2C", b",").replace(b"=3D", b"=").decode()
    pairs = dict(p.split(b"=", 1) for p in parts[1:] if b"=" in p)
    auth = pairs.get(b"auth", b"")
    if not auth.startswith(b"Bearer "):
        return None
    return user, auth[7:].decode()


class Store(SinkStore):
    def __init__(self, folder, state, user):
        super().__init__(folder)
        self.state = state
        self.user = user

    def log(self, mechanism, outcome, user):
        with open(os.path.join(self.folder, "auth.log"), "a") as f:
            f.write("%s %s %s\n" % (mechanism, outcome, user))

    async def login(self, server, args, mechanism, parse):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True) if args[1] != "=" else b""
            except binascii.Error:
                return AuthResult(success=False, handled=False,
                                  message="501 5.5.2 Can't decode base64")
        else:
            blob = await server.challenge_auth("")
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        parsed = parse(blob)
        if parsed is None:
            self.log(mechanism, "malformed", "-")
            return AuthResult(success=False, handled=False, message="501 5.5.2 Malformed")
        user, token = parsed
        if token == current_token(self.state) and (self.user is None or user == self.user):
            self.log(mechanism, "ok", user)
            return AuthResult(success=True, auth_data=user)
        self.log(mechanism, "refused", user)
        answer = await server.challenge_auth(json.dumps(CHALLENGES[mechanism]))
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        return AuthResult(success=False, handled=False)

    async def auth_XOAUTH2(self, server, args):
        return await self.login(server, args, "XOAUTH2", parse_xoauth2)

    async def auth_OAUTHBEARER(self, server, args):
        return await self.login(server, args, "OAUTHBEARER", parse_oauthbearer)

    async def handle_DATA(self, server, session, envelope):
        with open(os.path.join(self.folder, str(self.count + 1) + ".login"), "w") as out:
            out.write(session.auth_data or "")
        return await super().handle_DATA(server, session, envelope)


def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    return ctx


async def main(options):
    store = Store(options.folder, options.state, options.user)
    excluded = ["PLAIN", "LOGIN"] + [m for m in CHALLENGES if options.only not in (None, m)]
    common = dict(hostname="mail.test", ident="Corvex OAuth test server", auth_required=True,
                  auth_exclude_mechanism=excluded)
    if options.mode == "starttls":
        factory = lambda: SMTP(store, tls_context=context(options.cert, options.key),  # noqa: E731
                               require_starttls=True, auth_require_tls=True, **common)
    else:
        factory = lambda: SMTP(store, auth_require_tls=False, **common)  # noqa: E731
    tls = context(options.cert, options.key) if options.mode == "implicit" else None
    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0, ssl=tls)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("state")
    parser.add_argument("folder")
    parser.add_argument("--user")
    parser.add_argument("--only", choices=sorted(CHALLENGES))
    parser.add_argument("--mode", choices=["plain", "implicit", "starttls"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    asyncio.run(main(parser.parse_args()))
