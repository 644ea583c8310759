// Looking at the virtual display as a user does: windows by name, pictures of them, the words in those
// pictures (read by OCR), and the mouse and keys of xdotool.
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const scratch = mkdtempSync(join(tmpdir(), 'zendari-screen-'));
let shots = 0;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

export async function waitForWindow(name, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const ids = run('xdotool', ['search', '--name', `^${name}$`]).trim().split('\n').filter(Boolean);
      if (ids.length) return ids[0];
    } catch {
      // none yet
    }
    if (Date.now() > end) throw new Error(`no window "${name}" appeared`);
    await sleep(100);
  }
}

export function xdotool(...args) {
  return run('xdotool', args.map(String));
}

// A picture of one window (or of a part of it), enlarged three times (OCR reads small type better so).
export function grab(window, scale = 3, part = null) {
  const raw = join(scratch, `shot-${++shots}.png`);
  run('import', ['-window', window, ...(part ? ['-crop', `${part.width}x${part.height}+${part.x}+${part.y}`] : []), raw]);
  const big = join(scratch, `shot-${shots}-x${scale}.png`);
  run('convert', [raw, '-resize', `${scale * 100}%`, '-colorspace', 'Gray', big]);
  return { raw, big, scale, offset: part ? { x: part.x, y: part.y } : { x: 0, y: 0 } };
}

// The words tesseract finds in a picture, with their boxes in the picture's own pixels.
export function words(picture, extra = []) {
  const tsv = run('tesseract', [picture, '-', '--psm', '11', ...extra, 'tsv']);
  const out = [];
  for (const line of tsv.split('\n').slice(1)) {
    const f = line.split('\t');
    if (f.length < 12 || !f[11].trim()) continue;
    out.push({
      text: f[11].trim(),
      left: Number(f[6]),
      top: Number(f[7]),
      width: Number(f[8]),
      height: Number(f[9]),
      conf: Number(f[10]),
    });
  }
  return out;
}

export function text(picture, psm = 6) {
  return run('tesseract', [picture, '-', '--psm', String(psm)]);
}

// Clicks the middle of the first word equal to `word` in the window (or in a part of it), found by
// reading the screen.
export async function clickWord(window, word, { timeoutMs = 15000, part = null } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const shot = grab(window, 3, part);
    const found = words(shot.big).filter((w) => w.text === word);
    if (found.length) {
      const w = found[0];
      const x = shot.offset.x + Math.round((w.left + w.width / 2) / shot.scale);
      const y = shot.offset.y + Math.round((w.top + w.height / 2) / shot.scale);
      if (window === 'root') xdotool('mousemove', x, y, 'click', 1);
      else xdotool('mousemove', '--window', window, x, y, 'click', 1);
      return { x, y };
    }
    if (Date.now() > end) throw new Error(`no "${word}" on screen`);
    await sleep(300);
  }
}
