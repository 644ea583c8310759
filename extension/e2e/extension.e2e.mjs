// The extension in Debian's Chromium against the real Zendari Auth, on a virtual display with a private
// keyring (tests/e2e/extension_e2e.sh sets those up). Everything the user does is done the user's way:
// the shortcut key and the context menu through the X server, the popup's fields and buttons with keys and
// clicks, and the pairing code read off the program's dialog by OCR. Usage:
//   node extension.e2e.mjs <ZendariAuth> <zendari-cli>
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import QRCode from 'qrcode';
import { DevTools } from './cdp.mjs';
import { clickWord, grab, run, sleep, text, waitForWindow, xdotool } from './screen.mjs';

const [program, cli] = process.argv.slice(2);
const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const extension = join(root, 'dist/zendari-auth-extension');

const LINK_A = 'otpauth://totp/Example%20Bank:alice%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example%20Bank';
const LINK_B = 'otpauth://totp/Mail%20Co:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Mail%20Co';
const WRONG_CODE = "That code doesn't match. Check the code shown in Zendari Auth.";
const NOT_PAIRED = "This browser isn't paired with Zendari Auth.";

// With ZENDARI_E2E_KEEP set to a folder, pictures of the popup (and of a dialog that could not be read)
// are kept there to look at.
function keep(name, png) {
  if (process.env.ZENDARI_E2E_KEEP) writeFileSync(join(process.env.ZENDARI_E2E_KEEP, name), png);
}

let step = '';
const cleanups = [];
function begin(name) {
  step = name;
  console.log(`- ${name}`);
}

// The code zendari-cli gives for a link at a Unix second.
function cliCode(link, at) {
  return run(cli, ['code', link, '--at', String(at)]).trim().split(/\s+/)[0];
}

// Asserts the code was valid at some second within the span (the second may turn while we look).
function assertCodeBetween(code, link, from, to, what) {
  const valid = [];
  for (let t = Math.floor(from / 1000) - 1; t <= Math.floor(to / 1000) + 1; t++) valid.push(cliCode(link, t));
  assert.ok(valid.includes(code), `${what}: ${code} is not zendari-cli's code for that time (${valid.join(', ')})`);
}

// --- the login pages, served on 127.0.0.1 -----------------------------------------------------------------

async function servePages() {
  const qrA = await QRCode.toBuffer(LINK_A, { scale: 6 });
  const qrB = await QRCode.toBuffer(LINK_B, { scale: 6 });
  const login = (picture) => `<!doctype html><html lang="en"><head><title>Sign in</title>
    <style>body { font: 16px sans-serif; margin: 24px; } input { display: block; margin: 8px 0 16px; }</style></head>
    <body><h1>Sign in</h1>
    <label>User name <input id="user" name="user" value="alice"></label>
    <label>Code from your app <input id="otp" name="otp" autocomplete="one-time-code" inputmode="numeric"></label>
    <p id="log"></p>
    <p>Set up two-step sign-in: <img id="qr" src="${picture}" alt="Setup code"></p>
    <script>
      // As a framework does: it reads the field on its input and change events.
      const log = document.getElementById('log');
      const otp = document.getElementById('otp');
      otp.addEventListener('input', () => { log.dataset.input = otp.value; });
      otp.addEventListener('change', () => { log.dataset.change = otp.value; });
    </script></body></html>`;
  const server = http.createServer((request, response) => {
    const routes = {
      '/login': ['text/html', login('/qr-a.png')],
      '/other': ['text/html', login('/qr-b.png')],
      '/qr-a.png': ['image/png', qrA],
      '/qr-b.png': ['image/png', qrB],
    };
    const route = routes[request.url];
    if (!route) {
      response.statusCode = 404;
      response.end();
      return;
    }
    response.setHeader('content-type', route[0]);
    response.end(route[1]);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  cleanups.push(() => server.close());
  return server.address().port;
}

// --- the program ------------------------------------------------------------------------------------------

// The bridge ports (41984-41993) that a process listens on, read from /proc.
function listeningBridgePorts(pid = null) {
  let inodes = null;
  if (pid !== null) {
    inodes = new Set();
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
        if (m) inodes.add(m[1]);
      } catch {
        // closed meanwhile
      }
    }
  }
  const ports = [];
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 10 || f[3] !== '0A') continue;
    const port = parseInt(f[1].split(':')[1], 16);
    if (port >= 41984 && port <= 41993 && (!inodes || inodes.has(f[9]))) ports.push(port);
  }
  return ports.sort((a, b) => a - b);
}

let programProcess = null;

async function startProgram() {
  const child = spawn(program, [], { stdio: ['ignore', 'inherit', 'inherit'] });
  programProcess = child;
  cleanups.push(() => child.kill());
  const window = await waitForWindow('Zendari Auth');
  let mine = [];
  for (let i = 0; i < 100 && !mine.length; i++) {
    await sleep(100);
    mine = listeningBridgePorts(child.pid);
  }
  assert.equal(mine.length, 1, 'the program listens on one bridge port');
  const first = listeningBridgePorts()[0];
  assert.equal(
    first,
    mine[0],
    `another program holds bridge port ${first}, which the extension would find first: run this test in a ` +
      'private network namespace',
  );
  return window;
}

// The words on the program's window, as the user reads them.
function programText(window) {
  return text(grab(window).big);
}

async function waitForProgramText(window, pattern, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let seen = '';
  for (;;) {
    seen = programText(window);
    if (pattern.test(seen)) return seen;
    if (Date.now() > end) throw new Error(`the program never showed ${what}; it shows:\n${seen}`);
    await sleep(300);
  }
}

// The pairing code in the dialog: the six digits under "Type this code", written "123 456". Read twice
// the same way, so that one misread doesn't decide.
async function readPairingCode(window) {
  const end = Date.now() + 15000;
  for (;;) {
    const seen = [];
    let t = '';
    // Sparse-text reading finds the large code line, which block reading passes over.
    for (const scale of [1, 2]) {
      const shot = grab(window, scale);
      t = text(shot.big, 11);
      const m = /(?:^|\s)(\d{3})\s?(\d{3})(?:\s|$)/m.exec(t.replace(/[Oo]/g, '0'));
      if (m) seen.push(m[1] + m[2]);
    }
    if (seen.length === 2 && seen[0] === seen[1]) return seen[0];
    if (Date.now() > end) {
      keep('pairing-dialog.png', readFileSync(grab(window, 1).raw));
      throw new Error(`could not read the pairing code (read ${seen.join(', ')}) in:\n${t}`);
    }
    await sleep(300);
  }
}

// --- the browser ------------------------------------------------------------------------------------------

async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'zendari-chromium-'));
  cleanups.push(() => rmSync(profile, { recursive: true, force: true }));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: false,
    viewport: null,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--remote-debugging-port=0',
      // Beside the program's window (at 10, 10, 480 wide), not over it.
      '--window-position=520,0',
      '--window-size=760,880',
      `--disable-extensions-except=${extension}`,
      `--load-extension=${extension}`,
    ],
  });
  cleanups.unshift(() => context.close());
  const worker = context.serviceWorkers()[0] || (await context.waitForEvent('serviceworker', { timeout: 15000 }));
  const devtools = await DevTools.connect(profile);
  cleanups.unshift(() => devtools.close());
  const id = new URL(worker.url()).host;
  return { context, worker, devtools, popupUrl: `chrome-extension://${id}/popup.html` };
}

// The X window of the browser.
function browserWindow() {
  const ids = run('xdotool', ['search', '--onlyvisible', '--class', 'chromium']).trim().split('\n');
  return ids[ids.length - 1];
}

// The popup as the user has it: the one open, else opened again (it closes when the program's window
// comes forward and takes the keyboard).
async function popupNow(devtools, worker, popupUrl) {
  const open = (await devtools.targets()).find((t) => t.type === 'page' && t.url.startsWith(popupUrl));
  if (!open) {
    xdotool('windowfocus', '--sync', browserWindow());
    await worker.evaluate(() => chrome.action.openPopup());
  }
  return devtools.attachPage(popupUrl);
}

async function closePopup(popup) {
  try {
    await popup.evaluate('window.close()');
  } catch {
    // already closed
  }
  for (let i = 0; i < 50; i++) {
    if (!(await popup.devtools.targets()).some((t) => t.targetId === popup.targetId)) return;
    await sleep(100);
  }
}

// Screen coordinates of an element's middle in a page of the browser.
async function screenPoint(page, selector) {
  return page.evaluate((s) => {
    const box = document.querySelector(s).getBoundingClientRect();
    return {
      x: Math.round(window.screenX + (window.outerWidth - window.innerWidth) / 2 + box.x + box.width / 2),
      y: Math.round(window.screenY + window.outerHeight - window.innerHeight + box.y + box.height / 2),
    };
  }, selector);
}

// Puts the keyboard on the page without focusing a field, then presses the fill shortcut.
async function pressShortcut(page) {
  await page.bringToFront();
  xdotool('windowfocus', '--sync', browserWindow());
  const { x, y } = await screenPoint(page, 'h1');
  xdotool('mousemove', x, y, 'click', 1);
  await sleep(200);
  xdotool('key', '--clearmodifiers', 'alt+z');
}

// Right-clicks the page's QR picture and chooses "Add to Zendari Auth" in the browser's menu.
async function addFromPicture(page) {
  await page.bringToFront();
  xdotool('windowfocus', '--sync', browserWindow());
  const { x, y } = await screenPoint(page, '#qr');
  xdotool('mousemove', x, y, 'click', 3);
  await sleep(500);
  // The menu item is found by its words on the screen, as the user finds it.
  const part = { x: Math.max(0, x - 100), y: Math.max(0, y - 350), width: 600, height: 700 };
  await clickWord('root', 'Zendari', { part });
}

// The outcome of the next "add" the service worker reports ("added", "duplicate", "declined", "error").
async function expectAdd(worker, act) {
  await worker.evaluate(() => chrome.storage.session.set({ lastAdd: 'waiting' }));
  await act();
  for (let i = 0; i < 200; i++) {
    const { lastAdd } = await worker.evaluate(() => chrome.storage.session.get('lastAdd'));
    if (lastAdd !== 'waiting') return lastAdd;
    await sleep(100);
  }
  return 'no answer';
}

// --- the test ---------------------------------------------------------------------------------------------

async function main() {
  const port = await servePages();
  begin('the program starts with an empty vault and its bridge');
  const programWindow = await startProgram();
  await sleep(1500);

  begin('the browser loads the unpacked extension');
  const { context, worker, devtools, popupUrl } = await startBrowser();
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(`http://127.0.0.1:${port}/login`);

  begin('the shortcut, not paired yet, opens the popup, which offers "Pair"');
  await pressShortcut(page);
  let popup = await devtools.attachPage(popupUrl);
  await popup.waitFor(`!document.getElementById('view-pair').hidden`, 15000, 'the Pair view');

  begin('"Pair" makes the program show its code; a wrong code gets the program\'s own words');
  await popup.click('#pair');
  await waitForProgramText(programWindow, /Pair with your browser/, 'the pairing dialog');
  const code = await readPairingCode(programWindow);
  keep('popup-pairing.png', await (await popupNow(devtools, worker, popupUrl)).screenshot());
  const wrong = code.replace(/\d/g, (d) => String((Number(d) + 5) % 10));
  popup = await popupNow(devtools, worker, popupUrl);
  await popup.waitFor(`document.activeElement && document.activeElement.id === 'pair-code'`, 5000, 'the code field focused');
  await popup.type(`${wrong.slice(0, 3)} ${wrong.slice(3)}`);
  await popup.press('Enter', 'Enter', 13);
  assert.equal(
    await popup.waitFor(`document.getElementById('pair-error').textContent`, 10000, 'the refusal'),
    WRONG_CODE,
  );

  begin('the right code, typed as the program shows it, pairs');
  await popup.type(`${code.slice(0, 3)} ${code.slice(3)}`); // the field's text was selected: typing replaces it
  await popup.press('Enter', 'Enter', 13);
  await popup.waitFor(`!document.getElementById('view-codes').hidden`, 15000, 'the accounts view');
  const { token } = await worker.evaluate(() => chrome.storage.local.get('token'));
  assert.match(token, /^[0-9a-f]{64}$/, 'the token is kept in local storage');
  assert.equal(
    (await worker.evaluate(() => chrome.storage.sync.get(null)).catch(() => ({}))).token,
    undefined,
    'nothing is synced',
  );
  // A script the extension runs in a page (as it does to fill a code) can't read the token back.
  const fromPage = await worker.evaluate(async () => {
    const [tab] = await chrome.tabs.query({ active: true, lastFocusedWindow: true });
    const [run] = await chrome.scripting.executeScript({
      target: { tabId: tab.id },
      func: async () => {
        try {
          return JSON.stringify(await chrome.storage.local.get(null));
        } catch {
          return 'refused';
        }
      },
    });
    return run.result;
  });
  assert.ok(typeof fromPage === 'string' && !fromPage.includes(token), 'a script in a page reads the token');
  await waitForProgramText(programWindow, /^(?![\s\S]*Pair with your browser)/, 'the pairing dialog closed');
  assert.equal(await popup.evaluate(`document.querySelectorAll('#accounts li').length`), 0);
  await closePopup(popup);

  begin('"Add to Zendari Auth" on a QR picture: the program asks, with the page\'s site filled in');
  const confirm = async () => {
    const dialog = await waitForProgramText(programWindow, /Add from your browser/, 'the add dialog');
    xdotool('windowfocus', '--sync', programWindow);
    xdotool('key', 'Return'); // "Add" has the keyboard
    return dialog;
  };
  let dialog = '';
  assert.equal(await expectAdd(worker, async () => {
    await addFromPicture(page);
    dialog = await confirm();
  }), 'added');
  assert.match(dialog, /127\.0\.0\.1/, 'the website is filled in');

  begin('a second account from a page of another site (localhost)');
  const other = await context.newPage();
  await other.goto(`http://localhost:${port}/other`);
  assert.equal(await expectAdd(worker, async () => {
    await addFromPicture(other);
    await confirm();
  }), 'added');

  begin('the same picture again is already in Zendari Auth, without a dialog');
  assert.equal(await expectAdd(worker, () => addFromPicture(other)), 'duplicate');
  await other.close();

  begin('the shortcut fills the one account of this site into the code field');
  let from = Date.now();
  await pressShortcut(page);
  const filled = await page.waitForFunction(() => document.getElementById('otp').value, null, { timeout: 15000 });
  let to = Date.now();
  const shortcutCode = await filled.jsonValue();
  assertCodeBetween(shortcutCode, LINK_A, from, to, 'the shortcut');
  assert.equal(await page.evaluate(() => document.getElementById('log').dataset.input), shortcutCode);
  assert.equal(await page.evaluate(() => document.getElementById('log').dataset.change), shortcutCode);

  begin('the popup lists this site\'s account first, with its live code');
  await page.fill('#otp', '');
  popup = await popupNow(devtools, worker, popupUrl);
  await popup.waitFor(`document.querySelectorAll('#accounts li .code').length === 2 &&
    !document.querySelector('#accounts li .code').textContent.includes('•')`, 15000, 'two accounts with codes');
  const rows = await popup.evaluate(`Array.from(document.querySelectorAll('#accounts li')).map((li) => ({
    title: li.querySelector('.title').textContent, matching: li.classList.contains('matching'),
    code: li.querySelector('.code').textContent, attach: !!li.querySelector('.site-button') }))`);
  assert.deepEqual(rows.map((r) => [r.title, r.matching, r.attach]), [
    ['Example Bank', true, false],
    ['Mail Co', false, true],
  ]);
  assertCodeBetween(rows[0].code.replace(' ', ''), LINK_A, Date.now() - 30000, Date.now(), 'the popup');

  begin('"Use on this site" attaches the site to the other account');
  await popup.click('#accounts li:nth-child(2) .site-button');
  await popup.waitFor(`document.querySelectorAll('#accounts li.matching').length === 2`, 10000, 'both matching');
  assert.equal(await popup.evaluate(`document.getElementById('status').textContent`), 'Mail Co is now used on 127.0.0.1.');
  keep('popup-accounts.png', await popup.screenshot());

  begin('arrow keys and Enter fill the chosen account into the page');
  // After attaching, the keyboard is on the attached account; up goes to the first.
  await popup.press('ArrowUp', 'ArrowUp', 38);
  from = Date.now();
  await popup.press('Enter', 'Enter', 13);
  const byPopup = await page.waitForFunction(() => document.getElementById('otp').value, null, { timeout: 10000 });
  to = Date.now();
  assertCodeBetween(await byPopup.jsonValue(), LINK_A, from, to, 'the popup');
  await popup.waitFor(`document.getElementById('status').textContent.startsWith('Filled in the code for Example Bank')`,
    5000, 'the fill reported');
  await closePopup(popup);

  begin('the site stays attached in the program');
  popup = await popupNow(devtools, worker, popupUrl);
  await popup.waitFor(`document.querySelectorAll('#accounts li.matching').length === 2`, 10000, 'both matching');

  begin('unpairing in the program\'s settings takes the popup back to "Pair"');
  await popup.click('#open-settings');
  await closePopup(popup);
  // The paired browsers are further down the settings: scroll until they show.
  for (let i = 0; ; i++) {
    if (/Paired browser/.test(programText(programWindow))) break;
    if (i === 12) throw new Error(`no paired browser in the settings:\n${programText(programWindow)}`);
    xdotool('mousemove', '--window', programWindow, 240, 400, 'click', '--repeat', 3, 5);
    await sleep(300);
  }
  // The word is read off a picture of the screen; a click made while the list still settled after the
  // scrolling can land beside the button, so it is clicked again while the browser is still listed.
  for (let i = 0; ; i++) {
    try {
      await clickWord(programWindow, 'Unpair', { timeoutMs: i === 0 ? 15000 : 3000 });
    } catch (error) {
      if (i === 0) throw error; // later, the button may be gone because the first click worked
    }
    try {
      await waitForProgramText(programWindow, /^(?![\s\S]*Paired browser)/, 'the paired browser gone', 8000);
      break;
    } catch (error) {
      if (i === 2) throw error;
    }
  }
  popup = await popupNow(devtools, worker, popupUrl);
  await popup.waitFor(`!document.getElementById('view-pair').hidden`, 15000, 'the Pair view');
  assert.equal(await popup.evaluate(`document.getElementById('pair-error').textContent`), NOT_PAIRED);
  const after = await worker.evaluate(() => chrome.storage.local.get('token'));
  assert.equal(after.token, undefined, 'the token is forgotten');

  begin('the program quits: the open popup says so, and finds it again once it is back');
  const quit = new Promise((r) => programProcess.once('exit', r));
  programProcess.kill('SIGTERM');
  await quit;
  await popup.waitFor(`!document.getElementById('view-offline').hidden`, 10000, '"isn\'t running"');
  await sleep(3000); // a few tries meet nothing
  await startProgram();
  await popup.waitFor(`!document.getElementById('view-pair').hidden`, 20000, 'the Pair view again');
}

let failed = false;
try {
  await main();
} catch (error) {
  failed = true;
  console.error(`FAIL in "${step}": ${error.stack || error}`);
} finally {
  for (const cleanup of cleanups) {
    try {
      await cleanup();
    } catch {
      // carry on cleaning
    }
  }
}
console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
process.exit(failed ? 1 : 0);
