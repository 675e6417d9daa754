/**
 * Talks to the Quillorchard native messaging host from an extension's own scripts: a Chromium MV3
 * service worker, or a Firefox background script (`chrome.*` or `browser.*`). No dependencies.
 *
 * One native port is opened on first use and again after it drops. Requests go out enveloped with fresh
 * request ids; replies are matched by id, and replies the host sent in chunks are joined and parsed
 * before they are handed out. While listeners are registered, an event loop keeps one poll open at the
 * host, which answers it as soon as an event follows a message ("xhr", "notification", "permission",
 * "download"), and acknowledges each record once its listeners ran. `request`, `download` and `notify`
 * wrap a message and its events into one promise.
 *
 * @example
 * import * as quillorchard from "./quillorchard.js";
 *
 * quillorchard.addListener("xhr", (event) => {
 *   if (event.data.readyState === 4) console.log(event.id, event.data.status, atob(event.data.responseData));
 * });
 * const { platform } = await quillorchard.sendNativeMessage({ method: "getPlatForm" });
 * await quillorchard.sendNativeMessage({ method: "xhr", id: "r1", details: { url: "https://example.org/" } });
 *
 * @module quillorchard
 */

/** The name `quillorchard install` registers the host under. */
export const hostName = "org.quillorchard.extension";

// Until the host has answered an idle poll with a "to" of its own.
const defaultIdleDelay = 2000;
// How long the host may hold a poll that finds nothing: it answers as soon as an event is queued.
const pollWait = 25000;
// An idle answer quicker than this means a host that does not hold polls; the loop then waits as told.
const heldAtLeast = 100;

// What the host answers when it dropped the frame of a request instead of handling it.
const droppedFrameErrors = new Set([
  "message too large",
  "message too deeply nested",
  "message has too many values",
  "message is not valid JSON",
]);

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function bytesFromBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") {
    return Uint8Array.fromBase64(text);
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes;
}

// Ids of the helpers' messages, unlike any a script would choose for its own.
let operationCount = 0;
function operationId(kind) {
  operationCount += 1;
  return `quillorchard-${kind}-${operationCount}-${Math.random().toString(36).slice(2, 10)}`;
}

/**
 * A client of the host over one native port of its own.
 */
export class QuillorchardClient {
  #runtime;
  #connection = null;
  #nextRequestId = 1;
  #listeners = new Map();
  #poller = null;
  // The last record received, acknowledged by the next poll on the same port. It outlives the event
  // loop, which ends with the last listener, so that a loop started later acknowledges it and never
  // hands it out again. A new port means a new host, whose records are numbered afresh.
  #received = null;
  // The helpers' requests whose outcome has not come yet.
  #operations = new Set();

  /**
   * @param {object} runtime `chrome.runtime` or `browser.runtime`, or anything with the same
   *     `connectNative` and `lastError`.
   */
  constructor(runtime) {
    this.#runtime = runtime;
  }

  /**
   * Sends one message to the host, opening the port if none is open.
   *
   * @param {object} message A native message, such as `{ method: "getPlatForm" }`.
   * @returns {Promise<object>} The reply dictionary; `{}` when the host answered without one. Rejects
   *     with an Error when the port drops or the host cannot be started before the reply came, or when
   *     the host could not read the message (too large, too deeply nested, too many values, not JSON).
   */
  sendNativeMessage(message) {
    if (!isObject(message)) {
      return Promise.reject(new TypeError("Quillorchard: a native message is an object"));
    }
    let connection;
    try {
      connection = this.#connect();
    } catch (error) {
      return Promise.reject(new Error(`Quillorchard: cannot start the host: ${error.message}`));
    }
    const requestId = this.#nextRequestId++;
    const reply = new Promise((resolve, reject) => connection.pending.set(requestId, { resolve, reject }));
    try {
      connection.port.postMessage({ requestId, message });
    } catch (error) {
      this.#dropped(connection, error.message);
    }
    if (message.method !== "poll") {
      // Events usually follow a message; no need to sit out an idle wait for them.
      this.#poller?.wake();
      this.#startPolling();
    }
    return reply;
  }

  /**
   * Calls the listener with every event of that name, in the order the host queued them. A listener
   * may return a promise; the event is acknowledged once all its listeners have finished.
   *
   * @param {string} eventName "xhr", "notification", "permission" or "download".
   * @param {function(object): (void|Promise<void>)} listener Gets the event dictionary.
   */
  addListener(eventName, listener) {
    if (!this.#listeners.has(eventName)) {
      this.#listeners.set(eventName, new Set());
    }
    this.#listeners.get(eventName).add(listener);
    this.#startPolling();
  }

  /**
   * Stops calling the listener. Polling ends when no listener is left.
   *
   * @param {string} eventName
   * @param {function(object): (void|Promise<void>)} listener
   */
  removeListener(eventName, listener) {
    const listeners = this.#listeners.get(eventName);
    listeners?.delete(listener);
    if (listeners?.size === 0) {
      this.#listeners.delete(eventName);
    }
  }

  /**
   * Performs an HTTP request and resolves once its body has arrived.
   *
   * @param {object} details The "details" of an "xhr" message: `url`, and optionally `method`,
   *     `headers`, `data` (the body in Base64) and `timeout` (milliseconds).
   * @param {{onProgress?: function({loaded: number, total: number}): void}} [options] `onProgress` gets
   *     each loading payload's counts.
   * @returns {Promise<{status: number, statusText: string, headers: object, responseURL: string,
   *     body: Uint8Array}>} Rejects with an Error carrying the failure's statusText, or saying that the
   *     request timed out.
   */
  request(details, { onProgress } = {}) {
    const message = { method: "xhr", id: operationId("request"), details };
    return this.#operation("xhr", message, (event, resolve, reject) => {
      const data = isObject(event.data) ? event.data : {};
      if (data.timeout === true) {
        reject(new Error(`Quillorchard: the request to ${data.responseURL ?? details?.url} timed out`));
      } else if (data.readyState === 3) {
        onProgress?.({ loaded: data.loaded, total: data.total });
      } else if (data.readyState === 4 && typeof data.responseData === "string") {
        resolve({
          status: data.status,
          statusText: data.statusText ?? "",
          headers: isObject(data.headers) ? data.headers : {},
          responseURL: data.responseURL,
          body: bytesFromBase64(data.responseData),
        });
      } else if (data.readyState === 4) {
        reject(new Error(`Quillorchard: the request to ${data.responseURL ?? details?.url} failed: ${data.statusText}`));
      }
    });
  }

  /**
   * Downloads the URL (http, https or data:) into the user's downloads folder.
   *
   * @param {string} url
   * @param {string} [filename] The name to save under; the URL's own name when absent.
   * @returns {Promise<{filename: string}>} The saved file's path relative to the downloads folder,
   *     which may be a numbered name such as "report (1).pdf". Rejects with an Error carrying the
   *     download's error text.
   */
  download(url, filename) {
    const details = filename === undefined ? { url } : { url, filename };
    const message = { method: "download", id: operationId("download"), details };
    return this.#operation("download", message, (event, resolve, reject) => {
      if (typeof event.error === "string") {
        reject(new Error(`Quillorchard: the download of ${url} failed: ${event.error}`));
      } else {
        resolve({ filename: event.filename });
      }
    });
  }

  /**
   * Shows a notification with the buttons ✓ and ✗, asking for permission first.
   *
   * @param {{title: string, message: string, silent?: boolean}} details
   * @returns {Promise<{clicked: (boolean|null)}>} Resolves once the user answers (true for the
   *     notification itself or ✓, false for ✗ or a dismissal) or it is cleared (null). Rejects with an
   *     Error carrying the error text when it cannot be shown.
   */
  notify({ title, message, silent = false }) {
    const request = { method: "notification", action: "create", id: operationId("notification") };
    request.details = { title, message, silent };
    this.sendNativeMessage({ method: "notification", action: "permission" }).catch(() => {});
    return this.#operation("notification", request, (event, resolve, reject) => {
      if (typeof event.error === "string") {
        reject(new Error(`Quillorchard: the notification could not be shown: ${event.error}`));
      } else {
        resolve({ clicked: typeof event.clicked === "boolean" ? event.clicked : null });
      }
    });
  }

  // Sends a message whose outcome comes as events of that name with the message's id; handle gets each
  // such event and settles the promise. The port dropping before that rejects it.
  #operation(eventName, message, handle) {
    return new Promise((resolve, reject) => {
      const operation = { connection: null };
      const listener = (event) => {
        if (event.id === message.id) {
          handle(event, (value) => settle(resolve, value), (error) => settle(reject, error));
        }
      };
      const settle = (settler, value) => {
        if (!this.#operations.delete(operation)) {
          return;
        }
        this.removeListener(eventName, listener);
        settler(value);
      };
      operation.fail = (error) => settle(reject, error);
      this.#operations.add(operation);
      this.addListener(eventName, listener);
      this.sendNativeMessage(message).then((reply) => {
        if (typeof reply.error === "string") {
          operation.fail(new Error(`Quillorchard: ${reply.error}`));
        }
      }, operation.fail);
      operation.connection = this.#connection;
    });
  }

  /**
   * Closes the port, which ends the host, and stops polling. What still waits for a reply is rejected.
   * The next message opens a new port with a new host, and polling resumes while listeners remain.
   */
  disconnect() {
    this.#poller?.stop();
    this.#poller = null;
    const connection = this.#connection;
    if (!connection) {
      return;
    }
    this.#connection = null;
    connection.port.disconnect();
    this.#dropped(connection, "disconnected by the extension");
  }

  #connect() {
    if (this.#connection) {
      return this.#connection;
    }
    const port = this.#runtime.connectNative(hostName);
    const connection = { port, pending: new Map(), chunks: new Map() };
    port.onMessage.addListener((frame) => this.#receive(connection, frame));
    port.onDisconnect.addListener((closed) => {
      // Reading lastError here also keeps Chromium from reporting it as unchecked.
      const reason = closed?.error?.message ?? this.#runtime.lastError?.message ?? "the host ended";
      this.#dropped(connection, reason);
    });
    this.#connection = connection;
    return connection;
  }

  #dropped(connection, reason) {
    if (this.#connection === connection) {
      this.#connection = null;
    }
    const error = new Error(`Quillorchard: the port to the host closed: ${reason}`);
    for (const { reject } of connection.pending.values()) {
      reject(error);
    }
    // Their events died with the host.
    for (const operation of [...this.#operations]) {
      if (operation.connection === connection) {
        operation.fail(error);
      }
    }
    connection.pending.clear();
    connection.chunks.clear();
  }

  #receive(connection, frame) {
    if (!isObject(frame)) {
      return;
    }
    const requestId = frame.requestId;
    const waiting = connection.pending.get(requestId);
    // Replies to requests nobody waits for any more (or never sent) are dropped.
    if (!waiting) {
      return;
    }
    let reply = frame;
    if ("chunk" in frame) {
      try {
        reply = this.#joinChunk(connection, frame);
      } catch (error) {
        connection.chunks.delete(requestId);
        connection.pending.delete(requestId);
        waiting.reject(error);
        return;
      }
      if (reply === undefined) {
        return;
      }
    }
    connection.pending.delete(requestId);
    const message = "message" in reply ? reply.message : {};
    if (isObject(message) && droppedFrameErrors.has(message.error)) {
      waiting.reject(new Error(`Quillorchard: the host dropped the message: ${message.error}`));
      return;
    }
    waiting.resolve(message);
  }

  // The whole reply once its last piece came, undefined before; throws on pieces out of order.
  #joinChunk(connection, frame) {
    const { requestId, chunk, index, count } = frame;
    const joined = connection.chunks.get(requestId) ?? { pieces: [], count };
    if (
      typeof chunk !== "string" ||
      !Number.isInteger(count) ||
      count < 1 ||
      count !== joined.count ||
      index !== joined.pieces.length
    ) {
      throw new Error(
        `Quillorchard: reply ${requestId} came in broken chunks (piece ${index} of ${count} after ` +
          `${joined.pieces.length} of ${joined.count})`,
      );
    }
    joined.pieces.push(chunk);
    if (joined.pieces.length < count) {
      connection.chunks.set(requestId, joined);
      return undefined;
    }
    connection.chunks.delete(requestId);
    let reply;
    try {
      reply = JSON.parse(joined.pieces.join(""));
    } catch (error) {
      throw new Error(`Quillorchard: reply ${requestId} is no JSON once joined: ${error.message}`);
    }
    if (!isObject(reply)) {
      throw new Error(`Quillorchard: reply ${requestId} is no JSON object once joined`);
    }
    return reply;
  }

  #hasListeners() {
    return this.#listeners.size > 0;
  }

  #startPolling() {
    if (this.#poller || !this.#hasListeners()) {
      return;
    }
    const poller = new Poller();
    this.#poller = poller;
    this.#pollLoop(poller).finally(() => {
      if (this.#poller === poller) {
        this.#poller = null;
        // A listener added while the loop was ending found it still running.
        this.#startPolling();
      }
    });
  }

  async #pollLoop(poller) {
    while (!poller.stopped && this.#hasListeners()) {
      const poll = { method: "poll", wait: pollWait };
      if (this.#received?.connection === this.#connection) {
        poll.ack = this.#received.id;
      } else {
        this.#received = null;
      }
      const sent = Date.now();
      const reply = this.sendNativeMessage(poll);
      const connection = this.#connection;
      let answer;
      try {
        answer = await reply;
      } catch {
        this.#received = null;
        await poller.wait(defaultIdleDelay);
        continue;
      }
      if (isObject(answer.event) && Number.isInteger(answer.id)) {
        // A record comes again until acknowledged; its listeners run once.
        const received = this.#received;
        const again = received?.connection === connection && received.id === answer.id;
        if (!again && !poller.stopped) {
          this.#received = { id: answer.id, connection };
          await this.#dispatch(answer.event);
        }
        continue;
      }
      if (Date.now() - sent < heldAtLeast) {
        await poller.wait(Number.isInteger(answer.to) && answer.to > 0 ? answer.to : defaultIdleDelay);
      }
    }
  }

  async #dispatch(event) {
    for (const listener of [...(this.#listeners.get(event.eventName) ?? [])]) {
      try {
        await listener(event);
      } catch (error) {
        // One failing listener must not stop the events for everyone else.
        console.error(`Quillorchard: a listener of "${event.eventName}" events failed:`, error);
      }
    }
  }
}

// The event loop's waits, which a new message or a stop cuts short.
class Poller {
  stopped = false;
  #timer = null;
  #resume = null;

  wait(milliseconds) {
    if (this.stopped) {
      return Promise.resolve();
    }
    return new Promise((resolve) => {
      this.#resume = resolve;
      this.#timer = setTimeout(() => this.wake(), milliseconds);
    });
  }

  wake() {
    clearTimeout(this.#timer);
    const resume = this.#resume;
    this.#timer = null;
    this.#resume = null;
    resume?.();
  }

  stop() {
    this.stopped = true;
    this.wake();
  }
}

let shared = null;

function sharedClient() {
  if (!shared) {
    const runtime = globalThis.browser?.runtime ?? globalThis.chrome?.runtime;
    if (typeof runtime?.connectNative !== "function") {
      throw new Error('Quillorchard: runtime.connectNative is missing; does the manifest ask for "nativeMessaging"?');
    }
    shared = new QuillorchardClient(runtime);
  }
  return shared;
}

/**
 * Sends one message to the host over the extension's shared port.
 *
 * @param {object} message A native message, such as `{ method: "getPlatForm" }`.
 * @returns {Promise<object>} The reply dictionary; rejects when the port drops or the host cannot be
 *     started before the reply came.
 */
export function sendNativeMessage(message) {
  try {
    return sharedClient().sendNativeMessage(message);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Calls the listener with every event of that name that the shared port's event loop receives.
 *
 * @param {string} eventName "xhr", "notification", "permission" or "download".
 * @param {function(object): (void|Promise<void>)} listener Gets the event dictionary.
 */
export function addListener(eventName, listener) {
  sharedClient().addListener(eventName, listener);
}

/**
 * Stops calling the listener.
 *
 * @param {string} eventName
 * @param {function(object): (void|Promise<void>)} listener
 */
export function removeListener(eventName, listener) {
  shared?.removeListener(eventName, listener);
}

/**
 * Performs an HTTP request over the shared port; see {@link QuillorchardClient#request}.
 *
 * @param {object} details
 * @param {{onProgress?: function({loaded: number, total: number}): void}} [options]
 * @returns {Promise<{status: number, statusText: string, headers: object, responseURL: string, body: Uint8Array}>}
 */
export function request(details, options) {
  try {
    return sharedClient().request(details, options);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Downloads into the user's downloads folder over the shared port; see {@link QuillorchardClient#download}.
 *
 * @param {string} url
 * @param {string} [filename]
 * @returns {Promise<{filename: string}>}
 */
export function download(url, filename) {
  try {
    return sharedClient().download(url, filename);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Shows a notification over the shared port; see {@link QuillorchardClient#notify}.
 *
 * @param {{title: string, message: string, silent?: boolean}} details
 * @returns {Promise<{clicked: (boolean|null)}>}
 */
export function notify(details) {
  try {
    return sharedClient().notify(details);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Closes the shared port, which ends the host. The next message starts a new one.
 */
export function disconnect() {
  shared?.disconnect();
}
