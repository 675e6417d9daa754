#!/usr/bin/python3
"""Loopback HTTP server that holds every request for a while before it answers 200 "ok", with any number
of connections open at once. Prints its port on the first line of stdout. Argument: seconds to hold
(default 2)."""
import asyncio
import resource
import sys


async def answer(reader, writer, hold):
    try:
        await reader.readuntil(b"\r\n\r\n")
        await asyncio.sleep(hold)
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    hold = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    # One descriptor per client, and clients come by the thousand.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    server = await asyncio.start_server(lambda r, w: answer(r, w, hold), "127.0.0.1", 0, backlog=4096)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
