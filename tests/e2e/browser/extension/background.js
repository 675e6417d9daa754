// Drives the host through the browser module as an extension would, and posts what it saw, case by
// case, to the test's loopback server. The test writes config.js and judges the reports.
import config from "./config.js";
import * as quillorchard from "./quillorchard.js";

async function post(path, value) {
  const response = await fetch(`${config.server}${path}`, { method: "POST", body: JSON.stringify(value ?? null) });
  return response.json();
}

// The events of one name that the predicate picks, up to and including the one that ends them.
function collect(eventName, isMine, isLast) {
  return new Promise((resolve, reject) => {
    const events = [];
    const listener = (event) => {
      if (!isMine(event)) {
        return;
      }
      events.push(event);
      if (isLast(event)) {
        clearTimeout(timer);
        quillorchard.removeListener(eventName, listener);
        resolve(events);
      }
    };
    const timer = setTimeout(() => {
      quillorchard.removeListener(eventName, listener);
      reject(new Error(`no last "${eventName}" event after ${JSON.stringify(events)}`));
    }, config.eventTimeout);
    quillorchard.addListener(eventName, listener);
  });
}

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes;
}

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// An "xhr" and its payloads in order; the body is reported by length and digest.
async function xhr(id, url) {
  const events = collect("xhr", (event) => event.id === id, (event) => event.data?.readyState === 4);
  const reply = await quillorchard.sendNativeMessage({ method: "xhr", id, details: { url, method: "GET" } });
  const payloads = (await events).map((event) => event.data);
  const body = bytesOfBase64(payloads.at(-1).responseData ?? "");
  return {
    reply,
    payloads: payloads.map(({ responseData, ...rest }) => rest),
    bodyLength: body.length,
    bodyDigest: await sha256(body),
  };
}

// A round of the replay host: the same chunk frames as a reply of `size` body bytes, sent by a host that
// does no work, joined, parsed and decoded as the module does. The browser's own floor for such a reply.
async function replayHost(size) {
  const port = chrome.runtime.connectNative("org.quillorchard.replay");
  let waiting = null;
  let pieces = [];
  port.onMessage.addListener((frame) => {
    if ("prepared" in frame) {
      waiting();
      return;
    }
    pieces.push(frame.chunk);
    if (pieces.length === frame.count) {
      const reply = JSON.parse(pieces.join(""));
      pieces = [];
      waiting(Uint8Array.fromBase64 ? Uint8Array.fromBase64(reply.message.body) : bytesOfBase64(reply.message.body));
    }
  });
  const exchange = (message) =>
    new Promise((resolve) => {
      waiting = resolve;
      port.postMessage(message);
    });
  await exchange({ prepare: size });
  let requestId = 0;
  return () => exchange({ requestId: ++requestId, size });
}

const cases = {
  getPlatForm: () => quillorchard.sendNativeMessage({ method: "getPlatForm" }),

  async clipboard() {
    const plain = await quillorchard.sendNativeMessage({
      method: "clipboard",
      details: { content: config.clipboardText },
    });
    const plainSeen = await post("/checkpoint/clipboard", { target: "UTF8_STRING" });
    const html = await quillorchard.sendNativeMessage({
      method: "clipboard",
      details: { content: config.clipboardHtml, mimetype: "text/html" },
    });
    const htmlSeen = await post("/checkpoint/clipboard", { target: "text/html" });
    return { plain, plainSeen, html, htmlSeen };
  },

  xhr: () => xhr("e2e-xhr", `${config.server}/text`),

  bigReply: () => xhr("e2e-big", `${config.server}/big`),

  async request() {
    const progress = [];
    const response = await quillorchard.request(
      { url: `${config.server}/text` },
      { onProgress: (counts) => progress.push(counts) },
    );
    return {
      status: response.status,
      responseURL: response.responseURL,
      contentType: response.headers["content-type"],
      bodyLength: response.body.length,
      bodyDigest: await sha256(response.body),
      progress,
    };
  },

  // Sequential requests, each timed from the call to its body: events come as soon as they are queued.
  async quickEvents() {
    const times = [];
    for (let i = 0; i < 10; ++i) {
      const start = performance.now();
      await quillorchard.request({ url: `${config.server}/text` });
      times.push(performance.now() - start);
    }
    return { times };
  },

  async requestFailure() {
    try {
      await quillorchard.request({ url: "http://127.0.0.1:1/" });
      return { error: null };
    } catch (error) {
      return { error: error.message };
    }
  },

  async download() {
    return quillorchard.download(`${config.server}/files/pears.txt`);
  },

  async notification() {
    const answered = quillorchard.notify({ title: "Quillorchard", message: "Pears are ripe" });
    // The test answers the notification on the mock server as a user would.
    const answer = await post("/checkpoint/answer-notification", { action: "OK" });
    return { answer, outcome: await answered };
  },

  // Figures for the benchmark: the module beside the extension's own fetch() of the same URLs.
  async speed() {
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const timed = async (work) => {
      const start = performance.now();
      await work();
      return performance.now() - start;
    };
    const small = `${config.server}/text`;
    const big = `${config.server}/big32`;
    const smallModule = [];
    const smallFetch = [];
    for (let i = 0; i < 15; ++i) {
      smallModule.push(await timed(() => quillorchard.request({ url: small })));
      smallFetch.push(await timed(async () => (await fetch(small)).arrayBuffer()));
    }
    const bigModule = [];
    const bigFetch = [];
    for (let i = 0; i < 3; ++i) {
      bigModule.push(await timed(() => quillorchard.request({ url: big })));
      bigFetch.push(await timed(async () => (await fetch(big)).arrayBuffer()));
    }
    const bigFloor = [];
    const replay = await replayHost(32 * 1024 * 1024);
    for (let i = 0; i < 3; ++i) {
      bigFloor.push(await timed(replay));
    }
    return {
      smallModule: median(smallModule),
      smallFetch: median(smallFetch),
      bigModule: median(bigModule),
      bigFetch: median(bigFetch),
      bigFloor: median(bigFloor),
      fromBase64: typeof Uint8Array.fromBase64 === "function",
    };
  },

  async restart() {
    const first = await quillorchard.sendNativeMessage({ method: "getPlatForm" });
    const before = await post("/checkpoint/hosts", { expect: 1 });
    quillorchard.disconnect();
    const closed = await post("/checkpoint/hosts", { expect: 0 });
    const second = await quillorchard.sendNativeMessage({ method: "getPlatForm" });
    const after = await post("/checkpoint/hosts", { expect: 1 });
    return { first, before, closed, second, after };
  },
};

function withinTime(name, promise) {
  return Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`${name} took too long`)), config.caseTimeout)),
  ]);
}

async function main() {
  for (const name of config.cases) {
    let report;
    try {
      report = { value: await withinTime(name, cases[name]()) };
    } catch (error) {
      report = { error: `${error}\n${error?.stack ?? ""}` };
    }
    await post(`/report/${name}`, report);
  }
  await post("/done");
}

main();
