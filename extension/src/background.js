// The service worker: holds the one connection to Zendari Auth and the pairing token, answers the popup,
// fills the code for the current site on the keyboard shortcut, and adds accounts from QR codes in pictures
// through the context menu. It keeps no timer of its own: nothing runs while no popup is open and no one
// asks.
import { BridgeClient, BridgeError } from './lib/bridge-client.js';
import { orderForHost, tabHost } from './lib/accounts.js';
import { fillOneTimeCode } from './lib/fill.js';
import { checkPopupRequest, describeError, isPopupSender } from './lib/messages.js';

const POPUP_URL = chrome.runtime.getURL('popup.html');
const popups = new Set();
// The time-based accounts the popup showed last: kept in memory, and by id in the browser's session
// storage (memory only, closed to pages) for when this worker has been stopped and starts again.
let lastCodeIds = null;

// Only the extension's own pages and this worker may read local storage, where the token is kept: not the
// scripts it runs in pages to fill a code. Browsers before 140 can't restrict local storage and refuse.
const storageRestricted = Promise.resolve()
  .then(() => chrome.storage.local.setAccessLevel({ accessLevel: 'TRUSTED_CONTEXTS' }))
  .catch(() => {});

const client = new BridgeClient({
  createSocket: (url) => new WebSocket(url),
  // A search that found nothing is repeated at most every second while a popup waits, else every five.
  minRetryMs: () => (popups.size > 0 ? 1000 : 5000),
  onClose: () => {
    for (const port of popups) port.postMessage({ event: 'disconnected' });
  },
});

// Whether the user started pairing in the last few minutes. The program brings its window forward to show
// the code, which closes the popup; when the user opens it again, it goes on with the code field.
async function pairingUnderWay() {
  const { pairingSince } = await chrome.storage.session.get('pairingSince');
  return typeof pairingSince === 'number' && Date.now() - pairingSince < 10 * 60 * 1000;
}

// The token, read from storage once per run of this worker rather than before every request; this
// worker's own changes are taken at once, any other is read again.
let tokenRead = null;
function storedToken() {
  if (!tokenRead) {
    tokenRead = chrome.storage.local.get('token').then(
      ({ token }) => (typeof token === 'string' ? token : null),
      (error) => {
        tokenRead = null;
        throw error;
      },
    );
  }
  return tokenRead;
}
async function keepToken(token) {
  if (token === null) await chrome.storage.local.remove('token');
  else await chrome.storage.local.set({ token });
  tokenRead = Promise.resolve(token);
}
chrome.storage.onChanged.addListener((changes, area) => {
  if (area === 'local' && 'token' in changes) tokenRead = null;
});

async function lastShownIds() {
  if (lastCodeIds === null) {
    const { codeIds } = await chrome.storage.session.get('codeIds');
    lastCodeIds = Array.isArray(codeIds) ? codeIds : [];
  }
  return lastCodeIds;
}

// One request with the token; a "notPaired" refusal forgets the token, so the popup offers "Pair" again.
async function call(type, fields = {}, options = {}) {
  const token = await storedToken();
  try {
    return await client.request({ type, ...fields, ...(token ? { token } : {}) }, options);
  } catch (error) {
    if (error instanceof BridgeError && error.code === 'notPaired') await keepToken(null);
    throw error;
  }
}

async function answer(request) {
  switch (request.kind) {
    case 'load': {
      // What the popup shows first, in one go: whether the program runs, is unlocked and knows this
      // browser, then the accounts and their codes.
      const [, token, guess] = await Promise.all([client.connect({ force: request.retry }), storedToken(), lastShownIds()]);
      if (token === null) {
        await client.request({ type: 'ping' });
        return { paired: false, pairing: await pairingUnderWay() };
      }
      // The codes of the accounts seen last time are asked for beside the accounts, not after them; only
      // when the accounts have changed meanwhile is a second request needed.
      const guessed = guess.length ? call('codes', { accountIds: guess }) : null;
      if (guessed) guessed.catch(() => {}); // read below, or not needed
      const { accounts } = await call('accounts');
      const ids = accounts.filter((a) => a.type !== 'hotp').map((a) => a.id);
      const same = ids.length === guess.length && ids.every((id, i) => id === guess[i]);
      if (!same) {
        lastCodeIds = ids;
        chrome.storage.session.set({ codeIds: ids }).catch(() => {});
      }
      let codes = null;
      if (ids.length) {
        try {
          codes = (await (guessed && same ? guessed : call('codes', { accountIds: ids }))).codes;
        } catch (error) {
          if (!(error instanceof BridgeError && error.code === 'rateLimited')) throw error;
        }
      }
      return { paired: true, accounts, codes };
    }
    case 'pair': {
      if (request.code === null) {
        const started = await client.request({ type: 'pair' });
        await chrome.storage.session.set({ pairingSince: Date.now() });
        return started;
      }
      let token;
      try {
        ({ token } = await client.request({ type: 'pair', code: request.code }));
      } catch (error) {
        // Three wrong codes, or the dialog was closed: this pairing is over.
        if (error instanceof BridgeError && error.code === 'pairing') await chrome.storage.session.remove('pairingSince');
        throw error;
      }
      if (typeof token !== 'string') throw new BridgeError('badReply', "Zendari Auth's answer could not be read.");
      await storageRestricted;
      await keepToken(token);
      await chrome.storage.session.remove('pairingSince');
      return { paired: true };
    }
    case 'accounts':
      return call('accounts');
    case 'codes':
      return call('codes', { accountIds: request.accountIds });
    case 'code':
      return call('code', { accountId: request.accountId });
    case 'setDomain':
      return call('setDomain', { accountId: request.accountId, domain: request.domain });
    case 'open':
      return call('open', { screen: request.screen });
    default:
      throw new Error('unknown request');
  }
}

chrome.runtime.onConnect.addListener((port) => {
  if (port.name !== 'popup' || !isPopupSender(port.sender, chrome.runtime.id, POPUP_URL)) {
    port.disconnect();
    return;
  }
  popups.add(port);
  port.onDisconnect.addListener(() => popups.delete(port));
  port.onMessage.addListener(async (message) => {
    const request = checkPopupRequest(message);
    if (!request) return;
    try {
      const result = await answer(request);
      port.postMessage({ id: request.id, result });
    } catch (error) {
      port.postMessage({ id: request.id, error: describeError(error) });
    }
  });
});

function notify(title, message) {
  chrome.notifications.create({
    type: 'basic',
    iconUrl: chrome.runtime.getURL('icons/icon-128.png'),
    title,
    message,
  });
}

function errorText(error) {
  if (error instanceof BridgeError) return error.message;
  if (error && error.name === 'NotRunning') return "Zendari Auth isn't running. Start it, then try again.";
  return 'The connection to Zendari Auth was lost. Try again.';
}

// The keyboard shortcut: fills the code of the one account that belongs to this site without opening the
// popup; with none or several, or on a page without a code field, the popup opens for the user to choose.
chrome.commands.onCommand.addListener(async (command, tab) => {
  if (command !== 'fill-code' || !tab || tab.id === undefined) return;
  const host = tabHost(tab.url || '');
  try {
    if (host) {
      const { accounts } = await call('accounts');
      const { matching } = orderForHost(accounts, host);
      if (matching.length === 1) {
        const { code } = await call('code', { accountId: matching[0].id });
        const [run] = await chrome.scripting.executeScript({
          target: { tabId: tab.id },
          func: fillOneTimeCode,
          args: [code],
        });
        if (run && run.result && run.result.filled) return;
      }
    }
  } catch {
    // the popup says what is wrong
  }
  try {
    await chrome.action.openPopup();
  } catch {
    notify('Zendari Auth', 'Click the Zendari Auth button to choose an account.');
  }
});

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.create({ id: 'add-qr', title: 'Add to Zendari Auth', contexts: ['image'] });
});

chrome.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === 'add-qr') addFromPicture(info, tab);
});

// The QR code in a picture, read by the extension's reader page: opened for the reading, closed after.
let reading = Promise.resolve();
function readQr(url, part = null) {
  const done = reading.then(async () => {
    // One left open by a worker the browser stopped while it read is used as it is.
    if (!(await chrome.runtime.getContexts({ contextTypes: ['OFFSCREEN_DOCUMENT'] })).length) {
      await chrome.offscreen.createDocument({
        url: 'offscreen.html',
        reasons: ['BLOBS'],
        justification: 'Reads the QR code in a picture the user chose to add to Zendari Auth.',
      });
    }
    try {
      const answer = await chrome.runtime.sendMessage({ target: 'qr', url, part });
      return answer && typeof answer.text === 'string' ? answer.text : null;
    } finally {
      await chrome.offscreen.closeDocument();
    }
  });
  reading = done.catch(() => {}); // one reading at a time: there is one reader page
  return done;
}

// Reads the picture from its address; when that is refused (another site's picture), reads it off the
// visible tab.
async function readPicture(srcUrl, tab) {
  try {
    const text = await readQr(srcUrl);
    if (text) return text;
  } catch {
    // read it off the screen below
  }
  if (!tab || tab.id === undefined) return null;
  const [found] = await chrome.scripting.executeScript({
    target: { tabId: tab.id },
    func: (src) => {
      const picture = Array.from(document.images).find((i) => i.currentSrc === src || i.src === src);
      if (!picture) return null;
      picture.scrollIntoView({ block: 'center', inline: 'center' });
      const box = picture.getBoundingClientRect();
      return { x: box.x, y: box.y, width: box.width, height: box.height, ratio: window.devicePixelRatio };
    },
    args: [srcUrl],
  });
  const box = found && found.result;
  if (!box || box.width < 1 || box.height < 1) return null;
  const shot = await chrome.tabs.captureVisibleTab(tab.windowId, { format: 'png' });
  const r = box.ratio || 1;
  return readQr(shot, {
    x: Math.max(0, Math.floor(box.x * r)),
    y: Math.max(0, Math.floor(box.y * r)),
    width: Math.ceil(box.width * r),
    height: Math.ceil(box.height * r),
  });
}

async function addFromPicture(info, tab) {
  let text = null;
  try {
    text = await readPicture(info.srcUrl, tab);
  } catch {
    text = null;
  }
  if (!text) {
    notify('Not added', 'No QR code could be read in that picture.');
    return;
  }
  const domain = tabHost(info.pageUrl || (tab && tab.url) || '') || '';
  try {
    // The program asks the user to confirm: no time limit on the answer, and the worker kept running
    // while the user decides, so that the outcome is still told.
    const result = await call('add', { uri: text, domain }, { timeoutMs: null, keepAliveMs: 20000 });
    if (result.accepted) notify('Added', 'The account is now in Zendari Auth.');
    else if (result.reason === 'duplicate') notify('Already in Zendari Auth', 'This account is already in Zendari Auth.');
    else notify('Not added', 'The account was not added.');
    await chrome.storage.session.set({ lastAdd: result.accepted ? 'added' : result.reason });
  } catch (error) {
    notify('Not added', errorText(error));
    await chrome.storage.session.set({ lastAdd: 'error' });
  }
}
