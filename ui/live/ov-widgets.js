'use strict';
// Live module: small controls shared by the overlay settings dialogs (number fields clamped to
// their range, colour pickers, sections, ranked lists).
(function (M) {
  const K = M.kit;
  const h = K.h;
  const O = M.ov = M.ov || {};

  // A whole-number field: on change the value is clamped (or takes the fallback), stored through
  // onSet and shown as stored.
  O.intField = function (label, value, lo, hi, fallback, onSet, hint) {
    const inp = K.input({ type: 'number', value, min: lo, max: hi });
    inp.classList.add('tvxl-num');
    inp.addEventListener('change', () => {
      const v = M.clampInt(inp.value, lo, hi, fallback);
      inp.value = String(v);
      onSet(v);
    });
    return K.field(label, inp, hint);
  };
  // A colour picker: `onInput` while dragging (optional), `onPick` when chosen.
  O.color = function (value, onPick, onInput) {
    const el = h('input.tvxl-color', { type: 'color', value: /^#[0-9a-f]{6}$/i.test(value || '') ? value : '#ffffff' });
    if (onInput) el.addEventListener('input', () => onInput(el.value));
    el.addEventListener('change', () => onPick(el.value));
    return el;
  };
  O.section = (title, ...kids) => h('div.tvxl-ov-sec', title ? h('h4.tvxl-ov-sec-t', title) : null, kids);
  O.switchRow = (label, on, onChange, hint) => h('div.tvxl-ov-sw', h('div.tvxl-grow', h('span', label), hint ? h('small.tvxl-hint', hint) : null), K.sw(on, onChange));
  // Avatar only from an http(s) address; a picture that fails to load shows the users icon.
  O.avatar = (url) => K.pic('img.tvxl-ov-av', url, () => h('span.tvxl-ov-av', K.icon('users')), { loading: 'lazy' });
  // Whether the user is typing in a field of el (a redraw now would take the field away).
  O.typingIn = (el) => {
    const a = document.activeElement;
    return !!(a && el.contains(a) && a.tagName === 'INPUT' && (a.type === 'text' || a.type === 'number'));
  };
  // Confirms, runs the command, and reports whether it went through.
  O.confirmRun = async function (text, title, okLabel, cmd, args, okMessage) {
    if (!(await K.confirm(text, okLabel, true, title))) return null;
    return M.run(cmd, args, okMessage);
  };
})(window.TVXLive._);
