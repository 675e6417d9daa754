// Types of the Quillorchard browser module: the messages the host takes, its replies, and its events.

/** The name `quillorchard install` registers the host under. */
export const hostName: "org.quillorchard.extension";

// Messages

export interface GetPlatFormMessage {
  method: "getPlatForm";
}

export interface ClipboardMessage {
  method: "clipboard";
  details: { content: string; mimetype?: string };
}

export interface XhrDetails {
  url: string;
  /** An HTTP token; "GET" when absent. */
  method?: string;
  headers?: Record<string, string>;
  /** The body in Base64; ignored for GET. */
  data?: string;
  /** Milliseconds after which an unfinished request is cancelled and reported as timed out. */
  timeout?: number;
}

export interface XhrMessage {
  method: "xhr";
  id: string;
  details: XhrDetails;
}

export interface NotificationDetails {
  title: string;
  message: string;
  silent?: boolean;
}

export type NotificationMessage =
  | { method: "notification"; action: "permission" }
  | { method: "notification"; action: "create"; id: string; details: NotificationDetails }
  | { method: "notification"; action: "clear"; id: string };

export interface DownloadMessage {
  method: "download";
  id: string;
  /** http:, https: or data: URL; the file name is the URL's own when absent. */
  details: { url: string; filename?: string };
}

export interface PollMessage {
  method: "poll";
  /** The "id" of the last record received. */
  ack?: number;
  /** Milliseconds, 0 to 30000, that the host may hold the answer while nothing waits. */
  wait?: number;
}

export interface UnknownMessage {
  method: "unknown";
}

export type NativeMessage =
  | GetPlatFormMessage
  | ClipboardMessage
  | XhrMessage
  | NotificationMessage
  | DownloadMessage
  | PollMessage
  | UnknownMessage;

// Replies

export interface PlatformReply {
  platform: string;
}
export interface ResultReply {
  result: true;
}
export interface ErrorReply {
  /** For example "id missing", "no content", "clipboard unavailable" or "unknown method". */
  error: string;
}
/** A request answered with nothing, such as a notification action the host does not know. */
export type EmptyReply = Record<string, never>;

export interface EventRecord {
  event: QuillorchardEvent;
  id: number;
  /** A hint, in milliseconds, of when to poll again. */
  to: number;
}
export interface IdleAnswer {
  to: number;
}

export type ReplyOf<M extends NativeMessage> = M extends GetPlatFormMessage
  ? PlatformReply | ErrorReply
  : M extends PollMessage
  ? EventRecord | IdleAnswer
  : M extends UnknownMessage
  ? ErrorReply
  : ResultReply | ErrorReply | EmptyReply;

// Events

export type Headers = Record<string, string>;

export type XhrPayload =
  | { readyState: 1 }
  | { readyState: 1; status: 0; total: number; loaded: number }
  | { readyState: 2 | 3; status: number; responseURL: string; headers: Headers; total: number; loaded: number }
  | { readyState: 4; status: number; responseURL: string; headers: Headers; responseData: string }
  | { readyState: 4; status: 0; statusText: string; responseURL: string; headers: Headers | [] }
  | { timeout: true; responseURL: string };

export interface XhrEvent {
  eventName: "xhr";
  id: string;
  data: XhrPayload | null;
}

export interface PermissionEvent {
  eventName: "permission";
  permission: "notDetermined" | "denied" | "authorized" | "provisional" | "unknown";
}

export type NotificationEvent =
  | { eventName: "notification"; id: string; action: "closed"; clicked: boolean | null; error: string | null }
  | { eventName: "notification"; id: string; action: "closed" };

export type DownloadEvent =
  | { eventName: "download"; id: string; url: string; filename: string }
  | { eventName: "download"; id: string; url: string; error: string };

export type QuillorchardEvent = XhrEvent | PermissionEvent | NotificationEvent | DownloadEvent;

export interface EventsByName {
  xhr: XhrEvent;
  permission: PermissionEvent;
  notification: NotificationEvent;
  download: DownloadEvent;
}

export type Listener<E> = (event: E) => void | Promise<void>;

// Helpers

export interface Progress {
  loaded: number;
  total: number;
}

export interface Response {
  status: number;
  statusText: string;
  headers: Headers;
  responseURL: string;
  body: Uint8Array;
}

/** The runtime a client opens its port with: `chrome.runtime`, `browser.runtime` or a stand-in. */
export interface NativeRuntime {
  connectNative(application: string): unknown;
  lastError?: { message?: string };
}

export class QuillorchardClient {
  constructor(runtime: NativeRuntime);
  sendNativeMessage<M extends NativeMessage>(message: M): Promise<ReplyOf<M>>;
  addListener<N extends keyof EventsByName>(eventName: N, listener: Listener<EventsByName[N]>): void;
  removeListener<N extends keyof EventsByName>(eventName: N, listener: Listener<EventsByName[N]>): void;
  request(details: XhrDetails, options?: { onProgress?: (progress: Progress) => void }): Promise<Response>;
  download(url: string, filename?: string): Promise<{ filename: string }>;
  notify(details: NotificationDetails): Promise<{ clicked: boolean | null }>;
  disconnect(): void;
}

export function sendNativeMessage<M extends NativeMessage>(message: M): Promise<ReplyOf<M>>;
export function addListener<N extends keyof EventsByName>(eventName: N, listener: Listener<EventsByName[N]>): void;
export function removeListener<N extends keyof EventsByName>(eventName: N, listener: Listener<EventsByName[N]>): void;
export function request(details: XhrDetails, options?: { onProgress?: (progress: Progress) => void }): Promise<Response>;
export function download(url: string, filename?: string): Promise<{ filename: string }>;
export function notify(details: NotificationDetails): Promise<{ clicked: boolean | null }>;
export function disconnect(): void;
