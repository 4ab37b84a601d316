"""A TLS 1.2 server that asks its client to renegotiate once the session is set
up, for the tests of a secure connection that the server breaks. Python's ssl
module cannot start a renegotiation, so this server drives GnuTLS
(libgnutls.so.30, which every Debian system has) through ctypes.

Usage: renegotiating_server.py MODE CERT KEY

Listens on 127.0.0.1 (port chosen by the system, printed as the first line of
standard output), takes one connection, makes the handshake (TLS 1.2 only)
and sends back every chunk it receives. After its answer to the first chunk
it sends a HelloRequest. When the client refuses with a no_renegotiation
alert, it prints "refused" and goes on as MODE names:

  fatal     sends a fatal handshake_failure alert and closes, as servers built
            on OpenSSL do
  crossed   the same, but sends "250 crossed" CR LF right after its
            HelloRequest, so that its data crosses the refusal
  bye       sends close_notify and closes
  tolerate  goes on sending back what it receives until the client's
            close_notify, then answers with close_notify

A client that renegotiates instead is served on; the server prints
"renegotiated" once that handshake is done.
"""
import ctypes
import socket
import sys

GNUTLS_SERVER = 1
GNUTLS_CRD_CERTIFICATE = 1
GNUTLS_X509_FMT_PEM = 1
GNUTLS_AL_FATAL = 2
GNUTLS_A_HANDSHAKE_FAILURE = 40
GNUTLS_A_NO_RENEGOTIATION = 100
GNUTLS_SHUT_RDWR = 0
GNUTLS_E_AGAIN = -28
GNUTLS_E_INTERRUPTED = -52
GNUTLS_E_REHANDSHAKE = -37
GNUTLS_E_WARNING_ALERT_RECEIVED = -16
CROSSED = b"250 crossed\r\n"

lib = ctypes.CDLL("libgnutls.so.30")
lib.gnutls_record_recv.restype = ctypes.c_ssize_t
lib.gnutls_record_recv.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
lib.gnutls_record_send.restype = ctypes.c_ssize_t
lib.gnutls_record_send.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
for name in ("gnutls_handshake", "gnutls_rehandshake", "gnutls_alert_get"):
    getattr(lib, name).argtypes = [ctypes.c_void_p]
lib.gnutls_alert_send.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
lib.gnutls_bye.argtypes = [ctypes.c_void_p, ctypes.c_int]
lib.gnutls_transport_set_int2.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
lib.gnutls_priority_set_direct.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
lib.gnutls_credentials_set.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
lib.gnutls_certificate_set_x509_key_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                     ctypes.c_char_p, ctypes.c_int]


def check(result, what):
    if result < 0:
        sys.exit("%s failed: %d" % (what, result))


def retried(call):
    """A call that a signal may interrupt, until it returns something else."""
    while True:
        result = call()
        if result not in (GNUTLS_E_AGAIN, GNUTLS_E_INTERRUPTED):
            return result


def session_on(conn, cert, key):
    credentials = ctypes.c_void_p()
    check(lib.gnutls_certificate_allocate_credentials(ctypes.byref(credentials)), "credentials")
    check(lib.gnutls_certificate_set_x509_key_file(credentials, cert.encode(), key.encode(),
                                                   GNUTLS_X509_FMT_PEM), "certificate")
    session = ctypes.c_void_p()
    check(lib.gnutls_init(ctypes.byref(session), GNUTLS_SERVER), "init")
    check(lib.gnutls_priority_set_direct(session, b"NORMAL:-VERS-ALL:+VERS-TLS1.2", None),
          "priority")
    check(lib.gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials), "credentials")
    lib.gnutls_transport_set_int2(session, conn.fileno(), conn.fileno())
    return session


def serve(session, mode):
    buffer = ctypes.create_string_buffer(65536)
    asked = False
    while True:
        got = retried(lambda: lib.gnutls_record_recv(session, buffer, len(buffer)))
        if got == GNUTLS_E_WARNING_ALERT_RECEIVED:
            if lib.gnutls_alert_get(session) != GNUTLS_A_NO_RENEGOTIATION:
                continue
            print("refused", flush=True)
            if mode in ("fatal", "crossed"):
                lib.gnutls_alert_send(session, GNUTLS_AL_FATAL, GNUTLS_A_HANDSHAKE_FAILURE)
                return
            if mode == "bye":
                retried(lambda: lib.gnutls_bye(session, GNUTLS_SHUT_RDWR))
                return
            continue
        if got == GNUTLS_E_REHANDSHAKE:  # the client's hello: it renegotiates
            check(retried(lambda: lib.gnutls_handshake(session)), "renegotiation")
            print("renegotiated", flush=True)
            continue
        if got <= 0:  # the client's close_notify (0), or a failure
            if got == 0:
                retried(lambda: lib.gnutls_bye(session, GNUTLS_SHUT_RDWR))
            return
        check(retried(lambda: lib.gnutls_record_send(session, buffer.raw[:got], got)), "send")
        if not asked:
            asked = True
            check(retried(lambda: lib.gnutls_rehandshake(session)), "hello request")
            if mode == "crossed":
                check(retried(lambda: lib.gnutls_record_send(session, CROSSED, len(CROSSED))),
                      "send")


def main(mode, cert, key):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    listener.close()
    session = session_on(conn, cert, key)
    if retried(lambda: lib.gnutls_handshake(session)) >= 0:
        serve(session, mode)
    conn.close()


if __name__ == "__main__":
    main(*sys.argv[1:])
