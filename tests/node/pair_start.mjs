// Asks a running program to start pairing, as the extension does, and prints its reply. Tries the bridge's
// ports in order, as the extension does, until one answers.
import WebSocket from 'ws';

const origin = process.argv[2];
// A port given as the second argument is the only one tried: the program under test, not another copy.
const ports = process.argv[3] ? [Number(process.argv[3])] : Array.from({ length: 10 }, (_, i) => 41984 + i);

function tryPort(port) {
  return new Promise((resolve) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/`, { origin });
    const timer = setTimeout(() => { socket.terminate(); resolve(null); }, 3000);
    socket.on('open', () => socket.send(JSON.stringify({ id: 1, type: 'pair' })));
    socket.on('message', (data) => { clearTimeout(timer); socket.close(); resolve(data.toString()); });
    socket.on('error', () => { clearTimeout(timer); resolve(null); });
  });
}

for (const port of ports) {
  const reply = await tryPort(port);
  if (reply !== null) {
    console.log(reply);
    process.exit(0);
  }
}
console.error('no bridge answered');
process.exit(2);
