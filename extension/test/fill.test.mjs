import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { fillOneTimeCode } from '../src/lib/fill.js';

// A login page: its HTML, then what the test does before filling (focus a field, build a frame). Each
// field logs the events a framework listens to, with the value it saw at that moment.
function page(html, prepare = () => {}) {
  const dom = new JSDOM(`<!doctype html><html><body>${html}</body></html>`, { runScripts: 'outside-only' });
  const { document } = dom.window;
  const events = [];
  document.addEventListener('input', (e) => events.push(['input', e.target.id, e.target.value]), true);
  document.addEventListener('change', (e) => events.push(['change', e.target.id, e.target.value]), true);
  prepare(document);
  return { dom, document, events };
}

// Runs the finder as the browser does: the function's own text, evaluated in the page, and its result
// copied out.
function fill(p, code = '012345') {
  return JSON.parse(p.dom.window.eval(`JSON.stringify((${fillOneTimeCode.toString()})(${JSON.stringify(code)}))`));
}

const values = (p) => Object.fromEntries(Array.from(p.document.querySelectorAll('input')).map((i) => [i.id, i.value]));

test('the field: focused, else marked one-time-code, else the one short numeric field', () => {
  const cases = [
    {
      name: 'the focused field wins over a marked one',
      html: '<input id="user" value="alice"><input id="otp" autocomplete="one-time-code"><input id="code2">',
      focus: 'code2',
      how: 'focused',
      filled: 'code2',
    },
    {
      name: 'the field marked one-time-code',
      html: '<input id="user"><input id="otp" type="text" autocomplete="One-Time-Code">',
      how: 'oneTimeCode',
      filled: 'otp',
    },
    {
      name: 'a focused field too short for the code is passed over',
      html: '<input id="pin" maxlength="4"><input id="otp" autocomplete="one-time-code">',
      focus: 'pin',
      how: 'oneTimeCode',
      filled: 'otp',
    },
    {
      name: 'the one numeric field, by input mode',
      html: '<input id="user" type="email"><input id="pass" type="password"><input id="c" inputmode="numeric">',
      how: 'numeric',
      filled: 'c',
    },
    {
      name: 'the one numeric field, by its name',
      html: '<input id="search" type="search"><input id="verification_code" name="verification_code">',
      how: 'numeric',
      filled: 'verification_code',
    },
    {
      name: 'hidden, disabled and read-only fields are skipped',
      html: `<input id="h1" type="hidden" autocomplete="one-time-code">
             <input id="h2" autocomplete="one-time-code" style="display: none">
             <div hidden><input id="h3" autocomplete="one-time-code"></div>
             <div style="visibility: hidden"><input id="h4" inputmode="numeric"></div>
             <input id="h5" autocomplete="one-time-code" disabled>
             <input id="h6" autocomplete="one-time-code" readonly>
             <input id="shown" type="tel">`,
      how: 'numeric',
      filled: 'shown',
    },
  ];
  for (const c of cases) {
    const p = page(c.html, (d) => c.focus && d.getElementById(c.focus).focus());
    const before = values(p);
    assert.deepEqual(fill(p), { filled: true, how: c.how }, c.name);
    assert.deepEqual(values(p), { ...before, [c.filled]: '012345' }, c.name);
    assert.deepEqual(
      p.events,
      [
        ['input', c.filled, '012345'],
        ['change', c.filled, '012345'],
      ],
      c.name,
    );
  }
});

test('six one-digit boxes get one digit each, whichever box has the focus', () => {
  const boxes = [1, 2, 3, 4, 5, 6].map((i) => `<input id="b${i}" maxlength="1" inputmode="numeric">`).join('');
  for (const focus of [null, 'b1', 'b4']) {
    const p = page(`<form><input id="user">${boxes}</form>`, (d) => focus && d.getElementById(focus).focus());
    assert.deepEqual(fill(p, '907153'), { filled: true, how: 'split' }, String(focus));
    assert.deepEqual(values(p), { user: '', b1: '9', b2: '0', b3: '7', b4: '1', b5: '5', b6: '3' });
    assert.deepEqual(
      p.events.filter((e) => e[0] === 'input').map((e) => e[2]),
      ['9', '0', '7', '1', '5', '3'],
    );
  }
  // Four boxes can't hold six digits: nothing is filled.
  const four = [1, 2, 3, 4].map((i) => `<input id="b${i}" maxlength="1">`).join('');
  const p = page(four, (d) => d.getElementById('b1').focus());
  assert.deepEqual(fill(p), { filled: false });
  assert.deepEqual(p.events, []);
});

test('nothing is filled when the field is not clear, nor inside frames', () => {
  const cases = [
    ['two numeric fields', '<input id="a" inputmode="numeric"><input id="b" type="tel">'],
    ['only a user name and a password', '<input id="user"><input id="pass" type="password">'],
    ['no fields', '<p>Hello</p>'],
  ];
  for (const [name, html] of cases) {
    const p = page(html);
    assert.deepEqual(fill(p), { filled: false }, name);
    assert.deepEqual(p.events, [], name);
  }
  // The code field lives in a frame (another site's, perhaps): the page's own document has none.
  const framed = page('<iframe id="f"></iframe>', (d) => {
    const inner = d.getElementById('f').contentDocument;
    inner.body.innerHTML = '<input id="otp" autocomplete="one-time-code">';
    inner.getElementById('otp').focus();
  });
  assert.deepEqual(fill(framed), { filled: false });
  const inner = framed.document.getElementById('f').contentDocument.getElementById('otp');
  assert.equal(inner.value, '');
});
