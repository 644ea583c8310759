import { test } from 'node:test';
import assert from 'node:assert/strict';
import QRCode from 'qrcode';
import { decodeQr, readingSize } from '../src/lib/qr.js';

// The QR code of a text as RGBA pixels: `scale` pixels a module, a quiet zone of four modules.
function pixels(text, { scale = 4, inverted = false } = {}) {
  const { modules } = QRCode.create(text, { errorCorrectionLevel: 'M' });
  const side = (modules.size + 8) * scale;
  const data = new Uint8ClampedArray(side * side * 4);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const mx = Math.floor(x / scale) - 4;
      const my = Math.floor(y / scale) - 4;
      const dark = mx >= 0 && my >= 0 && mx < modules.size && my < modules.size && modules.get(my, mx) === 1;
      const v = dark !== inverted ? 0 : 255;
      data.set([v, v, v, 255], (y * side + x) * 4);
    }
  }
  return { data, width: side, height: side };
}

const LINK = 'otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example';

test('reads the setup link in a QR code, dark on light and light on dark', () => {
  assert.equal(decodeQr(pixels(LINK)), LINK);
  assert.equal(decodeQr(pixels(LINK, { inverted: true })), LINK);
});

test('a picture without a code reads as nothing', () => {
  const blank = { data: new Uint8ClampedArray(200 * 200 * 4).fill(255), width: 200, height: 200 };
  assert.equal(decodeQr(blank), null);
});

test('large pictures are read at 1600 pixels on the longer side, small ones as they are', () => {
  assert.deepEqual(readingSize(4000, 3000), { width: 1600, height: 1200 });
  assert.deepEqual(readingSize(300, 200), { width: 300, height: 200 });
});
