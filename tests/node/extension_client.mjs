// Plays the browser extension against a running bridge, with the ws package: connects with an extension
// Origin, starts pairing, reads the code the app shows from standard input, finishes pairing, lists the
// accounts and fetches a code. Prints one JSON line of what it got; exits non-zero on any failure.
import WebSocket from 'ws';
import readline from 'node:readline';

const [port, origin] = process.argv.slice(2);
const socket = new WebSocket(`ws://127.0.0.1:${port}/`, { origin });
const pending = new Map();
let nextId = 1;

function request(message) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    socket.send(JSON.stringify({ id, ...message }));
  });
}

socket.on('message', (data, isBinary) => {
  const reply = JSON.parse(data.toString());
  if (isBinary || !pending.has(reply.id)) throw new Error(`unexpected frame: ${data}`);
  pending.get(reply.id)(reply);
  pending.delete(reply.id);
});

const lines = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();
const timer = setTimeout(() => { console.error('timed out'); process.exit(3); }, 20000);

socket.on('open', async () => {
  const ping = await request({ type: 'ping' });
  const started = await request({ type: 'pair' });
  const code = (await lines.next()).value.trim(); // the test types what the app showed
  const paired = await request({ type: 'pair', code });
  const accounts = await request({ type: 'accounts', token: paired.token });
  const first = accounts.accounts[0];
  const code1 = await request({ type: 'code', token: paired.token, accountId: first.id });
  console.log(JSON.stringify({ ping, started, tokenLength: paired.token.length, accounts, code: code1 }));
  clearTimeout(timer);
  socket.close();
  process.exit(0);
});
socket.on('error', (e) => { console.error(e.message); process.exit(2); });
