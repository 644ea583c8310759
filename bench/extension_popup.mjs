// The browser extension's popup with 200 accounts: how long from opening until it shows their codes
// (median of 20 opens, target at most 150 ms), and whether the service worker stays idle (no timer
// firing, nothing sent to the program) while no popup is open. Then the same opens with the service
// worker stopped before each, as the browser stops it half a minute after the last use: the usual case
// when a user opens the popup to sign in somewhere. Debian's Chromium runs the built
// extension against a stand-in for the program's bridge on the first bridge port, which answers as the
// program does, so the time measured is the extension's own. Run on a display (xvfb-run), where the
// bridge ports are free (a private network namespace on a shared machine).
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const extensionRoot = join(dirname(fileURLToPath(import.meta.url)), '..', 'extension');
const require = createRequire(join(extensionRoot, 'package.json'));
const { chromium } = require('playwright-core');
const { WebSocketServer } = require('ws');

const ACCOUNTS = 200;
const OPENS = 20;
const IDLE_SECONDS = 15;
const COLD_OPENS = 8;
const accounts = Array.from({ length: ACCOUNTS }, (_, i) => ({
  id: i.toString(16).padStart(32, '0'),
  type: i % 25 === 24 ? 'hotp' : 'totp',
  issuer: `Service ${i}`,
  label: `user${i}@example.com`,
  domains: [`site${i}.example`],
}));

let messages = 0;
let connections = 0;
const server = new WebSocketServer({ host: '127.0.0.1', port: 41984 });
server.on('connection', (socket) => {
  connections++;
  socket.on('message', (data) => {
    messages++;
    const m = JSON.parse(data.toString());
    const now = Math.floor(Date.now() / 1000);
    let reply;
    if (m.type === 'ping') reply = { ok: true };
    else if (m.type === 'accounts') reply = { accounts };
    else if (m.type === 'codes') {
      const codes = {};
      for (const id of m.accountIds) codes[id] = { code: String(now % 1000000).padStart(6, '0'), secondsLeft: 30 - (now % 30) };
      reply = { codes };
    } else reply = { error: 'badRequest', message: 'Zendari Auth didn\'t understand that request.' };
    socket.send(JSON.stringify({ id: m.id ?? null, ...reply }));
  });
});
await new Promise((r) => server.on('listening', r));

const profile = mkdtempSync(join(tmpdir(), 'zendari-bench-chromium-'));
const extension = join(extensionRoot, 'dist/zendari-auth-extension');
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: false,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--disable-extensions-except=${extension}`,
    `--load-extension=${extension}`],
});
const worker = context.serviceWorkers()[0] || (await context.waitForEvent('serviceworker'));
const popupUrl = `chrome-extension://${new URL(worker.url()).host}/popup.html`;
await worker.evaluate(() => chrome.storage.local.set({ token: '0'.repeat(64) }));

// Opens the popup once: the time until its codes show, and until its page alone was loaded.
async function open() {
  const page = await context.newPage();
  await page.goto(popupUrl);
  const shown = await page.waitForFunction(() => {
    const mark = performance.getEntriesByName('zendari-codes-shown')[0];
    return mark ? mark.startTime : null;
  }, null, { timeout: 10000 });
  const time = await shown.jsonValue();
  const pageLoaded = await page.evaluate(() => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd);
  await page.close();
  return { time, pageLoaded };
}

const times = [];
const loaded = []; // the page itself, parsed and its scripts run: what any popup costs
const own = []; // from there until the codes show: the requests, and building and laying out the list
for (let i = 0; i < OPENS; i++) {
  const { time, pageLoaded } = await open();
  times.push(time);
  loaded.push(pageLoaded);
  own.push(time - pageLoaded);
}
times.sort((a, b) => a - b);
const median = (times[9] + times[10]) / 2;
loaded.sort((a, b) => a - b);
const pageMedian = (loaded[9] + loaded[10]) / 2;
own.sort((a, b) => a - b);
const ownMedian = (own[9] + own[10]) / 2;

// Idle: no popup open. Count the worker's timers from here on, and what reaches the program.
await worker.evaluate(() => {
  self.zendariTimers = 0;
  const original = self.setTimeout.bind(self);
  self.setTimeout = (fn, ms, ...rest) => {
    self.zendariTimers++;
    return original(fn, ms, ...rest);
  };
  const interval = self.setInterval.bind(self);
  self.setInterval = (fn, ms, ...rest) => {
    self.zendariTimers++;
    return interval(fn, ms, ...rest);
  };
});
const before = messages;
await new Promise((r) => setTimeout(r, IDLE_SECONDS * 1000));
let timers = 'the worker was stopped by the browser (idle)';
try {
  timers = await worker.evaluate(() => self.zendariTimers);
} catch {
  // a stopped worker fired nothing
}

console.log(`popup with ${ACCOUNTS} accounts, time from opening to codes shown, ${OPENS} opens:`);
console.log(`  median ${median.toFixed(1)} ms, fastest ${times[0].toFixed(1)} ms, slowest ${times[OPENS - 1].toFixed(1)} ms` +
  `  (target: median at most 150 ms: ${median <= 150 ? 'met' : 'NOT met'})`);
console.log(`  of which the page alone (parsed, scripts run): median ${pageMedian.toFixed(1)} ms;` +
  ` from there to the codes: median ${ownMedian.toFixed(1)} ms`);
console.log(`idle for ${IDLE_SECONDS} s with no popup open: ${messages - before} messages to the program, timers started: ${timers}`);

// Cold opens: the service worker stopped first, so it starts again, finds the program and connects.
const blank = await context.newPage();
const devtools = await context.newCDPSession(blank);
await devtools.send('ServiceWorker.enable');
const cold = [];
const connectionsBefore = connections;
for (let i = 0; i < COLD_OPENS; i++) {
  await devtools.send('ServiceWorker.stopAllWorkers');
  cold.push((await open()).time);
}
cold.sort((a, b) => a - b);
const coldMedian = (cold[COLD_OPENS / 2 - 1] + cold[COLD_OPENS / 2]) / 2;
console.log(`with the service worker stopped before each of ${COLD_OPENS} opens: median ${coldMedian.toFixed(1)} ms,` +
  ` fastest ${cold[0].toFixed(1)} ms, slowest ${cold[COLD_OPENS - 1].toFixed(1)} ms` +
  ` (${connections - connectionsBefore} new connections to the program)`);

await context.close();
rmSync(profile, { recursive: true, force: true });
server.close();
