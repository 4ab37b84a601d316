"""A real SMTP server for the end-to-end tests: accepts every message on
127.0.0.1, or the address given as the second argument (port chosen by the system, printed as the first line of standard
output) and stores each one, exactly as received after the DATA dialogue, as
N.eml in the folder given as the only argument, with N.env holding the
envelope (sender, then one recipient a line).
Usage: smtp_sink.py FOLDER [ADDRESS]"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".env", "w") as env:
            env.write(envelope.mail_from + "\n")
            for rcpt in envelope.rcpt_tos:
                env.write(rcpt + "\n")
        with open(base + ".tmp", "wb") as out:
            out.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 Message accepted"


async def main(folder, address="127.0.0.1"):
    store = Store(folder)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(store, hostname="sink.test", ident="Corvex test sink"),
        address, 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(*sys.argv[1:3]))
