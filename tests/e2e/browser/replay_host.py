#!/usr/bin/python3
"""A native messaging host that does no work: for {"requestId": R, "size": N} it writes the chunk frames
the real host would send for a reply carrying N body bytes as Base64, built before the request came.
The time they take to reach the extension is the floor that the browser's native messaging sets."""
import base64
import json
import struct
import sys

PIECE = 1024 * 1024 - 256
prepared = {}


def frames_for(request_id, size):
    if size not in prepared:
        body = base64.b64encode(bytes(range(256)) * (size // 256)).decode("ascii")
        prepared[size] = json.dumps({"requestId": request_id, "message": {"status": 200, "body": body}},
                                    separators=(",", ":"))
    text = prepared[size]
    pieces = [text[i:i + PIECE] for i in range(0, len(text), PIECE)]
    return [json.dumps({"requestId": request_id, "chunk": piece, "index": index, "count": len(pieces)},
                       separators=(",", ":")).encode() for index, piece in enumerate(pieces)]


def main():
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    while True:
        header = stdin.read(4)
        if len(header) < 4:
            return
        message = json.loads(stdin.read(struct.unpack("=I", header)[0]))
        if "prepare" in message:
            frames_for(0, message["prepare"])
            out = [json.dumps({"prepared": True}).encode()]
        else:
            out = frames_for(message["requestId"], message["size"])
        for frame in out:
            stdout.write(struct.pack("=I", len(frame)) + frame)
        stdout.flush()


if __name__ == "__main__":
    main()
