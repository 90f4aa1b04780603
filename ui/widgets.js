'use strict';
// UI widgets shared by every page: toasts, modals, popover menus, dropdowns, switches, fields,
// avatars and the one-line label fitting. Plain global functions like core.js's, loaded right
// after it.

/* ───────────────────────── toasts ───────────────────────── */

var TOAST_KINDS = {
  info: { icon: 'info', sfx: 'info', ms: 3600 },
  ok: { icon: 'check-circle', sfx: 'ok', ms: 3600 },
  err: { icon: 'alert', sfx: 'err', ms: 6000 },
};

function toast(message, kind, quiet) {
  const k = TOAST_KINDS[kind] ? kind : 'info';
  const spec = TOAST_KINDS[k];
  if (!quiet && window.SFX) SFX.play(spec.sfx);
  const stack = document.getElementById('toasts');
  if (!stack) return null;
  const older = $$('.toast:not(.out)', stack);
  const before = older.map((t) => t.getBoundingClientRect().top);
  const el = h('div.toast', { class: k, attrs: { role: k === 'err' ? 'alert' : 'status' } },
    // A program's own text (the host's errors come in Thai) is read back into English here.
    icon(spec.icon), h('div.toast-text', message == null ? '' : tr(String(message))));
  stack.appendChild(el);
  if (!reduced()) {
    older.forEach((t, i) => {
      const dy = before[i] - t.getBoundingClientRect().top;
      if (dy && t.animate) {
        t.animate([{ transform: 'translateY(' + dy + 'px)' }, { transform: 'none' }],
          { duration: 280, easing: 'cubic-bezier(.2,.8,.2,1)' });
      }
    });
  }
  setTimeout(() => {
    el.style.marginTop = -(el.offsetHeight + 10) + 'px';
    el.classList.add('out');
    setTimeout(() => el.remove(), 320);
  }, spec.ms);
  return el;
}

/* ───────────────────────── modals ───────────────────────── */

var modals = [];

function modal(opts) {
  const o = Object.assign({ dismissable: true, actions: [] }, opts || {});
  const box = h('div.modal', { class: o.size || null, attrs: { role: 'dialog', 'aria-modal': 'true' } });
  const wrap = h('div.modal-wrap', box);
  const ctl = { el: box, wrap, closed: false, dismissable: !!o.dismissable, close: null };
  ctl.close = (silent) => {
    if (ctl.closed) return;
    ctl.closed = true;
    const i = modals.indexOf(ctl);
    if (i >= 0) modals.splice(i, 1);
    if (!silent && window.SFX) SFX.play('close');
    wrap.classList.add('leaving');
    setTimeout(() => wrap.remove(), reduced() ? 0 : 230);
    if (typeof o.onClose === 'function') {
      try { o.onClose(ctl); } catch (e) { console.error(e); }
    }
  };
  if (o.dismissable) {
    box.appendChild(h('button.modal-x', {
      type: 'button', data: { sfx: 'none' }, attrs: { 'aria-label': 'close' },
      on: { click: () => ctl.close() },
    }, icon('x')));
    wrap.addEventListener('pointerdown', (e) => { if (e.target === wrap) ctl.close(); });
  }
  if (o.title) box.appendChild(h('h3', String(o.title)));
  if (o.lead) box.appendChild(h('p.lead', String(o.lead)));
  if (o.body) box.appendChild(o.body);
  const acts = (o.actions || []).filter(Boolean);
  if (acts.length) {
    box.appendChild(h('div.modal-actions', acts.map((a) => {
      const b = h('button.btn', {
        type: 'button', class: a.kind || 'btn-ghost',
        on: {
          click: () => {
            if (typeof a.onClick === 'function') a.onClick(ctl, b);
            else ctl.close();
          },
        },
      }, a.icon ? icon(a.icon) : null, h('span', String(a.label == null ? '' : a.label)));
      return b;
    })));
  }
  const layer = document.getElementById('layer') || document.body;
  layer.appendChild(wrap);
  modals.push(ctl);
  if (window.SFX) SFX.play('open');
  setTimeout(() => {
    if (ctl.closed) return;
    const target = $$('input', box).find((i) => i.type !== 'file') || $('.btn-primary', box);
    if (target) try { target.focus({ preventScroll: true }); } catch (_) { /* gone */ }
  }, 60);
  return ctl;
}

function confirmDialog(title, text, okLabel, danger) {
  return new Promise((resolve) => {
    let answered = false;
    modal({
      title, lead: text,
      actions: [
        { label: tr('ยกเลิก'), kind: 'btn-ghost' },
        {
          label: okLabel || tr('ตกลง'),
          kind: danger ? 'btn-danger' : 'btn-primary',
          onClick: (ctl) => { answered = true; resolve(true); ctl.close(true); },
        },
      ],
      onClose: () => { if (!answered) resolve(false); },
    });
  });
}

/* ───────────────────────── popover menus ───────────────────────── */

var openMenu = null; // { el, anchor, cleanup }

function closeMenu() {
  if (!openMenu) return false;
  const m = openMenu;
  openMenu = null;
  m.cleanup();
  m.anchor.classList.remove('open');
  const dd = m.anchor.closest && m.anchor.closest('.dd');
  if (dd) dd.classList.remove('open');
  m.el.classList.add('leaving');
  setTimeout(() => m.el.remove(), reduced() ? 0 : 150);
  return true;
}

function menu(anchor, items, opts) {
  const o = opts || {};
  if (openMenu && openMenu.anchor === anchor) { closeMenu(); return null; }
  closeMenu();
  const el = h('div.menu', { attrs: { role: 'menu' } });
  for (const it of items || []) {
    if (it == null || it === false) continue;
    if (it === 'sep') { el.appendChild(h('div.menu-sep')); continue; }
    if (it instanceof Node) { el.appendChild(it); continue; }
    const b = h('button', {
      type: 'button',
      class: [it.danger ? 'danger' : '', it.sel ? 'sel' : ''].join(' ').trim() || null,
      disabled: !!it.disabled,
      attrs: { role: 'menuitem' },
      on: {
        click: (e) => {
          e.stopPropagation();
          closeMenu();
          if (typeof it.onClick === 'function') it.onClick(e);
        },
      },
    }, it.icon ? icon(it.icon) : null, h('span', String(it.label == null ? '' : it.label)));
    el.appendChild(b);
  }
  document.body.appendChild(el);

  const ar = anchor.getBoundingClientRect();
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  let w = el.offsetWidth;
  if (o.matchWidth && ar.width > w) { w = ar.width; el.style.minWidth = w + 'px'; }
  let left = o.alignLeft ? ar.left : ar.right - w;
  left = Math.max(8, Math.min(left, vw - 8 - w));
  const mh = el.offsetHeight;
  let top = ar.bottom + 6;
  if (top + mh > vh - 8) {
    top = ar.top - 6 - mh;
    el.classList.add('up');
  }
  top = Math.max(8, top);
  el.style.left = Math.round(left) + 'px';
  el.style.top = Math.round(top) + 'px';

  anchor.classList.add('open');
  const dd = anchor.closest && anchor.closest('.dd');
  if (dd) dd.classList.add('open');
  if (window.SFX) SFX.play('open');

  const onDown = (e) => { if (!el.contains(e.target) && !anchor.contains(e.target)) closeMenu(); };
  const onResize = () => closeMenu();
  const onScroll = (e) => { if (!(e.target instanceof Node) || !el.contains(e.target)) closeMenu(); };
  document.addEventListener('pointerdown', onDown, true);
  window.addEventListener('resize', onResize);
  document.addEventListener('scroll', onScroll, true);
  openMenu = {
    el, anchor,
    cleanup() {
      document.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('resize', onResize);
      document.removeEventListener('scroll', onScroll, true);
    },
  };
  return el;
}

document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape') return;
  if (closeMenu()) { e.preventDefault(); return; }
  const top = modals[modals.length - 1];
  if (top && top.dismissable) { e.preventDefault(); top.close(); }
});

/* ───────────────────────── dropdown, switch, field, avatar ───────────────────────── */

function dropdown(options, value, onChange, extra) {
  const opts = options || [];
  const x = extra || {};
  let cur = value;
  const labelOf = (v) => {
    const o = opts.find((p) => p.value === v) || opts[0];
    return o ? o.label : '';
  };
  const val = h('span.dd-val', labelOf(cur));
  const btn = h('button.dd-btn', { type: 'button', data: { sfx: 'open' } },
    x.icon ? icon(x.icon) : null, val, icon('chev-down', 'dd-chev'));
  const wrap = h('div.dd', { class: x.class || null }, btn);
  btn.addEventListener('click', () => {
    menu(btn, opts.map((o) => ({
      icon: o.icon, label: o.label, sel: o.value === cur,
      onClick: () => {
        cur = o.value;
        val.textContent = o.label;
        if (window.SFX) SFX.play('select');
        if (typeof onChange === 'function') onChange(o.value);
      },
    })), { matchWidth: true, alignLeft: true });
  });
  wrap.setValue = (v) => { cur = v; val.textContent = labelOf(v); };
  wrap.button = btn;
  return wrap;
}

function switchEl(on, onChange) {
  const el = h('button.switch', { type: 'button', attrs: { role: 'switch', 'aria-checked': on ? 'true' : 'false' } }, h('i'));
  let state = !!on;
  const paint = () => {
    el.classList.toggle('on', state);
    el.setAttribute('aria-checked', state ? 'true' : 'false');
  };
  paint();
  el.addEventListener('click', () => {
    state = !state;
    paint();
    if (typeof onChange === 'function') onChange(state, el);
  });
  el.set = (v) => { state = !!v; paint(); };
  Object.defineProperty(el, 'checked', { get: () => state });
  return el;
}

function field(opts) {
  const o = Object.assign({ type: 'text', autocomplete: 'off', maxlength: 200 }, opts || {});
  const input = h('input', {
    type: o.type,
    value: o.value == null ? '' : String(o.value),
    placeholder: o.placeholder || null,
    autocomplete: o.autocomplete,
    maxLength: o.maxlength,
    name: o.name || null,
    spellcheck: false,
    attrs: { spellcheck: 'false', autocapitalize: 'off' },
  });
  const box = h('div.input', o.icon ? icon(o.icon) : null, input);
  if (o.type === 'password') {
    const eye = h('button.eye', { type: 'button', tabIndex: -1, data: { sfx: 'none' }, attrs: { 'aria-label': 'show' } }, icon('eye'));
    eye.addEventListener('click', () => {
      const show = input.type === 'password';
      input.type = show ? 'text' : 'password';
      clear(eye).appendChild(icon(show ? 'eye-off' : 'eye'));
    });
    box.appendChild(eye);
  }
  const el = h('div.field', o.label ? h('label', String(o.label)) : null, box, o.help ? h('div.help', String(o.help)) : null);
  return { el, input, box };
}

function initialOf(account) {
  const name = account && typeof account.username === 'string' ? account.username.trim() : '';
  if (!name) return '?';
  return Array.from(name)[0].toUpperCase();
}

function avatarEl(account, cls) {
  const el = h('span.avatar', { class: cls || null });
  const letter = () => clear(el).appendChild(h('b', initialOf(account)));
  const url = account ? safeMedia(account.avatar) : null;
  if (url) {
    const im = h('img', { alt: '', draggable: 'false', decoding: 'async' });
    im.addEventListener('error', letter, { once: true });
    im.src = url;
    el.appendChild(im);
  } else {
    letter();
  }
  return el;
}

/* ───────────────────────── one-line label fitting ───────────────────────── */

var FIT_SELECTOR = '.nav-item > span, .btn > span, .tvxl-btn > span, .tvxl-card-t h3, .tvxl-card-t p, '
  + '.page-head .page-sub, .gl-game .t, [data-fit]';
var fitMemo = new WeakMap();
var fitQueued = false;

// All labels are measured, then all are written, then all are measured again: measuring one
// label right after resizing another would force a layout of the page per label.
function fitAll() {
  fitQueued = false;
  const todo = [];
  for (const el of document.querySelectorAll(FIT_SELECTOR)) {
    const width = el.clientWidth;
    if (!width) continue;
    const text = el.textContent;
    const memo = fitMemo.get(el);
    if (memo && memo.text === text && memo.width === width) continue;
    todo.push({ el, text });
  }
  if (!todo.length) return;
  for (const t of todo) t.el.style.fontSize = '';
  for (const t of todo) {
    t.full = t.el.scrollWidth;
    t.avail = t.el.clientWidth;
    if (t.full > t.avail + 1) t.base = parseFloat(getComputedStyle(t.el).fontSize) || 14;
  }
  for (const t of todo) {
    if (t.base) {
      const k = Math.max(0.74, (0.98 * t.avail) / t.full);
      t.el.style.fontSize = (Math.round(t.base * k * 100) / 100) + 'px';
    } else if (t.el.dataset.fitTip) {
      t.el.removeAttribute('title');
      delete t.el.dataset.fitTip;
    }
  }
  for (const t of todo) {
    const { el } = t;
    if (t.base && el.scrollWidth > el.clientWidth + 1 && !el.getAttribute('title')) {
      el.setAttribute('title', t.text.trim());
      el.dataset.fitTip = '1';
    }
    fitMemo.set(el, { text: t.text, width: el.clientWidth });
  }
}

function scheduleFit() {
  if (fitQueued) return;
  fitQueued = true;
  requestAnimationFrame(fitAll);
}

(function wireFitting() {
  const start = () => {
    new MutationObserver(scheduleFit).observe(document.body, { childList: true, subtree: true, characterData: true });
    window.addEventListener('resize', () => { fitMemo = new WeakMap(); scheduleFit(); });
    scheduleFit();
  };
  if (document.body) start();
  else document.addEventListener('DOMContentLoaded', start, { once: true });
})();
