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

  async download() {
    const events = collect("download", (event) => event.id === "e2e-download", () => true);
    const reply = await quillorchard.sendNativeMessage({
      method: "download",
      id: "e2e-download",
      details: { url: `${config.server}/files/pears.txt` },
    });
    return { reply, events: await events };
  },

  async notification() {
    const granted = collect("permission", () => true, () => true);
    const permissionReply = await quillorchard.sendNativeMessage({ method: "notification", action: "permission" });
    const [permission] = await granted;
    const answered = collect("notification", (event) => event.id === "e2e-note", () => true);
    const createReply = await quillorchard.sendNativeMessage({
      method: "notification",
      action: "create",
      id: "e2e-note",
      details: { title: "Quillorchard", message: "Pears are ripe" },
    });
    // The test answers the notification on the mock server as a user would.
    const answer = await post("/checkpoint/answer-notification", { action: "OK" });
    return { permissionReply, permission, createReply, answer, events: await answered };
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
