"""A recording TCP forwarder for the tests of the relay's secure connection:
stands between the relay and a provider's server and keeps every byte the
relay sends. Listens on 127.0.0.1 (port chosen by the system, printed as the
first line of standard output); each connection it takes is forwarded to
127.0.0.1:PORT, byte for byte in both directions, an end of stream passed on as
an end of stream.

Usage: capture_forwarder.py FOLDER PORT

For connection N (counted from 1) FOLDER gets N.up, every byte received from
the relay, appended and flushed before it is passed on (so once the server has
acted on some bytes, they are in the file), and N.closed, made once the relay
has ended its side of the connection (end of stream or failure) and N.up is
complete.
"""
import asyncio
import os
import sys


class Forwarder:
    def __init__(self, folder, port):
        self.folder = folder
        self.port = port
        self.count = 0

    async def serve(self, relay_reader, relay_writer):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        capture = open(base + ".up", "wb")
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.port)
        except OSError:
            capture.close()
            relay_writer.close()
            self.mark_closed(base)
            return
        downstream = asyncio.ensure_future(self.pump(server_reader, relay_writer, None))
        await self.pump(relay_reader, server_writer, capture)
        capture.close()
        self.mark_closed(base)
        await downstream
        relay_writer.close()
        server_writer.close()

    async def pump(self, reader, writer, capture):
        """Copies until the end of reader's stream, then half-closes writer."""
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if capture is not None:
                    capture.write(data)
                    capture.flush()
                writer.write(data)
                await writer.drain()
            if writer.can_write_eof():
                writer.write_eof()
        except (OSError, asyncio.IncompleteReadError):
            writer.close()

    @staticmethod
    def mark_closed(base):
        with open(base + ".closed.tmp", "w"):
            pass
        os.rename(base + ".closed.tmp", base + ".closed")


async def main(folder, port):
    forwarder = Forwarder(folder, int(port))
    server = await asyncio.start_server(forwarder.serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2]))
