// The browser's DevTools protocol over its own WebSocket, for the one page the driver doesn't reach: the
// extension's popup, which the browser opens outside any tab.
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { WebSocket } from 'ws';

export class DevTools {
  static async connect(userDataDir) {
    const file = join(userDataDir, 'DevToolsActivePort');
    for (let i = 0; i < 100 && !existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
    const [port, path] = readFileSync(file, 'utf8').trim().split('\n');
    const socket = new WebSocket(`ws://127.0.0.1:${port}${path}`, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    return new DevTools(socket);
  }

  constructor(socket) {
    this._socket = socket;
    this._nextId = 1;
    this._waiting = new Map();
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      const entry = this._waiting.get(message.id);
      if (!entry) return;
      this._waiting.delete(message.id);
      if (message.error) entry.reject(new Error(`${entry.method}: ${message.error.message}`));
      else entry.resolve(message.result);
    });
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this._nextId++;
    return new Promise((resolve, reject) => {
      this._waiting.set(id, { resolve, reject, method });
      this._socket.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
    });
  }

  async targets() {
    return (await this.send('Target.getTargets')).targetInfos;
  }

  // Waits for a page whose address starts with `prefix` and attaches to it.
  async attachPage(prefix, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const target = (await this.targets()).find((t) => t.type === 'page' && t.url.startsWith(prefix));
      if (target) {
        const { sessionId } = await this.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
        return new PageSession(this, sessionId, target.targetId);
      }
      if (Date.now() > end) throw new Error(`no page ${prefix} opened`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  close() {
    this._socket.close();
  }
}

export class PageSession {
  constructor(devtools, sessionId, targetId) {
    this.devtools = devtools;
    this.sessionId = sessionId;
    this.targetId = targetId;
  }

  send(method, params = {}) {
    return this.devtools.send(method, params, this.sessionId);
  }

  // The value of an expression in the page (awaited when it is a promise).
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    return result.value;
  }

  // Waits until the expression is true (or a non-empty value) and returns its value.
  // A page still loading may not have the elements yet: errors count as not yet.
  async waitFor(expression, timeoutMs = 10000, what = expression) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      let value = null;
      let failure = '';
      try {
        value = await this.evaluate(expression);
      } catch (error) {
        failure = ` (${error.message})`;
      }
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}${failure}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // Types text as keys, into whatever has the focus.
  async type(text) {
    for (const ch of text) {
      await this.send('Input.dispatchKeyEvent', { type: 'keyDown', text: ch, key: ch, unmodifiedText: ch });
      await this.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch });
    }
  }

  async press(key, code = key, keyCode = 0) {
    const text = key === 'Enter' ? '\r' : undefined;
    await this.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, ...(text ? { text } : {}) });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
  }

  // Clicks the middle of the first element matching the selector, as a mouse does.
  async click(selector) {
    const box = await this.waitFor(
      `(() => { const e = document.querySelector(${JSON.stringify(selector)}); if (!e || e.offsetParent === null) return null;
         const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`,
      10000,
      selector,
    );
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
  }

  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(data, 'base64');
  }
}
