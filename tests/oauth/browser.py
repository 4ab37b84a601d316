#!/usr/bin/python3
"""The browser stand-in of the sign-in tests, started as the desktop's opener
(CORVEX_OPEN) with the authorization URL as its one argument. It loads the URL
as a browser would, follows the authorization server's redirect to the
loopback listener, and appends what it saw to the file named by
CORVEX_TEST_BROWSER_LOG, one "name value" a line:

  redirect URL   where the authorization server sent it
  status N       the listener's HTTP status
  page TEXT      the listener's page, on one line
  failed TEXT    when it could not load a page at all

No proxy is used: everything is on 127.0.0.1."""
import os
import sys
import urllib.error
import urllib.request

log_path = os.environ["CORVEX_TEST_BROWSER_LOG"]


def log(name, value):
    with open(log_path, "a") as f:
        f.write("%s %s\n" % (name, value.replace("\n", " ")))


class Redirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        log("redirect", newurl)
        return super().redirect_request(req, fp, code, msg, headers, newurl)


opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), Redirects)
try:
    with opener.open(sys.argv[1], timeout=30) as answer:
        log("status", str(answer.status))
        log("page", answer.read().decode())
except urllib.error.HTTPError as refused:
    log("status", str(refused.code))
    log("page", refused.read().decode())
except OSError as failure:
    log("failed", str(failure))
