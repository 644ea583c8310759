// The connection to the running Zendari Auth: finds it on the first of its ports that answers "ping",
// keeps that one WebSocket, matches replies to requests by "id", and turns refusals into errors that carry
// the program's own code and sentence.

export const PORTS = Object.freeze(Array.from({ length: 10 }, (_, i) => 41984 + i));

// A refusal by the program: `code` is its "error", `message` its sentence for the user, shown unchanged.
export class BridgeError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
  }
}

// No port answered as Zendari Auth does.
export class NotRunning extends Error {
  constructor() {
    super("Zendari Auth isn't running");
    this.name = 'NotRunning';
  }
}

// The connection closed before the reply came.
export class ConnectionLost extends Error {
  constructor() {
    super('The connection to Zendari Auth was lost');
    this.name = 'ConnectionLost';
  }
}

// The wait between two tries while someone is waiting for the program: 1, 2, 4, then 8 seconds.
export function backoffDelay(attempt) {
  return Math.min(1000 * 2 ** Math.max(0, attempt), 8000);
}

// What a reply means: the result's keys, or a BridgeError with the program's code and sentence.
export function readReply(reply) {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) {
    return { error: new BridgeError('badReply', "Zendari Auth's answer could not be read.") };
  }
  if (typeof reply.error === 'string') {
    const message = typeof reply.message === 'string' ? reply.message : reply.error;
    return { error: new BridgeError(reply.error, message) };
  }
  const { id, ...result } = reply;
  return { result };
}

// Whether a reply to the discovery ping comes from Zendari Auth: { "ok": true } while it is unlocked, the
// "locked" refusal while it isn't (it still is the program, and the popup says it is locked).
function isProgramPing(reply) {
  return reply && (reply.ok === true || reply.error === 'locked');
}

const PROBE_ID = 'discover';
const KEEP_ALIVE_ID = 'keepAlive';

export class BridgeClient {
  // createSocket(url) returns a WebSocket (or anything with its events and send/close); timers gives
  // setTimeout and clearTimeout; now() reads the clock in milliseconds. A failed search for the program
  // is not repeated within minRetryMs (a number, or a function giving it) unless forced, so callers that
  // ask often don't flood the ports.
  constructor({
    createSocket,
    timers = globalThis,
    now = () => Date.now(),
    ports = PORTS,
    probeTimeoutMs = 1500,
    requestTimeoutMs = 15000,
    minRetryMs = 3000,
    onClose = () => {},
  }) {
    this._createSocket = createSocket;
    this._timers = timers;
    this._now = now;
    this._ports = ports;
    this._probeTimeoutMs = probeTimeoutMs;
    this._requestTimeoutMs = requestTimeoutMs;
    this._minRetryMs = minRetryMs;
    this._onClose = onClose;
    this._socket = null;
    this._port = null;
    this._connecting = null;
    this._lastFailure = null;
    this._nextId = 1;
    this._pending = new Map();
  }

  get connected() {
    return this._socket !== null;
  }

  get port() {
    return this._port;
  }

  // Connects unless connected; one search at a time, shared by every caller that asks meanwhile.
  connect({ force = false } = {}) {
    if (this._socket) return Promise.resolve(this._port);
    if (this._connecting) return this._connecting;
    const minRetryMs = typeof this._minRetryMs === 'function' ? this._minRetryMs() : this._minRetryMs;
    if (!force && this._lastFailure !== null && this._now() - this._lastFailure < minRetryMs) {
      return Promise.reject(new NotRunning());
    }
    this._connecting = this._search().finally(() => {
      this._connecting = null;
    });
    return this._connecting;
  }

  async _search() {
    for (const port of this._ports) {
      const socket = await this._probe(port);
      if (socket) {
        this._adopt(socket, port);
        this._lastFailure = null;
        return port;
      }
    }
    this._lastFailure = this._now();
    throw new NotRunning();
  }

  // Opens a socket to one port and pings; resolves with the socket when Zendari Auth answered, else null.
  _probe(port) {
    return new Promise((resolve) => {
      let socket;
      try {
        socket = this._createSocket(`ws://127.0.0.1:${port}/`);
      } catch {
        resolve(null);
        return;
      }
      let done = false;
      const finish = (ok) => {
        if (done) return;
        done = true;
        this._timers.clearTimeout(timer);
        socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
        if (!ok) {
          try {
            socket.close();
          } catch {
            // already closed
          }
        }
        resolve(ok ? socket : null);
      };
      const timer = this._timers.setTimeout(() => finish(false), this._probeTimeoutMs);
      socket.onopen = () => socket.send(JSON.stringify({ id: PROBE_ID, type: 'ping' }));
      socket.onmessage = (event) => {
        let reply;
        try {
          reply = JSON.parse(event.data);
        } catch {
          finish(false);
          return;
        }
        finish(reply && reply.id === PROBE_ID && isProgramPing(reply));
      };
      socket.onerror = () => finish(false);
      socket.onclose = () => finish(false);
    });
  }

  _adopt(socket, port) {
    this._socket = socket;
    this._port = port;
    socket.onmessage = (event) => this._onMessage(event.data);
    const lost = () => {
      if (this._socket !== socket) return;
      socket.onmessage = socket.onerror = socket.onclose = null;
      this._socket = null;
      this._port = null;
      for (const { reject, stop } of this._pending.values()) {
        stop();
        reject(new ConnectionLost());
      }
      this._pending.clear();
      this._onClose();
    };
    socket.onclose = lost;
    socket.onerror = lost;
  }

  _onMessage(data) {
    let reply;
    try {
      reply = JSON.parse(data);
    } catch {
      return; // not ours to answer; the request it belonged to times out
    }
    if (!reply || typeof reply !== 'object') return;
    const entry = this._pending.get(reply.id);
    if (!entry) return;
    this._pending.delete(reply.id);
    entry.stop();
    const { result, error } = readReply(reply);
    if (error) entry.reject(error);
    else entry.resolve(result);
  }

  // Sends one request and resolves with the reply's keys (without "id"), or rejects with the program's
  // refusal, ConnectionLost or NotRunning. timeoutMs null waits as long as it takes (the program may be
  // waiting for the user). With keepAliveMs, a ping goes out that often while the reply is awaited: the
  // browser stops a service worker whose socket is silent for half a minute, and with it the wait.
  async request(fields, { timeoutMs = this._requestTimeoutMs, keepAliveMs = null } = {}) {
    await this.connect();
    const socket = this._socket;
    if (!socket) throw new ConnectionLost();
    const id = this._nextId++;
    return new Promise((resolve, reject) => {
      let timer = null;
      let keepAlive = null;
      const stop = () => {
        if (timer !== null) this._timers.clearTimeout(timer);
        if (keepAlive !== null) this._timers.clearTimeout(keepAlive);
        timer = keepAlive = null;
      };
      if (timeoutMs !== null) {
        timer = this._timers.setTimeout(() => {
          this._pending.delete(id);
          stop();
          reject(new ConnectionLost());
        }, timeoutMs);
      }
      if (keepAliveMs !== null) {
        const ping = () => {
          keepAlive = this._timers.setTimeout(() => {
            try {
              socket.send(JSON.stringify({ id: KEEP_ALIVE_ID, type: 'ping' }));
            } catch {
              return; // the socket's close fails the request
            }
            ping();
          }, keepAliveMs);
        };
        ping();
      }
      this._pending.set(id, { resolve, reject, stop });
      try {
        socket.send(JSON.stringify({ id, ...fields }));
      } catch {
        this._pending.delete(id);
        stop();
        reject(new ConnectionLost());
      }
    });
  }

  close() {
    const socket = this._socket;
    if (!socket) return;
    try {
      socket.close();
    } catch {
      // already closed
    }
    if (socket.onclose) socket.onclose();
  }
}
