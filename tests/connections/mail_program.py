"""A mail program for the connection log's end-to-end tests, run with
/usr/bin/python3 (its command name is then python3). It connects to
127.0.0.1:PORT with smtplib, prints the server's first reply ("220 ...",
"421 ...") or "closed" when the connection ends without one, and then does
what each line of its standard input says, printing one line for each:
  ehlo   sends EHLO and prints the reply's code and first line;
  send   sends one message (MAIL, RCPT, DATA) and QUIT, and prints "sent";
  close  (or the end of the input) closes the connection and ends.
Until then it holds the connection open, whatever the server does, so that the
test decides when its end goes away."""
import smtplib
import socket
import sys


def say(code, text):
    first = text.decode(errors="replace").splitlines()
    print(code, first[0] if first else "", flush=True)


def main(port):
    connection = socket.create_connection(("127.0.0.1", port), timeout=30)
    # smtplib closes its socket when the server closes; this descriptor keeps
    # the connection's end until the test lets it go.
    held = connection.dup()
    client = smtplib.SMTP()
    client.sock = connection
    try:
        say(*client.getreply())
    except smtplib.SMTPServerDisconnected:
        print("closed", flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == "ehlo":
            say(*client.ehlo("client.test"))
        elif command == "send":
            client.sendmail("sender@example.org", ["rcpt@example.org"],
                            "Subject: logged\r\n\r\nthe body of a logged mail\r\n")
            client.quit()
            print("sent", flush=True)
        else:
            break
    client.close()
    held.close()


if __name__ == "__main__":
    main(int(sys.argv[1]))
