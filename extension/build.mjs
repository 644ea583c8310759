// Builds the extension: bundles the service worker and the popup (with the QR reader) into
// dist/zendari-auth-extension/, ready to load unpacked, and packs the same files into
// dist/zendari-auth-extension.zip, ready to upload to a store. The zip is the same bytes for the same
// sources: entries in name order, fixed times.
import { build } from 'esbuild';
import { cpSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateRawSync } from 'node:zlib';

const root = dirname(fileURLToPath(import.meta.url));
const dist = join(root, 'dist');
const out = join(dist, 'zendari-auth-extension');

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

await build({
  entryPoints: {
    background: join(root, 'src/background.js'),
    popup: join(root, 'src/popup.js'),
    offscreen: join(root, 'src/offscreen.js'),
  },
  outdir: out,
  bundle: true,
  format: 'esm',
  target: 'chrome140',
  legalComments: 'eof',
  logLevel: 'warning',
});
cpSync(join(root, 'manifest.json'), join(out, 'manifest.json'));
cpSync(join(root, 'src/popup.html'), join(out, 'popup.html'));
cpSync(join(root, 'src/popup.css'), join(out, 'popup.css'));
cpSync(join(root, 'src/offscreen.html'), join(out, 'offscreen.html'));
cpSync(join(root, 'icons'), join(out, 'icons'), { recursive: true });
writeFileSync(
  join(out, 'THIRD_PARTY_LICENSES.txt'),
  `The QR reader bundled into offscreen.js is jsQR (Apache License 2.0):\n\n${readFileSync(
    join(root, 'node_modules/jsqr/LICENSE'),
    'utf8',
  )}`,
);

function files(dir) {
  return readdirSync(dir)
    .sort()
    .flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? files(path) : [path];
    });
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A zip archive (deflate, no extras) of the given files under their paths relative to `base`.
function zip(paths, base) {
  const DOS_TIME = 0; // 00:00:00
  const DOS_DATE = (2020 - 1980) << 9 | 1 << 5 | 1; // 2020-01-01
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const path of paths) {
    const name = Buffer.from(relative(base, path).split('\\').join('/'));
    const data = readFileSync(path);
    const packed = deflateRawSync(data, { level: 9 });
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names are UTF-8
    local.writeUInt16LE(8, 8);
    local.writeUInt16LE(DOS_TIME, 10);
    local.writeUInt16LE(DOS_DATE, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(0, 28);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt16LE(DOS_TIME, 12);
    central.writeUInt16LE(DOS_DATE, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(paths.length, 8);
  end.writeUInt16LE(paths.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const zipPath = join(dist, 'zendari-auth-extension.zip');
writeFileSync(zipPath, zip(files(out), out));
console.log(`built ${relative(process.cwd(), out)} and ${relative(process.cwd(), zipPath)}`);
