// The QR reader, in a page of its own that the service worker opens only while it reads a picture: kept
// out of the worker, the reader's code doesn't slow the worker's every start (and so the popup's opening).
import { decodeQrBitmap } from './lib/qr.js';

const WORKER_URL = chrome.runtime.getURL('background.js');

// The text of the QR code in the picture at `url` (the picture's own address, or a screenshot's data
// address), in the part given or the whole picture; null when there is none or the picture can't be read.
async function read(url, part) {
  const response = await fetch(url, { credentials: 'omit' });
  if (!response.ok) return null;
  const bitmap = await createImageBitmap(await response.blob());
  try {
    const { x, y, width, height } = part || { x: 0, y: 0, width: bitmap.width, height: bitmap.height };
    const within = { x, y, width: Math.min(width, bitmap.width - x), height: Math.min(height, bitmap.height - y) };
    if (within.width < 1 || within.height < 1) return null;
    return decodeQrBitmap(bitmap, within);
  } finally {
    bitmap.close();
  }
}

const isPart = (p) =>
  p === null || (p && typeof p === 'object' && ['x', 'y', 'width', 'height'].every((k) => Number.isFinite(p[k])));

// Answers the extension's service worker alone.
chrome.runtime.onMessage.addListener((message, sender, respond) => {
  if (sender.id !== chrome.runtime.id || sender.url !== WORKER_URL) return false;
  if (!message || message.target !== 'qr' || typeof message.url !== 'string' || !isPart(message.part)) return false;
  read(message.url, message.part).then(
    (text) => respond({ text }),
    () => respond({ text: null }),
  );
  return true;
});
