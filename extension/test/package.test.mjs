// The built extension: what it may do in the browser, and that it carries no code from elsewhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { inflateRawSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const built = join(root, 'dist/zendari-auth-extension');

// The entries of a zip archive, read through its central directory: name and unpacked bytes.
function unzip(buffer) {
  const end = buffer.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = buffer.readUInt16LE(end + 10);
  let at = buffer.readUInt32LE(end + 16);
  const entries = new Map();
  for (let i = 0; i < count; i++) {
    assert.equal(buffer.readUInt32LE(at), 0x02014b50);
    const method = buffer.readUInt16LE(at + 10);
    const packedSize = buffer.readUInt32LE(at + 20);
    const nameLength = buffer.readUInt16LE(at + 28);
    const extraLength = buffer.readUInt16LE(at + 30);
    const commentLength = buffer.readUInt16LE(at + 32);
    const local = buffer.readUInt32LE(at + 42);
    const name = buffer.toString('utf8', at + 46, at + 46 + nameLength);
    const start = local + 30 + buffer.readUInt16LE(local + 26) + buffer.readUInt16LE(local + 28);
    const packed = buffer.subarray(start, start + packedSize);
    entries.set(name, method === 8 ? inflateRawSync(packed) : packed);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

test('the manifest asks for no more than the features need', () => {
  const manifest = JSON.parse(readFileSync(join(root, 'manifest.json'), 'utf8'));
  assert.equal(manifest.manifest_version, 3);
  assert.deepEqual(manifest.permissions.sort(), [
    'activeTab',
    'clipboardWrite',
    'contextMenus',
    'notifications',
    'offscreen',
    'scripting',
    'storage',
  ]);
  // No site is reachable without the user acting on its tab; no script runs in every page; the
  // browser's default policy on scripts stays.
  for (const key of ['host_permissions', 'optional_host_permissions', 'content_scripts',
    'content_security_policy', 'web_accessible_resources', 'externally_connectable']) {
    assert.equal(manifest[key], undefined, key);
  }
  // Chromium on Linux doesn't bind Alt+Shift combinations to extensions (they switch keyboard layouts).
  assert.deepEqual(manifest.commands['fill-code'].suggested_key, { default: 'Alt+Shift+Z', linux: 'Alt+Z' });
});

test('the build packs every file of the extension, and the bundles load nothing from elsewhere', () => {
  execFileSync(process.execPath, [join(root, 'build.mjs')], { stdio: 'ignore' });
  const entries = unzip(readFileSync(join(root, 'dist/zendari-auth-extension.zip')));
  const expected = [
    'THIRD_PARTY_LICENSES.txt',
    'background.js',
    'icons/icon-128.png',
    'icons/icon-16.png',
    'icons/icon-32.png',
    'icons/icon-48.png',
    'manifest.json',
    'offscreen.html',
    'offscreen.js',
    'popup.css',
    'popup.html',
    'popup.js',
  ];
  assert.deepEqual([...entries.keys()].sort(), expected);
  for (const [name, bytes] of entries) assert.ok(bytes.equals(readFileSync(join(built, name))), name);
  for (const name of readdirSync(built).filter((n) => n.endsWith('.js'))) {
    const code = readFileSync(join(built, name), 'utf8');
    assert.doesNotMatch(code, /\beval\(|new Function\(|importScripts\(|\bimport\(/, name);
    // Every socket goes to this computer's loopback address.
    for (const match of code.matchAll(/wss?:\/\/[^`'"]*/g)) assert.match(match[0], /^ws:\/\/127\.0\.0\.1:/, name);
  }
  const html = readFileSync(join(built, 'popup.html'), 'utf8');
  for (const match of html.matchAll(/(?:src|href)="([^"]+)"/g)) assert.doesNotMatch(match[1], /^[a-z]+:/i, match[1]);
});
