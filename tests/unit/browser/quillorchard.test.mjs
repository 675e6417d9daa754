// The port library against a stand-in runtime whose ports the tests answer by hand.
import assert from "node:assert/strict";
import { test } from "node:test";

import { QuillorchardClient, hostName } from "../../../browser/quillorchard.js";

class FakePort {
  sent = [];
  disconnected = false;
  #messageListeners = [];
  #disconnectListeners = [];
  onMessage = { addListener: (listener) => this.#messageListeners.push(listener) };
  onDisconnect = { addListener: (listener) => this.#disconnectListeners.push(listener) };

  constructor(runtime, answer) {
    this.runtime = runtime;
    this.answer = answer;
  }

  postMessage(frame) {
    if (this.disconnected) {
      throw new Error("Attempting to use a disconnected port object");
    }
    this.sent.push(structuredClone(frame));
    this.answer?.(frame, this);
  }

  disconnect() {
    this.disconnected = true;
  }

  deliver(frame) {
    for (const listener of this.#messageListeners) {
      listener(structuredClone(frame));
    }
  }

  // The browser's side of a port that dropped, with Chromium's lastError.
  drop(message) {
    this.disconnected = true;
    this.runtime.lastError = message === undefined ? undefined : { message };
    for (const listener of this.#disconnectListeners) {
      listener(this);
    }
    this.runtime.lastError = undefined;
  }
}

class FakeRuntime {
  ports = [];
  lastError = undefined;

  // answer(frame, port) stands in for the host on every port opened from now on.
  constructor(answer) {
    this.answer = answer;
  }

  connectNative(name) {
    assert.equal(name, hostName);
    const port = new FakePort(this, this.answer);
    this.ports.push(port);
    return port;
  }
}

// Lets the promise callbacks that are due run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// What a promise came to, without waiting for it.
async function outcome(promise) {
  const state = { settled: false };
  promise.then(
    (value) => Object.assign(state, { settled: true, value }),
    (error) => Object.assign(state, { settled: true, error }),
  );
  await settle();
  return state;
}

test("replies are matched to their requests by id, in any order", async () => {
  const runtime = new FakeRuntime();
  const client = new QuillorchardClient(runtime);
  const first = client.sendNativeMessage({ method: "getPlatForm" });
  const second = client.sendNativeMessage({ method: "clipboard", details: { content: "x" } });
  const third = client.sendNativeMessage({ method: "unknown" });
  const [port] = runtime.ports;
  assert.equal(runtime.ports.length, 1);
  const ids = port.sent.map((frame) => frame.requestId);
  assert.equal(new Set(ids).size, 3);
  assert.deepEqual(port.sent[1], { requestId: ids[1], message: { method: "clipboard", details: { content: "x" } } });

  // Frames that match nothing waiting are dropped without settling anything.
  port.deliver({ requestId: 999, message: { platform: "wrong" } });
  port.deliver({ platform: "bare" });
  port.deliver("not an object");
  port.deliver({ requestId: ids[2] });
  port.deliver({ requestId: ids[1], message: { result: true } });
  port.deliver({ requestId: ids[0], message: { platform: "ipados" } });
  // A second reply to an answered request changes nothing.
  port.deliver({ requestId: ids[0], message: { platform: "again" } });

  assert.deepEqual(await first, { platform: "ipados" });
  assert.deepEqual(await second, { result: true });
  assert.deepEqual(await third, {});
});

test("chunked replies are joined in order and parsed", async () => {
  const runtime = new FakeRuntime();
  const client = new QuillorchardClient(runtime);
  const big = client.sendNativeMessage({ method: "poll", wait: 25000 });
  const small = client.sendNativeMessage({ method: "getPlatForm" });
  const [port] = runtime.ports;
  const [bigId, smallId] = port.sent.map((frame) => frame.requestId);
  const body = "é".repeat(3000);
  const text = JSON.stringify({ requestId: bigId, message: { event: { eventName: "xhr", body }, id: 0, to: 100 } });
  const pieces = [text.slice(0, 1000), text.slice(1000, 2500), text.slice(2500)];

  port.deliver({ requestId: bigId, chunk: pieces[0], index: 0, count: 3 });
  // Another reply between the pieces is handed out at once.
  port.deliver({ requestId: smallId, message: { platform: "ipados" } });
  assert.deepEqual(await small, { platform: "ipados" });
  port.deliver({ requestId: bigId, chunk: pieces[1], index: 1, count: 3 });
  assert.equal((await outcome(big)).settled, false);
  port.deliver({ requestId: bigId, chunk: pieces[2], index: 2, count: 3 });
  assert.deepEqual(await big, { event: { eventName: "xhr", body }, id: 0, to: 100 });
});

test("broken chunk sequences reject their request with a clear error and leave others alone", async () => {
  const whole = JSON.stringify({ requestId: 1, message: { ok: true } });
  const cases = [
    { name: "a piece out of order", frames: [[whole.slice(0, 5), 1, 2]], error: /broken chunks \(piece 1 of 2 after 0 of 2\)/ },
    { name: "a piece twice", frames: [[whole.slice(0, 5), 0, 3], [whole.slice(0, 5), 0, 3]], error: /broken chunks/ },
    { name: "a count that changes", frames: [[whole.slice(0, 5), 0, 2], [whole.slice(5), 1, 3]], error: /broken chunks/ },
    { name: "a count of zero", frames: [["", 0, 0]], error: /broken chunks/ },
    { name: "a piece that is no text", frames: [[42, 0, 1]], error: /broken chunks/ },
    { name: "pieces that join into no JSON", frames: [["{\"requestId\":", 0, 2], ["1,", 1, 2]], error: /is no JSON once joined/ },
    { name: "pieces that join into an array", frames: [["[1,", 0, 2], ["2]", 1, 2]], error: /no JSON object once joined/ },
  ];
  for (const { name, frames, error } of cases) {
    const runtime = new FakeRuntime();
    const client = new QuillorchardClient(runtime);
    const broken = client.sendNativeMessage({ method: "poll", wait: 25000 });
    const other = client.sendNativeMessage({ method: "getPlatForm" });
    const [port] = runtime.ports;
    const [brokenId, otherId] = port.sent.map((frame) => frame.requestId);
    for (const [chunk, index, count] of frames) {
      port.deliver({ requestId: brokenId, chunk, index, count });
    }
    await assert.rejects(broken, error, name);
    port.deliver({ requestId: otherId, message: { platform: "ipados" } });
    assert.deepEqual(await other, { platform: "ipados" }, name);
  }
});

test("a dropped port rejects every waiting request, and the next message opens a new one", async () => {
  const runtime = new FakeRuntime();
  const client = new QuillorchardClient(runtime);
  const waiting = [client.sendNativeMessage({ method: "getPlatForm" }), client.sendNativeMessage({ method: "poll", wait: 25000 })];
  runtime.ports[0].drop("Specified native messaging host not found.");
  for (const reply of waiting) {
    await assert.rejects(reply, /port to the host closed: Specified native messaging host not found\./);
  }

  const next = client.sendNativeMessage({ method: "getPlatForm" });
  assert.equal(runtime.ports.length, 2);
  const [frame] = runtime.ports[1].sent;
  runtime.ports[1].deliver({ requestId: frame.requestId, message: { platform: "ipados" } });
  assert.deepEqual(await next, { platform: "ipados" });

  // Firefox reports the cause on the port, and a drop without any cause still says what happened.
  const firefox = client.sendNativeMessage({ method: "getPlatForm" });
  runtime.ports[1].error = { message: "No such native application org.quillorchard.extension" };
  runtime.ports[1].drop();
  await assert.rejects(firefox, /No such native application/);
  const silent = client.sendNativeMessage({ method: "getPlatForm" });
  runtime.ports[2].drop();
  await assert.rejects(silent, /port to the host closed: the host ended/);
});

test("bad input is refused without touching the port", async () => {
  const runtime = new FakeRuntime();
  const client = new QuillorchardClient(runtime);
  for (const message of [null, "getPlatForm", [1], 3]) {
    await assert.rejects(client.sendNativeMessage(message), TypeError);
  }
  assert.equal(runtime.ports.length, 0);

  const failing = new QuillorchardClient({
    connectNative() {
      throw new Error("Access to the specified native messaging host is forbidden.");
    },
  });
  await assert.rejects(failing.sendNativeMessage({ method: "getPlatForm" }), /cannot start the host: Access/);
});

test("disconnect closes the port, rejects what waits, and the next message starts afresh", async () => {
  const runtime = new FakeRuntime();
  const client = new QuillorchardClient(runtime);
  const waiting = client.sendNativeMessage({ method: "getPlatForm" });
  client.disconnect();
  assert.equal(runtime.ports[0].disconnected, true);
  await assert.rejects(waiting, /disconnected by the extension/);
  client.sendNativeMessage({ method: "getPlatForm" });
  assert.equal(runtime.ports.length, 2);
});

// A host stand-in with a queue of events, answering polls as the real one does.
function pollingHost(events, { idle = 5 } = {}) {
  const state = { events: [...events], pending: null, nextId: 0, polls: [] };
  state.answer = (frame, port) => {
    const { requestId, message } = frame;
    if (message.method !== "poll") {
      queueMicrotask(() => port.deliver({ requestId, message: { result: true } }));
      return;
    }
    state.polls.push(message);
    if (state.pending && message.ack === state.pending.id) {
      state.pending = null;
      state.nextId += 1;
    }
    if (!state.pending && state.events.length > 0) {
      state.pending = { event: state.events.shift(), id: state.nextId, to: 100 };
    }
    const reply = state.pending ?? { to: idle };
    queueMicrotask(() => port.deliver({ requestId, message: reply }));
  };
  return state;
}

async function until(condition) {
  for (let i = 0; i < 200 && !condition(); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  assert.ok(condition(), "gave up waiting");
}

test("the event loop hands events to listeners by name and acknowledges each once they ran", async () => {
  const host = pollingHost([
    { eventName: "xhr", id: "a", data: { readyState: 1 } },
    { eventName: "download", id: "d", url: "data:," },
    { eventName: "xhr", id: "a", data: { readyState: 4 } },
  ]);
  const runtime = new FakeRuntime(host.answer);
  const client = new QuillorchardClient(runtime);
  const seen = [];
  let acknowledgedWhileRunning = null;
  client.addListener("xhr", async (event) => {
    await new Promise((resolve) => setTimeout(resolve, 5));
    // The record is not acknowledged before a listener that returned a promise has finished.
    acknowledgedWhileRunning ??= host.polls.some((poll) => poll.ack === 0);
    seen.push(["xhr", event.data.readyState]);
  });
  client.addListener("download", (event) => {
    seen.push(["download", event.id]);
    throw new Error("a listener that fails");
  });
  await until(() => seen.length === 3 && host.pending === null);
  client.disconnect();

  assert.deepEqual(seen, [["xhr", 1], ["download", "d"], ["xhr", 4]]);
  assert.equal(acknowledgedWhileRunning, false);
  // Each record is acknowledged by the poll right after it, once.
  assert.deepEqual(host.polls.slice(0, 4), [{ method: "poll", wait: 25000 }, { method: "poll", ack: 0, wait: 25000 }, { method: "poll", ack: 1, wait: 25000 }, { method: "poll", ack: 2, wait: 25000 }]);
  assert.equal(host.polls.filter((poll) => poll.ack !== undefined).length, 3);
});

test("a record delivered again runs its listeners once", async () => {
  const host = pollingHost([{ eventName: "download", id: "d1", url: "x" }]);
  let dropAck = true;
  const runtime = new FakeRuntime((frame, port) => {
    // The first acknowledgement is lost on the way, so the host delivers the record again.
    if (frame.message.ack === 0 && dropAck) {
      dropAck = false;
      delete frame.message.ack;
    }
    host.answer(frame, port);
  });
  const client = new QuillorchardClient(runtime);
  let calls = 0;
  client.addListener("download", () => {
    calls += 1;
  });
  await until(() => host.pending === null && host.nextId === 1);
  client.disconnect();
  assert.equal(calls, 1);
});

test("after the port drops, the loop polls a new host without a stale acknowledgement", async () => {
  // Each port reaches a host of its own, as each connectNative starts one.
  const hosts = [pollingHost([{ eventName: "download", id: "d1", url: "x" }]), pollingHost([])];
  const runtime = new FakeRuntime((frame, port) => hosts[runtime.ports.indexOf(port)].answer(frame, port));
  const client = new QuillorchardClient(runtime);
  const seen = [];
  client.addListener("download", (event) => {
    seen.push(event.id);
    // The host ends right after handing out the record.
    runtime.ports[0].drop("Native host has exited.");
  });
  await until(() => runtime.ports.length === 2 && runtime.ports[1].sent.length > 0);
  client.disconnect();
  assert.deepEqual(seen, ["d1"]);
  assert.deepEqual(hosts[1].polls[0], { method: "poll", wait: 25000 });
});

test("polling waits as the idle answer asks, ends with the last listener, and a message wakes it", async () => {
  const host = pollingHost([], { idle: 60000 });
  const runtime = new FakeRuntime(host.answer);
  const client = new QuillorchardClient(runtime);
  const listener = () => {};
  client.addListener("xhr", listener);
  await settle();
  assert.equal(host.polls.length, 1);
  await new Promise((resolve) => setTimeout(resolve, 30));
  assert.equal(host.polls.length, 1, "polled again before the idle time ran out");

  host.events.push({ eventName: "xhr", id: "b", data: { readyState: 1 } });
  await client.sendNativeMessage({ method: "xhr", id: "b", details: { url: "http://127.0.0.1:1/" } });
  await until(() => host.polls.length >= 2);
  await until(() => host.nextId === 1);

  client.removeListener("xhr", listener);
  client.sendNativeMessage({ method: "getPlatForm" });
  const polled = host.polls.length;
  await new Promise((resolve) => setTimeout(resolve, 30));
  assert.equal(host.polls.length, polled);
  client.disconnect();
});

// A polling host whose messages queue the events that script(message) gives for them, with the
// message's own id filled in; a message it has no events for is answered with replyFor(message).
function scriptedHost(script, replyFor = () => ({ result: true })) {
  const host = pollingHost([]);
  const answerPoll = host.answer;
  host.messages = [];
  host.answer = (frame, port) => {
    const { requestId, message } = frame;
    if (message.method === "poll") {
      answerPoll(frame, port);
      return;
    }
    host.messages.push(message);
    const reply = replyFor(message);
    if (!reply.error) {
      host.events.push(...(script(message) ?? []).map((event) => ({ ...event, id: message.id })));
    }
    queueMicrotask(() => port.deliver({ requestId, message: reply }));
  };
  return host;
}

test("request resolves to the response with its body as bytes, reporting progress on the way", async () => {
  const headers = { "content-type": "text/plain" };
  const host = scriptedHost((message) =>
    message.method === "xhr"
      ? [
          { eventName: "xhr", data: { readyState: 1 } },
          { eventName: "xhr", data: { readyState: 2, status: 200, responseURL: "http://h/", headers, total: 5, loaded: 0 } },
          { eventName: "xhr", data: { readyState: 3, status: 200, responseURL: "http://h/", headers, total: 5, loaded: 5 } },
          { eventName: "xhr", data: { readyState: 4, status: 200, responseURL: "http://h/", headers, responseData: "aGVsbG8=" } },
        ]
      : [],
  );
  const client = new QuillorchardClient(new FakeRuntime(host.answer));
  const progress = [];
  const response = await client.request({ url: "http://h/" }, { onProgress: (counts) => progress.push(counts) });
  assert.equal(response.status, 200);
  assert.equal(response.responseURL, "http://h/");
  assert.deepEqual(response.headers, headers);
  assert.deepEqual([...response.body], [...new TextEncoder().encode("hello")]);
  assert.deepEqual(progress, [{ loaded: 5, total: 5 }]);
  assert.equal(host.messages[0].method, "xhr");
  assert.deepEqual(host.messages[0].details, { url: "http://h/" });
  // Each helper's request gets an id of its own, and its listener goes once it settled.
  const second = client.request({ url: "http://h/" });
  await second;
  assert.notEqual(host.messages[1].id, host.messages[0].id);
  client.disconnect();
});

test("the helpers reject with the error text of a failure, a timeout or a refused message", async () => {
  const failures = {
    xhr: [{ eventName: "xhr", data: { readyState: 4, status: 0, statusText: "Could not connect to the server.", responseURL: "http://h/", headers: {} } }],
    download: [{ eventName: "download", url: "x", error: "loadFileAsync: unable to find App's Downloads folder" }],
    notification: [{ eventName: "notification", action: "closed", clicked: null, error: "no notification server" }],
  };
  const host = scriptedHost((message) => (message.action === "permission" ? [] : failures[message.method]));
  const client = new QuillorchardClient(new FakeRuntime(host.answer));
  await assert.rejects(client.request({ url: "http://h/" }), /failed: Could not connect to the server\./);
  await assert.rejects(client.download("http://h/x"), /unable to find App's Downloads folder/);
  await assert.rejects(client.notify({ title: "t", message: "m" }), /could not be shown: no notification server/);

  failures.xhr = [{ eventName: "xhr", data: { timeout: true, responseURL: "http://h/slow" } }];
  await assert.rejects(client.request({ url: "http://h/slow", timeout: 5 }), /http:\/\/h\/slow timed out/);

  const refusing = scriptedHost(() => [], () => ({ error: "invalid url" }));
  const refused = new QuillorchardClient(new FakeRuntime(refusing.answer));
  await assert.rejects(refused.download("::"), /Quillorchard: invalid url/);
  client.disconnect();
  refused.disconnect();
});

test("download and notify resolve to the saved name and the user's answer", async () => {
  const host = scriptedHost((message) => {
    if (message.method === "download") {
      return [{ eventName: "download", url: message.details.url, filename: "report (1).pdf" }];
    }
    if (message.action === "create") {
      return [{ eventName: "notification", action: "closed", clicked: true, error: null }];
    }
    return [{ eventName: "permission", permission: "authorized" }];
  });
  const client = new QuillorchardClient(new FakeRuntime(host.answer));
  assert.deepEqual(await client.download("http://h/report.pdf", "report.pdf"), { filename: "report (1).pdf" });
  assert.deepEqual(host.messages[0].details, { url: "http://h/report.pdf", filename: "report.pdf" });
  assert.deepEqual(await client.notify({ title: "t", message: "m" }), { clicked: true });
  // Permission is asked before the notification is created.
  assert.deepEqual(
    host.messages.slice(1).map((message) => message.action),
    ["permission", "create"],
  );
  assert.deepEqual(host.messages[2].details, { title: "t", message: "m", silent: false });
  client.disconnect();
});

test("a helper whose host ends before the outcome rejects instead of waiting forever", async () => {
  const host = scriptedHost(() => []);
  const runtime = new FakeRuntime(host.answer);
  const client = new QuillorchardClient(runtime);
  const waiting = client.request({ url: "http://h/" });
  await until(() => host.messages.length === 1);
  await settle();
  runtime.ports[0].drop("Native host has exited.");
  await assert.rejects(waiting, /the port to the host closed: Native host has exited\./);
  client.disconnect();
});

test("a record whose last listener left before its acknowledgement is acknowledged later, not handed out again", async () => {
  const host = pollingHost([
    { eventName: "download", id: "d1", url: "x" },
    { eventName: "download", id: "d2", url: "y" },
  ]);
  const runtime = new FakeRuntime(host.answer);
  const client = new QuillorchardClient(runtime);
  const seen = [];
  const leaving = (event) => {
    seen.push(event.id);
    client.removeListener("download", leaving);
  };
  client.addListener("download", leaving);
  await until(() => seen.length === 1);
  await settle();
  assert.deepEqual(host.polls, [{ method: "poll", wait: 25000 }]);

  client.addListener("download", (event) => seen.push(event.id));
  await until(() => host.nextId === 2);
  client.disconnect();
  assert.deepEqual(seen, ["d1", "d2"]);
  assert.deepEqual(host.polls.slice(1, 3), [{ method: "poll", ack: 0, wait: 25000 }, { method: "poll", ack: 1, wait: 25000 }]);
});

test("a message the host could not read rejects with the host's reason; other errors are replies", async () => {
  const runtime = new FakeRuntime();
  const client = new QuillorchardClient(runtime);
  const dropped = [
    "message too large",
    "message too deeply nested",
    "message has too many values",
    "message is not valid JSON",
  ];
  const replies = [{ error: "unknown method" }, { error: "no content" }, { error: "message too large!" }];
  const waiting = [...dropped, ...replies].map(() => client.sendNativeMessage({ method: "clipboard" }));
  const [port] = runtime.ports;
  port.sent.forEach(({ requestId }, i) => {
    const message = i < dropped.length ? { error: dropped[i] } : replies[i - dropped.length];
    port.deliver({ requestId, message });
  });
  for (const [i, reason] of dropped.entries()) {
    await assert.rejects(waiting[i], (error) => error instanceof Error && error.message.endsWith(`: ${reason}`));
  }
  for (const [i, reply] of replies.entries()) {
    assert.deepEqual(await waiting[dropped.length + i], reply);
  }
});

test("the loop keeps one poll held at the host and hands out each event as soon as it answers", async () => {
  // A host that holds a poll finding nothing until an event is queued, as the real one does with "wait".
  const host = pollingHost([]);
  const answerAtOnce = host.answer;
  let held = null;
  host.answer = (frame, port) => {
    if (frame.message.method === "poll" && frame.message.wait > 0 && host.events.length === 0) {
      host.polls.push(frame.message);
      held = () => {
        host.polls.pop();
        answerAtOnce(frame, port);
      };
      return;
    }
    answerAtOnce(frame, port);
  };
  const client = new QuillorchardClient(new FakeRuntime(host.answer));
  const seen = [];
  client.addListener("xhr", (event) => seen.push(event.data.readyState));
  await until(() => held !== null);
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(host.polls.length, 1, "no other poll while one is held");

  host.events.push({ eventName: "xhr", id: "a", data: { readyState: 4 } });
  const release = held;
  held = null;
  release();
  await until(() => seen.length === 1);
  assert.deepEqual(seen, [4]);
  // The acknowledgement goes with the next held poll.
  await until(() => held !== null);
  assert.deepEqual(host.polls.at(-1), { method: "poll", ack: 0, wait: 25000 });
  client.disconnect();
});
