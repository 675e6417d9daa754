#!/usr/bin/python3
"""Sends every request example of docs/messages.md to a fresh host and checks the documented answer.

An example is a fenced block whose info string is "json request" (a JSON object sent as one frame) or
"text request" (its text sent verbatim as one frame), followed by a "json reply" block (the one reply
frame expected, compared exactly) and optionally a "json events" block (the list of records that polls,
each acknowledging the last, must hand out). Words after "request" set the scene: "display" passes the
test's own display on to the host, "downloads-folder" stores a fresh downloads folder first. Otherwise
each host runs with a private HOME and XDG_DATA_HOME, no display and no session bus.

Usage: messages_reference_test.py --reference docs/messages.md --host HOST --tool QUILLORCHARD
"""
import argparse
import json
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import time

FENCE = re.compile(r"^```([^\n`]*)\n(.*?)^```\s*$", re.MULTILINE | re.DOTALL)
SCENES = {"display", "downloads-folder"}
REPLY_PATIENCE = 10.0
# A notification server's absence is reported within about two seconds, a clear after three.
EVENT_PATIENCE = 8.0


class ExampleError(Exception):
    pass


def examples(text):
    """The examples of the reference, in order, as dictionaries; raises on any that is malformed."""
    blocks = [(m.group(1).split(), m.group(2), text.count("\n", 0, m.start()) + 1) for m in FENCE.finditer(text)]
    found = []
    i = 0
    while i < len(blocks):
        info, body, line = blocks[i]
        if info[:1] not in (["json"], ["text"]) or info[1:2] != ["request"]:
            if info[1:2] in (["reply"], ["events"]):
                raise ExampleError(f"line {line}: a {info[1]} block without a request before it")
            i += 1
            continue
        scenes = set(info[2:])
        if not scenes <= SCENES:
            raise ExampleError(f"line {line}: unknown scene {sorted(scenes - SCENES)}")
        if info[0] == "json":
            request = parse(body, line, dict)
            frame = json.dumps(request).encode()
        else:
            frame = body.rstrip("\n").encode()
        if i + 1 >= len(blocks) or blocks[i + 1][0] != ["json", "reply"]:
            raise ExampleError(f"line {line}: a request without a json reply block after it")
        reply = parse(blocks[i + 1][1], blocks[i + 1][2], dict)
        events = None
        i += 2
        if i < len(blocks) and blocks[i][0] == ["json", "events"]:
            events = parse(blocks[i][1], blocks[i][2], list)
            i += 1
        found.append({"line": line, "frame": frame, "reply": reply, "events": events, "scenes": scenes})
    return found


def parse(body, line, kind):
    try:
        value = json.loads(body)
    except json.JSONDecodeError as error:
        raise ExampleError(f"line {line}: not JSON: {error}") from None
    if not isinstance(value, kind):
        raise ExampleError(f"line {line}: expected a JSON {kind.__name__}")
    return value


class Host:
    def __init__(self, path, environment):
        self.process = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment
        )
        self.buffer = b""

    def send(self, frame):
        self.process.stdin.write(struct.pack("=I", len(frame)) + frame)
        self.process.stdin.flush()

    def read(self, patience):
        deadline = time.monotonic() + patience
        while True:
            if len(self.buffer) >= 4:
                (length,) = struct.unpack("=I", self.buffer[:4])
                if len(self.buffer) >= 4 + length:
                    frame, self.buffer = self.buffer[4 : 4 + length], self.buffer[4 + length :]
                    return json.loads(frame)
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError(f"no reply within {patience} s")
            data = os.read(self.process.stdout.fileno(), 1 << 20)
            if not data:
                raise AssertionError("the host closed its output")
            self.buffer += data

    def request(self, message, patience=REPLY_PATIENCE):
        self.send(json.dumps(message).encode())
        return self.read(patience)

    def close(self):
        self.process.stdin.close()
        try:
            return self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the host did not end after its input closed") from None


def environment_for(example, home, tool):
    environment = {
        key: value
        for key, value in os.environ.items()
        if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME")
    }
    environment.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    if "display" in example["scenes"]:
        for key in ("DISPLAY", "WAYLAND_DISPLAY"):
            if key in os.environ:
                environment[key] = os.environ[key]
        if "DISPLAY" not in environment and "WAYLAND_DISPLAY" not in environment:
            raise AssertionError("the example needs a display and the test has none (run it under xvfb-run)")
    if "downloads-folder" in example["scenes"]:
        folder = os.path.join(home, "Downloads")
        os.mkdir(folder)
        subprocess.run([tool, "set-downloads-folder", folder], env=environment, check=True, capture_output=True)
    return environment


def collect_events(host, count):
    """Polls, acknowledging each record, until count records came or the patience ran out."""
    records = []
    deadline = time.monotonic() + EVENT_PATIENCE
    while len(records) < count and time.monotonic() < deadline:
        poll = {"method": "poll"}
        if records:
            poll["ack"] = records[-1]["id"]
        answer = host.request(poll)
        if answer == {"to": 2000}:
            time.sleep(0.05)
            continue
        records.append(answer)
    return records


def run(example, host_path, tool):
    with tempfile.TemporaryDirectory(prefix="messages-reference-") as home:
        host = Host(host_path, environment_for(example, home, tool))
        try:
            host.send(example["frame"])
            reply = host.read(REPLY_PATIENCE)
            if reply != example["reply"]:
                raise AssertionError(f"reply {json.dumps(reply)}, documented {json.dumps(example['reply'])}")
            if example["events"] is not None:
                records = collect_events(host, len(example["events"]))
                if records != example["events"]:
                    raise AssertionError(
                        f"events {json.dumps(records)}, documented {json.dumps(example['events'])}"
                    )
                # Nothing more than documented may follow.
                extra = host.request({"method": "poll", "ack": records[-1]["id"]} if records else {"method": "poll"})
                if extra != {"to": 2000}:
                    raise AssertionError(f"an undocumented record followed: {json.dumps(extra)}")
        finally:
            status = host.close()
        if status != 0:
            raise AssertionError(f"the host ended with status {status}")


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--reference", required=True)
    arguments.add_argument("--host", required=True)
    arguments.add_argument("--tool", required=True)
    options = arguments.parse_args()
    with open(options.reference, encoding="utf-8") as file:
        try:
            found = examples(file.read())
        except ExampleError as error:
            print(f"{options.reference}: {error}", file=sys.stderr)
            return 1
    if not found:
        print(f"{options.reference}: no examples found", file=sys.stderr)
        return 1
    failed = 0
    for example in found:
        try:
            run(example, options.host, options.tool)
            print(f"ok    line {example['line']}: {example['frame'].decode()}")
        except (AssertionError, subprocess.CalledProcessError) as error:
            failed += 1
            print(f"FAIL  line {example['line']}: {example['frame'].decode()}\n      {error}")
    print(f"{len(found) - failed} of {len(found)} examples as documented")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
