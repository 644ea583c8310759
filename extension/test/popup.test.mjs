// The popup in a DOM, with the browser's extension API played by the test: the service worker's answers,
// the tab it was opened on, the page it fills, and a clock and timers the test moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { JSDOM } from 'jsdom';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const html = readFileSync(join(root, 'src/popup.html'), 'utf8').replace(/<script[^>]*><\/script>/, '');
const bundle = (
  await build({ entryPoints: [join(root, 'src/popup.js')], bundle: true, format: 'iife', write: false, logLevel: 'silent' })
).outputFiles[0].text;

const LOCKED = 'Zendari Auth is locked. Unlock it, then try again.';
const NOT_PAIRED = "This browser isn't paired with Zendari Auth.";
const WRONG = "That code doesn't match. Check the code shown in Zendari Auth.";
const THREE = 'Three wrong codes. Start pairing again.';

const ACCOUNTS = [
  { id: 'mail', type: 'totp', issuer: 'Mail', label: 'a@mail.example', domains: ['mail.example'] },
  { id: 'gh', type: 'totp', issuer: 'GitHub', label: 'alice', domains: ['github.com'] },
  { id: 'vpn', type: 'hotp', issuer: 'VPN', label: 'alice', domains: [] },
];

// Opens the popup on a tab at `url`. `answer(request)` gives the service worker's reply: { result } or
// { error }, or nothing to leave the request waiting.
async function openPopup({ url = 'https://github.com/login', answer }) {
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true });
  const { window } = dom;
  const requests = [];
  const listeners = [];
  const timers = [];
  let now = 1_000_000;
  const filled = [];
  const copied = [];
  const port = {
    onMessage: { addListener: (fn) => listeners.push(fn) },
    onDisconnect: { addListener() {} },
    postMessage(sent) {
      const message = JSON.parse(JSON.stringify(sent)); // messages are copies between the two sides
      requests.push(message);
      const reply = answer(message);
      if (reply) setImmediate(() => listeners.forEach((fn) => fn({ id: message.id, ...reply })));
    },
  };
  window.chrome = {
    runtime: { connect: () => port },
    tabs: { query: async () => [{ id: 7, url }] },
    scripting: {
      executeScript: async ({ target, args }) => {
        filled.push({ tab: target.tabId, code: args[0] });
        return [{ result: { filled: true, how: 'oneTimeCode' } }];
      },
    },
  };
  Object.defineProperty(window.navigator, 'clipboard', { value: { writeText: async (t) => copied.push(t) } });
  window.Date.now = () => now;
  // jsdom keeps no performance marks; the browser does.
  window.performance.mark = () => {};
  window.performance.getEntriesByName = () => [];
  window.setTimeout = (fn, ms) => {
    const t = { at: now + ms, fn, ms };
    timers.push(t);
    return t;
  };
  window.clearTimeout = (t) => {
    const i = timers.indexOf(t);
    if (i >= 0) timers.splice(i, 1);
  };
  window.requestAnimationFrame = (fn) => window.setTimeout(() => fn(now), 16); // a frame on the test's clock
  window.eval(bundle);
  const settle = async () => {
    for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
  };
  await settle();
  const $ = (id) => window.document.getElementById(id);
  return {
    window,
    $,
    requests,
    filled,
    copied,
    timers,
    settle,
    visible: (view) => !$(`view-${view}`).hidden,
    advance: async (ms) => {
      now += ms;
      for (const t of timers.filter((x) => x.at <= now)) {
        timers.splice(timers.indexOf(t), 1);
        t.fn();
        await settle();
      }
    },
    key: (element, key) => element.dispatchEvent(new window.KeyboardEvent('keydown', { key, bubbles: true })),
  };
}

const refused = (code, message) => ({ error: { kind: 'refused', code, message } });

test("a locked program's own words are shown, and the popup keeps looking with a growing wait", async () => {
  const p = await openPopup({ answer: () => refused('locked', LOCKED) });
  assert.ok(p.visible('locked'));
  assert.equal(p.$('locked-message').textContent, LOCKED);
  const waits = [];
  for (let i = 0; i < 5; i++) {
    waits.push(p.timers[0].ms);
    await p.advance(p.timers[0].ms);
  }
  assert.deepEqual(waits, [1000, 2000, 4000, 8000, 8000]);
  assert.ok(p.requests.slice(1).every((r) => r.kind === 'load' && r.retry === true));
});

test('no program: "isn\'t running" with "Try again", which asks at once', async () => {
  const p = await openPopup({ answer: () => ({ error: { kind: 'notRunning' } }) });
  assert.ok(p.visible('offline'));
  const before = p.requests.length;
  p.$('retry').click();
  await p.settle();
  assert.equal(p.requests.length, before + 1);
  assert.equal(p.requests.at(-1).retry, true);
});

test('pairing: the code goes as six digits of text, and every refusal shows in the program\'s words', async () => {
  const replies = [
    { result: { paired: false } }, // load
    { result: { pending: true } }, // pair
    refused('wrongCode', WRONG),
    refused('pairing', THREE),
  ];
  const p = await openPopup({ answer: () => replies.shift() });
  assert.ok(p.visible('pair'));
  assert.ok(p.$('pair-form').hidden);
  p.$('pair').click();
  await p.settle();
  assert.equal(p.requests.at(-1).kind, 'pair');
  assert.equal(p.requests.at(-1).code, undefined);
  assert.equal(p.window.document.activeElement, p.$('pair-code'));
  assert.equal(p.$('pair-code').getAttribute('aria-label'), 'Pairing code');

  p.$('pair-code').value = '12 345'; // five digits: not sent
  p.$('pair-form').dispatchEvent(new p.window.Event('submit', { cancelable: true }));
  await p.settle();
  assert.equal(p.requests.length, 2);

  p.$('pair-code').value = '012 345';
  p.$('pair-form').dispatchEvent(new p.window.Event('submit', { cancelable: true }));
  await p.settle();
  assert.deepEqual(p.requests.at(-1), { id: p.requests.at(-1).id, kind: 'pair', code: '012345' });
  assert.equal(p.$('pair-error').textContent, WRONG);
  assert.equal(p.$('pair-form').hidden, false, 'a wrong code can be typed again');

  p.$('pair-code').value = '999999';
  p.$('pair-form').dispatchEvent(new p.window.Event('submit', { cancelable: true }));
  await p.settle();
  assert.equal(p.$('pair-error').textContent, THREE);
  assert.ok(p.$('pair-form').hidden, 'this pairing is over: back to "Pair"');
  assert.equal(p.$('pair').textContent, 'Pair');
});

test('reopened while a pairing is under way, the popup goes on with the code field', async () => {
  const p = await openPopup({ answer: () => ({ result: { paired: false, pairing: true } }) });
  assert.equal(p.$('pair-form').hidden, false);
  assert.equal(p.window.document.activeElement, p.$('pair-code'));
});

test('codes: the site first, one request for all codes when the first runs out, fill and copy', async () => {
  const codes = { mail: { code: '111111', secondsLeft: 20 }, gh: { code: '222222', secondsLeft: 5 } };
  const p = await openPopup({
    answer: (r) => {
      if (r.kind === 'load') return { result: { paired: true, accounts: ACCOUNTS, codes } };
      if (r.kind === 'codes') return { result: { codes: { mail: { code: '333333', secondsLeft: 15 }, gh: { code: '444444', secondsLeft: 30 } } } };
      if (r.kind === 'code') return { result: { code: '555555', secondsLeft: null } };
      if (r.kind === 'setDomain') return refused('notPaired', NOT_PAIRED);
      return null;
    },
  });
  const rows = () =>
    Array.from(p.window.document.querySelectorAll('#accounts li')).map((li) => [
      li.dataset.id,
      li.querySelector('.code').textContent,
      li.classList.contains('matching'),
    ]);
  assert.deepEqual(rows(), [
    ['gh', '222 222', true],
    ['mail', '111 111', false],
    ['vpn', '', false],
  ]);
  assert.equal(p.window.document.activeElement, p.$('search'));

  // Nothing is asked until the first code runs out; then one request for every time-based account.
  await p.advance(4000);
  assert.equal(p.requests.filter((r) => r.kind === 'codes').length, 0);
  await p.advance(1100);
  const asked = p.requests.filter((r) => r.kind === 'codes');
  assert.equal(asked.length, 1);
  assert.deepEqual(asked[0].accountIds, ['gh', 'mail']);
  assert.deepEqual(rows().map((r) => r[1]), ['444 444', '333 333', '']);

  // Search, then Enter fills the first match into the tab the popup was opened on, and copies it.
  p.$('search').value = 'mail';
  p.$('search').dispatchEvent(new p.window.Event('input'));
  assert.deepEqual(rows().map((r) => r[0]), ['mail']);
  p.key(p.$('search'), 'Enter');
  await p.settle();
  assert.deepEqual(p.filled, [{ tab: 7, code: '333333' }]);
  assert.deepEqual(p.copied, ['333333']);
  assert.match(p.$('status').textContent, /^Filled in the code for Mail/);

  // A counter-based account's code is asked for only when clicked.
  p.$('search').value = '';
  p.$('search').dispatchEvent(new p.window.Event('input'));
  assert.equal(p.requests.filter((r) => r.kind === 'code').length, 0);
  p.window.document.querySelector('[data-id="vpn"] .get-code').click();
  await p.settle();
  assert.deepEqual(p.requests.filter((r) => r.kind === 'code').map((r) => r.accountId), ['vpn']);
  assert.equal(p.window.document.querySelector('[data-id="vpn"] .code').textContent, '555 555');

  // Arrow keys move through the list.
  p.key(p.$('search'), 'ArrowDown');
  assert.equal(p.window.document.activeElement, p.window.document.querySelector('[data-id="gh"] .fill'));
  p.key(p.window.document.activeElement, 'ArrowDown');
  assert.equal(p.window.document.activeElement, p.window.document.querySelector('[data-id="mail"] .fill'));
  p.key(p.window.document.activeElement, 'ArrowUp');
  p.key(p.window.document.activeElement, 'ArrowUp');
  assert.equal(p.window.document.activeElement, p.$('search'));

  // "Use on this site" names the site; a "notPaired" answer takes the popup back to "Pair".
  const attach = p.window.document.querySelector('[data-id="mail"] .site-button');
  assert.equal(attach.getAttribute('aria-label'), 'Use Mail on github.com');
  attach.click();
  await p.settle();
  assert.deepEqual(p.requests.at(-1), { id: p.requests.at(-1).id, kind: 'setDomain', accountId: 'mail', domain: 'github.com' });
  assert.ok(p.visible('pair'));
  assert.equal(p.$('pair-error').textContent, NOT_PAIRED);
});

test('every control has an accessible name', async () => {
  const p = await openPopup({
    answer: () => ({ result: { paired: true, accounts: ACCOUNTS, codes: { gh: { code: '222222', secondsLeft: 5 } } } }),
  });
  for (const control of p.window.document.querySelectorAll('button, input')) {
    const name = control.getAttribute('aria-label') || control.textContent.trim() ||
      (control.id && p.window.document.querySelector(`label[for="${control.id}"]`)?.textContent);
    assert.ok(name, control.outerHTML);
  }
  // A screen reader hears the code too: the fill button's name hides the text inside it.
  const fill = p.window.document.querySelector('[data-id="gh"] .fill');
  assert.equal(p.window.document.getElementById(fill.getAttribute('aria-describedby'))?.textContent, '222 222');
});

test("the ring shows the part of the code's time left, for 60-second codes too", async () => {
  const codes = { mail: { code: '111111', secondsLeft: 15 }, gh: { code: '222222', secondsLeft: 45 } };
  const p = await openPopup({
    answer: (r) => {
      if (r.kind === 'load') return { result: { paired: true, accounts: ACCOUNTS, codes } };
      if (r.kind === 'codes') return { result: { codes: { mail: { code: '333333', secondsLeft: 30 }, gh: { code: '222222', secondsLeft: 30 } } } };
      return null;
    },
  });
  // The part of the ring drawn, as a fraction of the whole circle.
  const drawn = (id) => {
    const [on, all] = p.window.document.querySelector(`[data-id="${id}"] .ring .left`)
      .getAttribute('stroke-dasharray').split(' ').map(Number);
    return Math.round((on / all) * 100) / 100;
  };
  assert.equal(drawn('mail'), 0.5);
  assert.equal(drawn('gh'), 0.75); // more than 30 seconds left: a 60-second code
  // Asked again when the first code runs out: the 60-second code keeps its length.
  await p.advance(15100);
  assert.equal(p.requests.filter((r) => r.kind === 'codes').length, 1);
  assert.equal(drawn('mail'), 1);
  assert.equal(drawn('gh'), 0.5);
});

test('a long list: the first rows before the first frame, the rest right after it; a search meanwhile wins', async () => {
  const many = Array.from({ length: 40 }, (_, i) => ({ id: `a${i}`, type: 'totp', issuer: `Service ${i}`, label: '', domains: [] }));
  const codes = Object.fromEntries(many.map((a, i) => [a.id, { code: String(100000 + i), secondsLeft: 20 }]));
  const ids = (p) => Array.from(p.window.document.querySelectorAll('#accounts li')).map((li) => li.dataset.id);
  const frame = async (p) => {
    await p.advance(16);
    await p.advance(0);
  };

  const p = await openPopup({ answer: () => ({ result: { paired: true, accounts: many, codes } }) });
  assert.deepEqual(ids(p), many.slice(0, 16).map((a) => a.id));
  await frame(p);
  assert.deepEqual(ids(p), many.map((a) => a.id));
  assert.equal(p.window.document.querySelector('[data-id="a39"] .code').textContent, '100 039');
  // The arrow keys reach the rows that came later.
  p.window.document.querySelector('[data-id="a15"] .fill').focus();
  p.key(p.window.document.activeElement, 'ArrowDown');
  assert.equal(p.window.document.activeElement, p.window.document.querySelector('[data-id="a16"] .fill'));

  // A search typed before the rest came: only what it finds is shown, nothing is added after it.
  const q = await openPopup({ answer: () => ({ result: { paired: true, accounts: many, codes } }) });
  q.$('search').value = 'Service 3';
  q.$('search').dispatchEvent(new q.window.Event('input'));
  await frame(q);
  assert.deepEqual(ids(q), ['a3', ...Array.from({ length: 10 }, (_, i) => `a${30 + i}`)]);
});

test('an account removed in the program meanwhile: its words, and the list as the program has it now', async () => {
  let accounts = ACCOUNTS;
  const p = await openPopup({
    answer: (r) => {
      if (r.kind === 'load') return { result: { paired: true, accounts, codes: {} } };
      if (r.kind === 'codes') return { result: { codes: {} } };
      if (r.kind === 'accounts') return { result: { accounts } };
      if (r.kind === 'code') {
        accounts = ACCOUNTS.filter((a) => a.id !== 'vpn');
        return refused('notFound', "That account isn't in Zendari Auth any more.");
      }
      return null;
    },
  });
  p.window.document.querySelector('[data-id="vpn"] .get-code').click();
  await p.settle();
  assert.equal(p.$('status').textContent, "That account isn't in Zendari Auth any more.");
  assert.equal(p.window.document.querySelector('[data-id="vpn"]'), null);
  assert.equal(p.window.document.querySelectorAll('#accounts li').length, 2);
});
