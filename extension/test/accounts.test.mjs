import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  filterAccounts,
  groupCode,
  hostAndParents,
  matchesHost,
  orderForHost,
  readPairingCode,
  tabHost,
} from '../src/lib/accounts.js';
import { codeEnds, nextRefresh, secondsLeftAt } from '../src/lib/refresh.js';

test('the host of a tab, as the program stores websites', () => {
  const cases = [
    ['https://WWW.GitHub.com/login?x=1', 'github.com'],
    ['http://127.0.0.1:8080/otp', '127.0.0.1'],
    ['https://login.example.co.uk/', 'login.example.co.uk'],
    ['https://www.www.example.com/', 'www.example.com'], // one "www." only, as the program does
    ['chrome://settings', null],
    ['chrome-extension://abc/popup.html', null],
    ['file:///home/a.html', null],
    ['not a url', null],
  ];
  for (const [url, host] of cases) assert.equal(tabHost(url), host, url);
});

test('a site is matched by its host and the domains above it, never by a bare top-level domain', () => {
  assert.deepEqual(hostAndParents('a.b.example.com'), ['a.b.example.com', 'b.example.com', 'example.com']);
  assert.deepEqual(hostAndParents('127.0.0.1'), ['127.0.0.1']);
  assert.deepEqual(hostAndParents('localhost'), ['localhost']);
  const cases = [
    [['github.com'], 'github.com', true],
    [['github.com'], 'gist.github.com', true],
    [['GitHub.com'], 'github.com', true],
    [['www.github.com'], 'github.com', true],
    [['gist.github.com'], 'github.com', false], // a subdomain's account isn't the parent's
    [['hub.com'], 'github.com', false],
    [['com'], 'github.com', false],
    [['example.org', 'github.com'], 'api.github.com', true],
    [[], 'github.com', false],
  ];
  for (const [domains, host, expected] of cases) {
    assert.equal(matchesHost({ domains }, host), expected, `${domains} on ${host}`);
  }
});

test("the site's accounts come first, each group in the program's order", () => {
  const accounts = [
    { id: '1', domains: [] },
    { id: '2', domains: ['github.com'] },
    { id: '3', domains: ['example.org'] },
    { id: '4', domains: ['gist.github.com', 'github.com'] },
  ];
  const { matching, ordered } = orderForHost(accounts, 'gist.github.com');
  assert.deepEqual(matching.map((a) => a.id), ['2', '4']);
  assert.deepEqual(ordered.map((a) => a.id), ['2', '4', '1', '3']);
  assert.deepEqual(orderForHost(accounts, null).ordered.map((a) => a.id), ['1', '2', '3', '4']);
});

test('search finds the text in the service, the account name or a website, as the program does', () => {
  const accounts = [
    { id: '1', issuer: 'GitHub', label: 'alice', domains: ['github.com'] },
    { id: '2', issuer: '', label: 'bob@mail.example', domains: [] },
    { id: '3', issuer: 'Bank', label: 'carol', domains: ['secure.bank.example'] },
  ];
  const ids = (q) => filterAccounts(accounts, q).map((a) => a.id);
  assert.deepEqual(ids(''), ['1', '2', '3']);
  assert.deepEqual(ids('  GIT '), ['1']);
  assert.deepEqual(ids('example'), ['2', '3']);
  assert.deepEqual(ids('ALICE'), ['1']);
  assert.deepEqual(ids('nothing'), []);
});

test('codes are grouped as the program groups them', () => {
  assert.equal(groupCode('012345'), '012 345');
  assert.equal(groupCode('01234567'), '0123 4567');
  assert.equal(groupCode('1234567'), '1234567');
});

test('the pairing code the user types is sent as six digits of text, leading zeros kept', () => {
  const cases = [
    ['012 345', '012345'],
    [' 012345 ', '012345'],
    ['012-345', '012345'],
    ['000000', '000000'],
    ['12345', null],
    ['1234567', null],
    ['12a456', null],
    ['', null],
  ];
  for (const [typed, sent] of cases) assert.equal(readPairingCode(typed), sent, typed);
});

test('codes are asked for again once, when the first shown code runs out', () => {
  const ends = codeEnds(
    { a: { code: '1', secondsLeft: 12 }, b: { code: '2', secondsLeft: 3 }, c: { code: '3', secondsLeft: 45 } },
    1_000_000,
  );
  assert.equal(nextRefresh(ends), 1_003_000);
  assert.equal(nextRefresh({}), null);
  assert.equal(secondsLeftAt(1_003_000, 1_000_001), 3);
  assert.equal(secondsLeftAt(1_003_000, 1_003_500), 0);
});
