// Fills a one-time code into the page. This function is sent into the tab the user acted on and runs there
// on its own, so it refers to nothing outside itself. It looks only at the top document (frames are left
// alone) and returns { filled: true, how } or { filled: false }.
//
// The field, in this order: the focused field; else the field marked autocomplete="one-time-code"; else
// the single visible short numeric field. A focused or marked box that takes one character, beside as many
// such boxes as the code has digits, gets the code one digit a box.
export function fillOneTimeCode(code) {
  const textTypes = new Set(['', 'text', 'tel', 'number', 'password', 'search']);
  const view = document.defaultView;
  // Without a layout (no boxes at all) sizes can't be read; the styles still tell what is hidden.
  const hasLayout = document.documentElement.getClientRects().length > 0;

  function isVisible(el) {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      if (e.hidden) return false;
      const style = view.getComputedStyle(e);
      if (style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse') {
        return false;
      }
      if (e === el && style.opacity !== '' && Number(style.opacity) === 0) return false;
    }
    if (hasLayout) {
      const box = el.getBoundingClientRect();
      if (box.width < 2 || box.height < 2) return false;
    }
    return true;
  }

  function isCodeInput(el) {
    return (
      el instanceof view.HTMLInputElement &&
      textTypes.has((el.getAttribute('type') || '').toLowerCase()) &&
      !el.disabled &&
      !el.readOnly &&
      isVisible(el)
    );
  }

  function inputs() {
    return Array.from(document.querySelectorAll('input')).filter(isCodeInput);
  }

  function isBox(el) {
    return el.maxLength === 1;
  }

  // The boxes of a split code field that holds `el`: the one-character boxes of its form (or of the page),
  // starting at the first, when there are exactly as many as the code has digits.
  function boxesWith(el) {
    const scope = el.form || document;
    const boxes = Array.from(scope.querySelectorAll('input')).filter((i) => isCodeInput(i) && isBox(i));
    return boxes.length === code.length && boxes.includes(el) ? boxes : null;
  }

  function setValue(el, value) {
    el.focus();
    const setter = Object.getOwnPropertyDescriptor(view.HTMLInputElement.prototype, 'value').set;
    setter.call(el, value);
    el.dispatchEvent(new view.InputEvent('input', { bubbles: true, inputType: 'insertText', data: value }));
    el.dispatchEvent(new view.Event('change', { bubbles: true }));
  }

  function fillInto(el, how) {
    if (isBox(el)) {
      const boxes = boxesWith(el);
      if (!boxes) return null;
      boxes.forEach((box, i) => setValue(box, code[i]));
      boxes[boxes.length - 1].blur();
      return { filled: true, how: 'split' };
    }
    if (el.maxLength > 0 && el.maxLength < code.length) return null;
    setValue(el, code);
    return { filled: true, how };
  }

  const focused = document.activeElement;
  if (focused && isCodeInput(focused)) {
    const done = fillInto(focused, 'focused');
    if (done) return done;
  }

  const visible = inputs();
  const marked = visible.find((el) => (el.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/)
    .includes('one-time-code'));
  if (marked) {
    const done = fillInto(marked, 'oneTimeCode');
    if (done) return done;
  }

  const boxes = visible.filter(isBox);
  if (boxes.length === code.length) {
    const done = fillInto(boxes[0], 'split');
    if (done) return done;
  }

  // A short numeric field: one for digits, or one whose size or name says it holds a code.
  const hint = /(otp|one.?time|code|token|2fa|mfa|totp|verif|pin)/i;
  const numeric = visible.filter((el) => {
    const type = (el.getAttribute('type') || '').toLowerCase();
    const mode = (el.getAttribute('inputmode') || '').toLowerCase();
    const pattern = el.getAttribute('pattern') || '';
    const named = [el.name, el.id, el.getAttribute('placeholder'), el.getAttribute('aria-label')].some(
      (t) => t && hint.test(t),
    );
    if (type === 'password' || isBox(el)) return false;
    const short = el.maxLength >= code.length && el.maxLength <= 10;
    return (
      type === 'number' || type === 'tel' || mode === 'numeric' || /\\d|\[0-9\]/.test(pattern) || short || named
    );
  });
  if (numeric.length === 1) {
    const done = fillInto(numeric[0], 'numeric');
    if (done) return done;
  }
  return { filled: false };
}
