import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkPopupRequest, isPopupSender } from '../src/lib/messages.js';

const ID = 'abcdefghijklmnopabcdefghijklmnop';
const POPUP = `chrome-extension://${ID}/popup.html`;

test('only the popup of this extension is answered: not a page, a content script or another extension', () => {
  const cases = [
    [{ id: ID, url: POPUP }, true],
    [{ id: ID, url: `${POPUP}#x` }, true],
    [{ id: ID, url: POPUP, tab: { id: 4 } }, true], // the popup opened in a tab of its own
    [{ id: ID, url: 'https://evil.example/', tab: { id: 4 } }, false], // a content script
    [{ id: 'ponmlkjihgfedcbaponmlkjihgfedcba', url: POPUP }, false],
    [{ id: ID, url: `chrome-extension://${ID}/other.html` }, false],
    [{ id: ID }, false],
    [undefined, false],
  ];
  for (const [sender, expected] of cases) assert.equal(isPopupSender(sender, ID, POPUP), expected, JSON.stringify(sender));
});

test('requests of the wrong shape are dropped', () => {
  const good = [
    [{ id: 1, kind: 'load', retry: true }, { id: 1, kind: 'load', retry: true }],
    [{ id: 2, kind: 'pair' }, { id: 2, kind: 'pair', code: null }],
    [{ id: 3, kind: 'pair', code: '012345' }, { id: 3, kind: 'pair', code: '012345' }],
    [{ id: 4, kind: 'codes', accountIds: ['a', 'b'] }, { id: 4, kind: 'codes', accountIds: ['a', 'b'] }],
    [
      { id: 5, kind: 'setDomain', accountId: 'a', domain: 'example.com', token: 'x' },
      { id: 5, kind: 'setDomain', accountId: 'a', domain: 'example.com' },
    ],
    [{ id: 6, kind: 'open', screen: 'settings' }, { id: 6, kind: 'open', screen: 'settings' }],
  ];
  for (const [message, expected] of good) assert.deepEqual(checkPopupRequest(message), expected);
  const bad = [
    null,
    [],
    { kind: 'load' }, // no id
    { id: 1, kind: 'token' },
    { id: 1, kind: 'pair', code: 12345 }, // a number would lose a leading zero
    { id: 1, kind: 'pair', code: 123456 }, // six digits, but not as text
    { id: 1, kind: 'pair', code: ['123456'] },
    { id: 1, kind: 'pair', code: '12345' },
    { id: 1, kind: 'codes', accountIds: 'a' },
    { id: 1, kind: 'codes', accountIds: [1] },
    { id: 1, kind: 'code' },
    { id: 1, kind: 'setDomain', accountId: 'a' },
    { id: 1, kind: 'open', screen: 'home' },
  ];
  for (const message of bad) assert.equal(checkPopupRequest(message), null, JSON.stringify(message));
});
