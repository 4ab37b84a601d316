"""An OAuth 2.0 authorization server for the tests, on 127.0.0.1 (port chosen
by the system, printed as the first line of standard output), plain HTTP, or
HTTPS with the certificate and key given.

Usage: oauth_server.py FOLDER [CERT KEY]

The test steers it through FOLDER/config, read at every request: one
"name value" a line (unknown names are an error, so a typo cannot pass):

  client_id          the registered client id (default corvex-test-client)
  client_secret      when set, the token and device endpoints require it
  access_lifetime    seconds an access token lives (default 3600)
  refresh_delay      seconds a refresh answer is held back (default 0), so
                     that callers overlap
  refresh_hold       a path: a refresh answer is held back until it exists
                     (for 30 s at the most), so that a test acts in between
  invalid_grant      1: every refresh is refused with invalid_grant
  down               1: every POST is answered 503 without a body
  authorize_error    an error the authorization endpoint redirects with
  wrong_state        1: the authorization endpoint redirects with another state
  issue_refresh      0: token answers carry no refresh token (default 1)
  id_email           when set, token answers carry an id_token with this email
  device_interval    the device answer's interval (default 1)
  device_expires_in  the device code's life in seconds (default 600)
  device_pending     polls answered authorization_pending first (default 0)
  device_slow_down   polls answered slow_down after those (default 0)
  device_outcome     what the poll after those gets: "grant" (default),
                     "access_denied" or "expired_token"

It writes what it did to FOLDER/state before it answers, in one rename, one
"name value" a line: the counts token_calls (every POST to /token),
code_calls, refresh_calls, device_calls, device_polls; access_token and
access_expires (the latest access token and its end, seconds since the epoch:
the only one the SMTP server takes); refresh_token (the one valid refresh
token: each refresh rotates it and the old one is refused from then on);
poll_times (the device polls' times, seconds on a monotonic clock, comma
separated); last_error (the last error it answered).

Endpoints: GET /authorize (redirects to the loopback redirect_uri with code
and state), POST /token (authorization_code with the PKCE S256 verifier,
refresh_token, and the device_code grant), POST /device.
"""
import base64
import hashlib
import http.server
import json
import os
import secrets
import ssl
import sys
import threading
import time
import urllib.parse

DEFAULTS = {
    "client_id": "corvex-test-client",
    "client_secret": "",
    "access_lifetime": "3600",
    "refresh_delay": "0",
    "refresh_hold": "",
    "invalid_grant": "0",
    "down": "0",
    "authorize_error": "",
    "wrong_state": "0",
    "issue_refresh": "1",
    "id_email": "",
    "device_interval": "1",
    "device_expires_in": "600",
    "device_pending": "0",
    "device_slow_down": "0",
    "device_outcome": "grant",
}


class State:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.counts = {"token_calls": 0, "code_calls": 0, "refresh_calls": 0,
                       "device_calls": 0, "device_polls": 0}
        self.codes = {}          # code -> (client_id, redirect_uri, challenge)
        self.used_codes = set()
        self.refresh_token = ""
        self.access_token = ""
        self.access_expires = 0
        self.devices = {}        # device code -> polls so far
        self.poll_times = []
        self.last_error = ""

    def config(self):
        values = dict(DEFAULTS)
        path = os.path.join(self.folder, "config")
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    line = line.strip()
                    if not line:
                        continue
                    name, _, value = line.partition(" ")
                    if name not in DEFAULTS:
                        raise SystemExit("unknown config name " + name)
                    values[name] = value
        return values

    def save(self):
        lines = dict(self.counts)
        lines.update(access_token=self.access_token, access_expires=self.access_expires,
                     refresh_token=self.refresh_token,
                     poll_times=",".join("%.3f" % t for t in self.poll_times),
                     last_error=self.last_error)
        tmp = os.path.join(self.folder, "state.tmp")
        with open(tmp, "w") as f:
            for name, value in lines.items():
                f.write("%s %s\n" % (name, value))
        os.rename(tmp, os.path.join(self.folder, "state"))


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def id_token(email):
    header = b64url(json.dumps({"alg": "none"}).encode())
    claims = b64url(json.dumps({"email": email, "sub": "1"}).encode())
    return header + "." + claims + "."


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=None, headers=()):
        data = b"" if body is None else json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def error(self, state, status, error, description=None):
        body = {"error": error}
        if description:
            body["error_description"] = description
        state.last_error = error
        state.save()
        self.reply(status, body)

    def do_GET(self):
        state = self.server.state
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/authorize":
            self.reply(404)
            return
        query = dict(urllib.parse.parse_qsl(url.query))
        with state.lock:
            config = state.config()
            redirect = query.get("redirect_uri", "")
            if (query.get("response_type") != "code"
                    or query.get("client_id") != config["client_id"]
                    or query.get("code_challenge_method") != "S256"
                    or not query.get("code_challenge")
                    or not redirect.startswith("http://127.0.0.1:")):
                self.reply(400, {"error": "invalid_request"})
                return
            back = {"state": query.get("state", "")}
            if config["wrong_state"] == "1":
                back["state"] = "not-" + back["state"]
            if config["authorize_error"]:
                back["error"] = config["authorize_error"]
                back["error_description"] = "The user said no."
            else:
                code = secrets.token_urlsafe(16)
                state.codes[code] = (query["client_id"], redirect, query["code_challenge"])
                back["code"] = code
            state.save()
        self.reply(302, headers=[("Location", redirect + "?" + urllib.parse.urlencode(back))])

    def do_POST(self):
        state = self.server.state
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        path = urllib.parse.urlsplit(self.path).path
        delay = 0.0
        hold = ""
        with state.lock:
            config = state.config()
            if path == "/token":
                state.counts["token_calls"] += 1
            if config["down"] == "1":
                state.save()
                self.reply(503)
                return
            if path not in ("/token", "/device"):
                self.reply(404)
                return
            if form.get("client_id") != config["client_id"] or (
                    config["client_secret"] and form.get("client_secret") != config["client_secret"]):
                self.error(state, 401, "invalid_client", "Unknown client or wrong secret.")
                return
            if path == "/device":
                self.device(state, config)
                return
            grant = form.get("grant_type")
            if grant == "authorization_code":
                answer = self.code_grant(state, config, form)
            elif grant == "refresh_token":
                answer = self.refresh_grant(state, config, form)
                delay = float(config["refresh_delay"])
                hold = config["refresh_hold"]
            elif grant == "urn:ietf:params:oauth:grant-type:device_code":
                answer = self.device_grant(state, config, form)
            else:
                answer = (400, "unsupported_grant_type", None)
            if answer[0] != 200:
                self.error(state, *answer)
                return
            body = self.issue(state, config)
            state.save()
        if delay:
            time.sleep(delay)
        if hold:
            end = time.monotonic() + 30
            while not os.path.exists(hold) and time.monotonic() < end:
                time.sleep(0.01)
        self.reply(200, body)

    def code_grant(self, state, config, form):
        state.counts["code_calls"] += 1
        code = form.get("code", "")
        if code in state.used_codes or code not in state.codes:
            return (400, "invalid_grant", "The code is unknown or used.")
        state.used_codes.add(code)
        client_id, redirect, challenge = state.codes.pop(code)
        if form.get("redirect_uri") != redirect:
            return (400, "invalid_grant", "The redirect_uri differs.")
        verifier = form.get("code_verifier", "")
        if b64url(hashlib.sha256(verifier.encode()).digest()) != challenge:
            return (400, "invalid_grant", "The code verifier does not match.")
        return (200,)

    def refresh_grant(self, state, config, form):
        state.counts["refresh_calls"] += 1
        if config["invalid_grant"] == "1":
            return (400, "invalid_grant", "The grant was revoked.")
        if not state.refresh_token or form.get("refresh_token") != state.refresh_token:
            return (400, "invalid_grant", "The refresh token is not valid.")
        return (200,)

    def device(self, state, config):
        state.counts["device_calls"] += 1
        code = secrets.token_urlsafe(16)
        state.devices[code] = 0
        state.save()
        self.reply(200, {"device_code": code, "user_code": "WDJB-MJHT",
                         "verification_uri": "https://login.example.test/device",
                         "interval": int(config["device_interval"]),
                         "expires_in": int(config["device_expires_in"])})

    def device_grant(self, state, config, form):
        code = form.get("device_code", "")
        state.counts["device_polls"] += 1
        state.poll_times.append(time.monotonic())
        if code not in state.devices:
            return (400, "invalid_grant", "Unknown device code.")
        polls = state.devices[code]
        state.devices[code] = polls + 1
        pending = int(config["device_pending"])
        if polls < pending:
            return (400, "authorization_pending", None)
        if polls < pending + int(config["device_slow_down"]):
            return (400, "slow_down", None)
        if config["device_outcome"] != "grant":
            return (400, config["device_outcome"], None)
        del state.devices[code]
        return (200,)

    def issue(self, state, config):
        lifetime = int(config["access_lifetime"])
        state.access_token = "at-" + secrets.token_urlsafe(24)
        state.access_expires = int(time.time()) + lifetime
        body = {"access_token": state.access_token, "token_type": "Bearer",
                "expires_in": lifetime}
        if config["issue_refresh"] == "1":
            state.refresh_token = "rt-" + secrets.token_urlsafe(24)
            body["refresh_token"] = state.refresh_token
        if config["id_email"]:
            body["id_token"] = id_token(config["id_email"])
        return body


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main(folder, cert=None, key=None):
    server = Server(("127.0.0.1", 0), Handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.state = State(folder)
    server.state.save()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(*sys.argv[1:4])
