// Reads the QR code in a picture, inside the extension: the picture's pixels never leave the browser.
import jsQR from 'jsqr';

// Pictures are scaled down to this many pixels on their longer side before reading: a QR code that
// fills a web page's image is still far larger than the reader needs, and reading time grows with area.
export const MAX_SIDE = 1600;

// The text of the QR code in RGBA pixels ({ data, width, height }), or null when none is found. Light on
// dark codes are read too.
export function decodeQr(pixels) {
  const found = jsQR(pixels.data, pixels.width, pixels.height, { inversionAttempts: 'attemptBoth' });
  return found ? found.data : null;
}

// The size to draw a picture at before reading it.
export function readingSize(width, height) {
  const scale = Math.min(1, MAX_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

// The text of the QR code in one part of a bitmap (for a picture cut out of a screenshot of the tab).
export function decodeQrBitmap(bitmap, part) {
  const size = readingSize(part.width, part.height);
  const canvas = new OffscreenCanvas(size.width, size.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  // A white ground, so that a transparent picture reads as dark on light.
  context.fillStyle = '#fff';
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(bitmap, part.x, part.y, part.width, part.height, 0, 0, size.width, size.height);
  return decodeQr(context.getImageData(0, 0, size.width, size.height));
}
