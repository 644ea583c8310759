import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket, WebSocketServer } from 'ws';
import { createServer } from 'node:net';
import {
  BridgeClient,
  BridgeError,
  ConnectionLost,
  NotRunning,
  PORTS,
  backoffDelay,
  readReply,
} from '../src/lib/bridge-client.js';

const ORIGIN = 'chrome-extension://abcdefghijklmnopabcdefghijklmnop';

// A free port on 127.0.0.1 that nothing listens on.
async function closedPort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// A WebSocket server on 127.0.0.1 that answers every text frame with reply(message, socket).
async function wsServer(reply) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((r) => server.on('listening', r));
  const seen = [];
  server.on('connection', (socket, request) => {
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      seen.push({ message, origin: request.headers.origin });
      const answer = reply(message, socket);
      if (answer !== undefined) socket.send(JSON.stringify(answer));
    });
  });
  return { server, port: server.address().port, seen, close: () => new Promise((r) => server.close(r)) };
}

const realSocket = (url) => new WebSocket(url, { origin: ORIGIN });

// Plays the program's bridge: ping, and a few requests with their replies.
function bridge(message) {
  switch (message.type) {
    case 'ping':
      return { id: message.id, ok: true };
    case 'accounts':
      return message.token === 't'
        ? { id: message.id, accounts: [] }
        : { id: message.id, error: 'notPaired', message: "This browser isn't paired with Zendari Auth." };
    default:
      return { id: message.id, error: 'badRequest', message: `Unknown request "${message.type}".` };
  }
}

test('finds the program on the first port that answers ping as the program does', async () => {
  const refused = await closedPort();
  const other = await wsServer((m) => ({ hello: 'not the program', id: m.id })); // a different service
  const program = await wsServer(bridge);
  const later = await wsServer(bridge);
  try {
    const client = new BridgeClient({ createSocket: realSocket, ports: [refused, other.port, program.port, later.port] });
    assert.equal(await client.connect(), program.port);
    assert.deepEqual(await client.request({ type: 'accounts', token: 't' }), { accounts: [] });
    assert.equal(later.seen.length, 0, 'ports after the one found are not tried');
    assert.equal(program.seen[0].origin, ORIGIN);
    client.close();
  } finally {
    await Promise.all([other.close(), program.close(), later.close()]);
  }
});

test('a locked program is found too, and its refusals carry its own words', async () => {
  const locked = await wsServer((m) => ({
    id: m.id,
    error: 'locked',
    message: 'Zendari Auth is locked. Unlock it, then try again.',
  }));
  try {
    const client = new BridgeClient({ createSocket: realSocket, ports: [locked.port] });
    assert.equal(await client.connect(), locked.port);
    await assert.rejects(client.request({ type: 'ping' }), (e) => {
      assert.ok(e instanceof BridgeError);
      assert.equal(e.code, 'locked');
      assert.equal(e.message, 'Zendari Auth is locked. Unlock it, then try again.');
      return true;
    });
    client.close();
  } finally {
    await locked.close();
  }
});

test('replies are matched by id, in whatever order they come', async () => {
  const held = [];
  const program = await wsServer((m, socket) => {
    if (m.type === 'ping') return { id: m.id, ok: true };
    held.push({ m, socket });
    if (held.length === 2) {
      // answer the second first, and put a reply to nobody in between
      socket.send(JSON.stringify({ id: held[1].m.id, n: 2 }));
      socket.send(JSON.stringify({ id: null, error: 'badRequest', message: 'x' }));
      socket.send(JSON.stringify({ id: held[0].m.id, n: 1 }));
    }
    return undefined;
  });
  try {
    const client = new BridgeClient({ createSocket: realSocket, ports: [program.port] });
    const [a, b] = await Promise.all([client.request({ type: 'a' }), client.request({ type: 'b' })]);
    assert.deepEqual([a, b], [{ n: 1 }, { n: 2 }]);
    client.close();
  } finally {
    await program.close();
  }
});

test('a dropped connection fails what waits, says so once, and the next request finds the program again', async () => {
  let drop = true;
  const program = await wsServer((m, socket) => {
    if (m.type === 'ping') return { id: m.id, ok: true };
    if (drop) {
      drop = false;
      socket.terminate();
      return undefined;
    }
    return { id: m.id, ok: true };
  });
  try {
    let closes = 0;
    const client = new BridgeClient({ createSocket: realSocket, ports: [program.port], onClose: () => closes++ });
    await assert.rejects(client.request({ type: 'accounts' }), ConnectionLost);
    assert.equal(closes, 1);
    assert.equal(client.connected, false);
    assert.deepEqual(await client.request({ type: 'accounts' }), { ok: true });
    client.close();
  } finally {
    await program.close();
  }
});

// Sockets that never open, with a clock and timers the test moves by hand.
function fakeWorld() {
  let now = 0;
  let timers = [];
  const opened = [];
  const world = {
    opened,
    now: () => now,
    timers: {
      setTimeout: (fn, ms) => {
        const t = { at: now + ms, fn };
        timers.push(t);
        return t;
      },
      clearTimeout: (t) => {
        timers = timers.filter((x) => x !== t);
      },
    },
    createSocket(url) {
      const socket = { url, send() {}, close() {} };
      opened.push(socket);
      return socket;
    },
    // Lets sockets fail one by one (connection refused), as each is opened.
    refuseAll: async () => {
      for (let i = 0; i < 50; i++) {
        await new Promise((r) => setImmediate(r));
        const pendingSocket = opened.find((s) => !s.done && s.onerror);
        if (pendingSocket) {
          pendingSocket.done = true;
          pendingSocket.onerror();
        }
      }
    },
    advance: async (ms) => {
      now += ms;
      for (const t of timers.filter((x) => x.at <= now)) {
        timers = timers.filter((x) => x !== t);
        t.fn();
        await new Promise((r) => setImmediate(r));
      }
    },
  };
  return world;
}

test('no program: every port is tried once in order, and not again within the quiet time unless forced', async () => {
  const world = fakeWorld();
  const client = new BridgeClient({ ...world, minRetryMs: 5000 });
  const first = assert.rejects(client.connect(), NotRunning);
  await world.refuseAll();
  await first;
  assert.deepEqual(
    world.opened.map((s) => s.url),
    PORTS.map((p) => `ws://127.0.0.1:${p}/`),
  );

  await assert.rejects(client.connect(), NotRunning);
  await world.advance(4999);
  await assert.rejects(client.request({ type: 'ping' }), NotRunning);
  assert.equal(world.opened.length, 10, 'no port is tried again within five seconds');

  const forced = assert.rejects(client.connect({ force: true }), NotRunning);
  await world.refuseAll();
  await forced;
  assert.equal(world.opened.length, 20, 'a forced search (the user clicked "Try again") tries at once');

  await world.advance(5000);
  const again = assert.rejects(client.connect(), NotRunning);
  await world.refuseAll();
  await again;
  assert.equal(world.opened.length, 30);
});

test('a port that opens but never answers is given up after the probe time, and callers share one search', async () => {
  const world = fakeWorld();
  const client = new BridgeClient({ ...world, ports: [41984, 41985], probeTimeoutMs: 1500 });
  const a = client.connect();
  const b = client.connect();
  await new Promise((r) => setImmediate(r));
  assert.equal(world.opened.length, 1);
  world.opened[0].onopen(); // accepts, then stays silent
  await world.advance(1499);
  assert.equal(world.opened.length, 1);
  await world.advance(1);
  assert.equal(world.opened.length, 2, 'the next port is tried once the first timed out');
  const sent = [];
  world.opened[1].send = (text) => sent.push(JSON.parse(text));
  world.opened[1].onopen();
  world.opened[1].onmessage({ data: JSON.stringify({ id: sent[0].id, ok: true }) });
  assert.equal(await a, 41985);
  assert.equal(await b, 41985);
  assert.equal(sent[0].type, 'ping');
});

test('while a reply is awaited without a time limit, a ping goes out every so often, until the reply', async () => {
  const world = fakeWorld();
  const client = new BridgeClient({ ...world, ports: [41984] });
  const connecting = client.connect();
  await new Promise((r) => setImmediate(r));
  const socket = world.opened[0];
  const sent = [];
  socket.send = (text) => sent.push(JSON.parse(text));
  socket.onopen();
  socket.onmessage({ data: JSON.stringify({ id: sent[0].id, ok: true }) });
  await connecting;
  const types = () => sent.slice(1).map((m) => m.type);

  const add = client.request({ type: 'add', uri: 'otpauth://totp/a?secret=AA' }, { timeoutMs: null, keepAliveMs: 20000 });
  await new Promise((r) => setImmediate(r));
  await world.advance(19999);
  assert.deepEqual(types(), ['add']);
  await world.advance(1);
  await world.advance(20000);
  assert.deepEqual(types(), ['add', 'ping', 'ping']);
  // The pings' replies belong to no request; the add's reply ends the pings.
  socket.onmessage({ data: JSON.stringify({ id: sent[2].id, ok: true }) });
  socket.onmessage({ data: JSON.stringify({ id: sent[1].id, accepted: true, accountId: 'a' }) });
  assert.deepEqual(await add, { accepted: true, accountId: 'a' });
  await world.advance(60000);
  assert.deepEqual(types(), ['add', 'ping', 'ping']);

  // A lost connection ends them too.
  const waiting = client.request({ type: 'add', uri: 'otpauth://totp/b?secret=BB' }, { timeoutMs: null, keepAliveMs: 20000 });
  await new Promise((r) => setImmediate(r));
  socket.onclose();
  await assert.rejects(waiting, ConnectionLost);
  await world.advance(60000);
  assert.deepEqual(types(), ['add', 'ping', 'ping', 'add']);
});

test('the wait between tries grows to eight seconds', () => {
  assert.deepEqual([0, 1, 2, 3, 4, 10].map(backoffDelay), [1000, 2000, 4000, 8000, 8000, 8000]);
});

test('replies read into results or the program\'s refusal', () => {
  assert.deepEqual(readReply({ id: 3, code: '123456', secondsLeft: 12 }), {
    result: { code: '123456', secondsLeft: 12 },
  });
  const { error } = readReply({ id: 3, error: 'rateLimited', message: 'Too many requests.' });
  assert.equal(error.code, 'rateLimited');
  assert.equal(error.message, 'Too many requests.');
  assert.equal(readReply([1]).error.code, 'badReply');
});
