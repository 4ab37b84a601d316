"""A real SMTP client for the end-to-end tests: sends the bytes of a file as one
message through host:port and exits 0 when the server accepted it.
Usage: smtp_send.py HOST PORT FROM TO FILE"""
import smtplib
import sys


def main(host, port, sender, recipient, path):
    with open(path, "rb") as f:
        message = f.read()
    with smtplib.SMTP(host, int(port), local_hostname="corvex-client", timeout=60) as client:
        client.sendmail(sender, [recipient], message)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
