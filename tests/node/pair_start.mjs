// Asks a running program to start pairing, as the extension does, and prints its reply.
import WebSocket from 'ws';

const [port, origin] = process.argv.slice(2);
const socket = new WebSocket(`ws://127.0.0.1:${port}/`, { origin });
const timer = setTimeout(() => { console.error('timed out'); process.exit(3); }, 10000);
socket.on('open', () => socket.send(JSON.stringify({ id: 1, type: 'pair' })));
socket.on('message', (data) => {
  console.log(data.toString());
  clearTimeout(timer);
  socket.close();
  process.exit(0);
});
socket.on('error', (e) => { console.error(e.message); process.exit(2); });
