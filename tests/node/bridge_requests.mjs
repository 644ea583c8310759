// Sends requests to a running program's bridge as the browser extension would, over one connection, and
// prints each reply on a line of its own:
//   node bridge_requests.mjs ORIGIN PORT REQUEST_JSON...
// PORT "-" tries the bridge's ports in order, as the extension does, until one answers; the port that
// answered is printed first, as "port=N". Exits 2 when no bridge answered, 3 when a reply did not come.
import WebSocket from 'ws';

const [origin, portArg, ...requests] = process.argv.slice(2);
const ports = portArg === '-' ? Array.from({ length: 10 }, (_, i) => 41984 + i) : [Number(portArg)];

function open(port) {
  return new Promise((resolve) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/`, { origin });
    const timer = setTimeout(() => { socket.terminate(); resolve(null); }, 3000);
    socket.on('open', () => { clearTimeout(timer); resolve(socket); });
    socket.on('error', () => { clearTimeout(timer); resolve(null); });
  });
}

function reply(socket) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 10000);
    socket.once('message', (data) => { clearTimeout(timer); resolve(data.toString()); });
  });
}

for (const port of ports) {
  const socket = await open(port);
  if (!socket) continue;
  if (portArg === '-') console.log(`port=${port}`);
  for (const request of requests) {
    const answer = reply(socket);
    socket.send(request);
    const text = await answer;
    if (text === null) {
      console.error(`no reply to ${request}`);
      process.exit(3);
    }
    console.log(text);
  }
  socket.close();
  process.exit(0);
}
console.error('no bridge answered');
process.exit(2);
