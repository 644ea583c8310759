// The popup: pairing, the accounts with their live codes, filling a code into the tab the popup was
// opened on, attaching that tab's site to an account.
import {
  accountTitle,
  filterAccounts,
  groupCode,
  orderForHost,
  readPairingCode,
  tabHost,
} from './lib/accounts.js';
import { backoffDelay } from './lib/bridge-client.js';
import { fillOneTimeCode } from './lib/fill.js';
import { codeEnds, nextRefresh, secondsLeftAt, timeStep } from './lib/refresh.js';

const $ = (id) => document.getElementById(id);
const views = ['connecting', 'offline', 'locked', 'pair', 'codes'];

// --- talking to the service worker ---------------------------------------------------------------------

let port = null;
let nextId = 1;
const waiting = new Map();

function openPort() {
  port = chrome.runtime.connect({ name: 'popup' });
  port.onMessage.addListener((message) => {
    if (message.event === 'disconnected') {
      lostProgram();
      return;
    }
    const entry = waiting.get(message.id);
    if (!entry) return;
    waiting.delete(message.id);
    if (message.error) entry.reject(message.error);
    else entry.resolve(message.result);
  });
  port.onDisconnect.addListener(() => {
    // The service worker was stopped; the next request starts it again.
    port = null;
    for (const entry of waiting.values()) entry.reject({ kind: 'lost' });
    waiting.clear();
  });
}

function ask(kind, fields = {}) {
  if (!port) openPort();
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    port.postMessage({ id, kind, ...fields });
  });
}

// --- state -----------------------------------------------------------------------------------------------

const state = {
  tab: null,
  host: null,
  accounts: [],
  matchingIds: new Set(),
  codes: new Map(), // account id -> { code, end } (end null for a counter-based code)
  rows: new Map(), // account id -> the row's elements
  visible: [],
  refreshAt: null,
  refreshing: false,
  retryTimer: null,
  retryAttempt: 0,
  tickTimer: null,
};

function show(view) {
  for (const v of views) $(`view-${v}`).hidden = v !== view;
  if (view !== 'codes') stopTicking();
}

function setStatus(text) {
  $('status').textContent = text;
}

// --- finding the program ---------------------------------------------------------------------------------

function scheduleRetry() {
  clearTimeout(state.retryTimer);
  state.retryTimer = setTimeout(() => check(true), backoffDelay(state.retryAttempt++));
}

async function check(retry, asked = null) {
  clearTimeout(state.retryTimer);
  try {
    const loaded = await (asked || ask('load', { retry }));
    state.retryAttempt = 0;
    if (loaded.paired) showAccounts(loaded.accounts, loaded.codes);
    else if (loaded.pairing) showCodeField();
    else showPair();
  } catch (error) {
    handleError(error);
  }
}

function lostProgram() {
  if (!$('view-offline').hidden) return;
  show('offline');
  state.retryAttempt = 0;
  scheduleRetry();
}

// Every refusal of the program is shown in its own words; some also change the view.
function handleError(error, where = null) {
  if (!error || error.kind === 'notRunning' || error.kind === 'lost') {
    show('offline');
    scheduleRetry();
    return;
  }
  switch (error.code) {
    case 'locked':
      $('locked-message').textContent = error.message;
      show('locked');
      scheduleRetry();
      return;
    case 'notPaired':
      showPair(error.message);
      return;
    case 'notFound':
      // The account was removed in the program meanwhile: say so, and show the accounts there are now.
      setStatus(error.message);
      loadAccounts().catch((e) => handleError(e));
      return;
    default:
      if (where) where.textContent = error.message;
      else setStatus(error.message);
  }
}

// --- pairing ---------------------------------------------------------------------------------------------

const pairHelp = $('pair-help').textContent;

function showPair(message = '') {
  state.accounts = [];
  show('pair');
  $('pair').hidden = false;
  $('pair').textContent = 'Pair';
  $('pair').classList.add('primary');
  $('pair-help').textContent = pairHelp;
  $('pair-form').hidden = true;
  $('pair-error').textContent = message;
  $('pair').focus();
}

// The field for the code the program shows, with "Pair" kept below it to start again.
function showCodeField() {
  show('pair');
  $('pair-form').hidden = false;
  $('pair').hidden = false;
  $('pair').textContent = 'Show a new code';
  $('pair').classList.remove('primary');
  $('pair-help').textContent = 'Type the code that Zendari Auth shows.';
  $('pair-code').value = '';
  $('pair-code').focus();
}

$('pair').addEventListener('click', async () => {
  $('pair-error').textContent = '';
  try {
    await ask('pair');
    showCodeField();
  } catch (error) {
    handleError(error, $('pair-error'));
  }
});

$('pair-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const code = readPairingCode($('pair-code').value);
  if (code === null) {
    $('pair-error').textContent = 'Type the six digits that Zendari Auth shows.';
    $('pair-code').focus();
    return;
  }
  $('pair-finish').disabled = true;
  try {
    await ask('pair', { code });
    $('pair-error').textContent = '';
    await loadAccounts();
  } catch (error) {
    handleError(error, $('pair-error'));
    if (error && error.code === 'pairing') {
      // This pairing is over; a new one starts with "Pair".
      const message = $('pair-error').textContent;
      showPair(message);
    } else {
      $('pair-code').select();
    }
  } finally {
    $('pair-finish').disabled = false;
  }
});

$('pair-code').addEventListener('input', () => {
  $('pair-error').textContent = '';
});

$('retry').addEventListener('click', () => {
  state.retryAttempt = 0;
  show('connecting');
  check(true);
});
$('retry-locked').addEventListener('click', () => {
  state.retryAttempt = 0;
  check(true);
});

// --- accounts and codes ----------------------------------------------------------------------------------

async function loadAccounts() {
  const { accounts } = await ask('accounts');
  showAccounts(accounts, null);
}

// Shows the accounts, with their codes when they came along (else they are asked for at once).
function showAccounts(accounts, codes) {
  const { matching, ordered } = orderForHost(accounts, state.host);
  state.accounts = ordered;
  state.matchingIds = new Set(matching.map((a) => a.id));
  show('codes');
  $('site').textContent = state.host
    ? matching.length
      ? `For ${state.host}`
      : `No account uses ${state.host} yet`
    : '';
  if (codes) takeCodes(codes);
  render();
  if (document.activeElement !== $('search')) $('search').focus();
  if (codes) {
    startTicking();
    markShown();
  } else {
    refreshCodes();
  }
}

// Runs fn once the next frame is out.
function afterFrame(fn) {
  requestAnimationFrame(() => setTimeout(fn, 0));
}

// Marks when the popup first shows codes, for the benchmark and the browser's performance tools: once the
// frame that draws them is out, not when they are put into the page.
let codesShown = false;
function markShown() {
  if (codesShown) return;
  codesShown = true;
  afterFrame(() => performance.mark('zendari-codes-shown'));
}

function takeCodes(codes) {
  const ends = codeEnds(codes, Date.now());
  for (const [id, entry] of Object.entries(codes)) {
    const known = state.codes.get(id);
    state.codes.set(id, { code: entry.code, end: ends[id], step: timeStep(entry.secondsLeft, known && known.step) });
  }
  state.refreshAt = nextRefresh(ends);
}

function ring(row, seconds, period) {
  const fraction = Math.max(0, Math.min(1, seconds / period));
  const length = 2 * Math.PI * 10;
  row.left.setAttribute('stroke-dasharray', `${(fraction * length).toFixed(2)} ${length.toFixed(2)}`);
  row.seconds.textContent = String(seconds);
  row.ring.classList.toggle('ending', seconds <= 5);
}

let codeSpans = 0;

function makeRow(account) {
  const li = document.createElement('li');
  li.className = 'account';
  li.dataset.id = account.id;
  if (state.matchingIds.has(account.id)) li.classList.add('matching');
  const title = accountTitle(account);
  const subtitle = account.issuer && account.label ? account.label : '';

  const fill = document.createElement('button');
  fill.type = 'button';
  fill.className = 'fill';
  fill.setAttribute('aria-label', `Fill the code for ${title}${subtitle ? `, ${subtitle}` : ''}`);
  const t = document.createElement('span');
  t.className = 'title';
  t.textContent = title;
  fill.append(t);
  if (subtitle) {
    const l = document.createElement('span');
    l.className = 'label';
    l.textContent = subtitle;
    fill.append(l);
  }
  const code = document.createElement('span');
  code.className = 'code';
  // The name says what the button does; the code is read out as its description.
  code.id = `code-${++codeSpans}`;
  fill.setAttribute('aria-describedby', code.id);
  fill.append(code);
  fill.addEventListener('click', () => use(account));
  li.append(fill);

  const side = document.createElement('div');
  side.className = 'side';
  const row = { li, fill, code };
  if (account.type === 'hotp') {
    const get = document.createElement('button');
    get.type = 'button';
    get.className = 'get-code';
    get.textContent = 'Get code';
    get.setAttribute('aria-label', `Get code for ${title}`);
    get.addEventListener('click', () => use(account));
    side.append(get);
  } else {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('class', 'ring');
    svg.setAttribute('viewBox', '0 0 26 26');
    svg.setAttribute('aria-hidden', 'true');
    const track = document.createElementNS(svg.namespaceURI, 'circle');
    const left = document.createElementNS(svg.namespaceURI, 'circle');
    for (const c of [track, left]) {
      c.setAttribute('cx', '13');
      c.setAttribute('cy', '13');
      c.setAttribute('r', '10');
    }
    track.setAttribute('class', 'track');
    left.setAttribute('class', 'left');
    const seconds = document.createElementNS(svg.namespaceURI, 'text');
    seconds.setAttribute('x', '13');
    seconds.setAttribute('y', '13');
    svg.append(track, left, seconds);
    side.append(svg);
    Object.assign(row, { ring: svg, left, seconds });
  }
  li.append(side);

  if (state.host && !state.matchingIds.has(account.id)) {
    const attach = document.createElement('button');
    attach.type = 'button';
    attach.className = 'site-button';
    attach.textContent = 'Use on this site';
    attach.setAttribute('aria-label', `Use ${title} on ${state.host}`);
    attach.addEventListener('click', () => attachSite(account));
    li.append(attach);
  }
  return row;
}

function showCode(account, row, now) {
  const entry = state.codes.get(account.id);
  if (!entry) {
    row.code.textContent = account.type === 'hotp' ? '' : '••• •••';
    return;
  }
  row.code.textContent = groupCode(entry.code);
  if (account.type !== 'hotp' && entry.end !== null) {
    ring(row, secondsLeftAt(entry.end, now), entry.step);
  }
}

// Rows built before the popup's first frame: more than it has room for. The rest follow right after that
// frame, so that a long list costs the first frame no more than a short one.
const FIRST_ROWS = 16;
let renders = 0;

function render() {
  const list = $('accounts');
  const shown = filterAccounts(state.accounts, $('search').value);
  state.visible = shown;
  state.rows.clear();
  const rowsFor = (accounts) => {
    const now = Date.now();
    return accounts.map((account) => {
      const row = makeRow(account);
      state.rows.set(account.id, row);
      showCode(account, row, now);
      return row.li;
    });
  };
  list.replaceChildren(...rowsFor(shown.slice(0, FIRST_ROWS)));
  const drawn = ++renders;
  if (shown.length > FIRST_ROWS) {
    afterFrame(() => {
      if (drawn !== renders) return; // drawn again meanwhile
      list.append(...rowsFor(shown.slice(FIRST_ROWS)));
      markSelected();
    });
  }
  $('empty').hidden = shown.length > 0;
  $('empty').textContent = state.accounts.length
    ? 'No accounts match your search.'
    : 'No accounts yet. Add one in Zendari Auth, or right-click a QR code on a page.';
  markSelected();
}

function markSelected() {
  const searching = document.activeElement === $('search');
  state.rows.forEach((row, id) => {
    row.li.classList.toggle('selected', searching && state.visible[0] && state.visible[0].id === id);
  });
}

async function refreshCodes() {
  if (state.refreshing) return;
  const ids = state.accounts.filter((a) => a.type !== 'hotp').map((a) => a.id);
  if (!ids.length) return;
  state.refreshing = true;
  try {
    const { codes } = await ask('codes', { accountIds: ids });
    takeCodes(codes);
    const now = Date.now();
    for (const account of state.visible) {
      const row = state.rows.get(account.id);
      if (row) showCode(account, row, now);
    }
    startTicking();
    markShown();
  } catch (error) {
    if (error && error.code === 'rateLimited') {
      state.refreshAt = Date.now() + 1000; // asked too often: once more in a second
      startTicking();
    } else {
      handleError(error);
    }
  } finally {
    state.refreshing = false;
  }
}

// Rings count down on the popup's own clock; the program is asked again only when a code has run out.
function startTicking() {
  if (state.tickTimer !== null) return;
  const tick = () => {
    const now = Date.now();
    for (const account of state.visible) {
      const row = state.rows.get(account.id);
      const entry = state.codes.get(account.id);
      if (row && row.ring && entry && entry.end !== null) {
        ring(row, secondsLeftAt(entry.end, now), entry.step);
      }
    }
    if (state.refreshAt !== null && now >= state.refreshAt) {
      state.refreshAt = null;
      refreshCodes();
    }
    state.tickTimer = setTimeout(tick, 1000 - (now % 1000) + 5);
  };
  state.tickTimer = setTimeout(tick, 1000 - (Date.now() % 1000) + 5);
}

function stopTicking() {
  clearTimeout(state.tickTimer);
  state.tickTimer = null;
}

// --- using an account ------------------------------------------------------------------------------------

async function codeFor(account) {
  const entry = state.codes.get(account.id);
  if (account.type !== 'hotp' && entry && entry.end !== null && entry.end - Date.now() > 1000) return entry.code;
  // Counter-based: each click spends one counter value. Time-based without a fresh code: ask for it.
  const { code, secondsLeft } = await ask('code', { accountId: account.id });
  state.codes.set(account.id, {
    code,
    end: typeof secondsLeft === 'number' ? Date.now() + secondsLeft * 1000 : null,
    step: timeStep(secondsLeft, entry && entry.step),
  });
  const row = state.rows.get(account.id);
  if (row) showCode(account, row, Date.now());
  return code;
}

async function use(account) {
  setStatus('');
  let code;
  try {
    code = await codeFor(account);
  } catch (error) {
    handleError(error);
    return;
  }
  let copied = false;
  try {
    await navigator.clipboard.writeText(code);
    copied = true;
  } catch {
    copied = false;
  }
  let filled = false;
  if (state.tab && state.host) {
    try {
      const [run] = await chrome.scripting.executeScript({
        target: { tabId: state.tab.id },
        func: fillOneTimeCode,
        args: [code],
      });
      filled = Boolean(run && run.result && run.result.filled);
    } catch {
      filled = false; // a page the extension may not touch
    }
  }
  const title = accountTitle(account);
  if (filled) setStatus(copied ? `Filled in the code for ${title} and copied it.` : `Filled in the code for ${title}.`);
  else if (copied) setStatus(`Copied the code for ${title}. No code field was found on this page.`);
  else setStatus(`The code for ${title} is ${groupCode(code)}.`);
}

async function attachSite(account) {
  if (!state.host) return;
  try {
    await ask('setDomain', { accountId: account.id, domain: state.host });
  } catch (error) {
    handleError(error);
    return;
  }
  account.domains = [...(account.domains || []), state.host];
  const { matching, ordered } = orderForHost(state.accounts, state.host);
  state.accounts = ordered;
  state.matchingIds = new Set(matching.map((a) => a.id));
  $('site').textContent = `For ${state.host}`;
  render();
  setStatus(`${accountTitle(account)} is now used on ${state.host}.`);
  const focus = () => state.rows.get(account.id)?.fill.focus();
  if (state.rows.has(account.id)) focus();
  else afterFrame(focus);
}

for (const [button, screen] of [
  ['open-add', 'add'],
  ['open-settings', 'settings'],
]) {
  $(button).addEventListener('click', async () => {
    try {
      await ask('open', { screen });
      setStatus(screen === 'add' ? 'Zendari Auth shows the add screen.' : 'Zendari Auth shows its settings.');
    } catch (error) {
      handleError(error);
    }
  });
}

// --- keyboard --------------------------------------------------------------------------------------------

$('search').addEventListener('input', () => {
  render();
});
$('search').addEventListener('focus', markSelected);
$('search').addEventListener('blur', markSelected);
$('search').addEventListener('keydown', (event) => {
  if (event.key === 'ArrowDown') {
    event.preventDefault();
    const first = state.rows.get(state.visible[0] && state.visible[0].id);
    if (first) first.fill.focus();
  } else if (event.key === 'Enter') {
    event.preventDefault();
    if (state.visible[0]) use(state.visible[0]);
  } else if (event.key === 'Escape' && $('search').value) {
    event.preventDefault();
    $('search').value = '';
    render();
  }
});
$('accounts').addEventListener('keydown', (event) => {
  const fills = state.visible.filter((a) => state.rows.has(a.id)).map((a) => state.rows.get(a.id).fill);
  const at = fills.indexOf(document.activeElement);
  if (at < 0) return;
  if (event.key === 'ArrowDown' && at + 1 < fills.length) {
    event.preventDefault();
    fills[at + 1].focus();
  } else if (event.key === 'ArrowUp') {
    event.preventDefault();
    if (at > 0) fills[at - 1].focus();
    else $('search').focus();
  } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey && event.key !== ' ') {
    $('search').focus(); // typing searches
  }
});

// --- start -----------------------------------------------------------------------------------------------

async function start() {
  show('connecting');
  const asked = ask('load', { retry: false }); // meanwhile, the tab is looked up
  asked.catch(() => {}); // handled in check()
  // The tab the popup was opened on: the only one a code goes into.
  const [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
  state.tab = tab || null;
  state.host = tab && tab.url ? tabHost(tab.url) : null;
  await check(false, asked);
}

start();
