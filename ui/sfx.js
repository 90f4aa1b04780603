'use strict';
// Interface sounds: short recordings decoded once and played through one master gain.
// Sounds never disturb the interface: every failure is silent.

var SFX = window.SFX = (function () {
  const TABLE = {
    hover: { files: ['ui_hover_1', 'ui_hover_2', 'ui_hover_3'], gain: 0.22, gap: 70 },
    click: { files: ['ui_click_1', 'ui_click_2'], gain: 0.55, gap: 40 },
    toggle: { files: ['ui_toggle_1', 'ui_toggle_2'], gain: 0.55, gap: 40 },
    select: { files: ['ui_select'], gain: 0.5, gap: 40 },
    open: { files: ['ui_open'], gain: 0.45, gap: 80 },
    close: { files: ['ui_close'], gain: 0.4, gap: 80 },
    back: { files: ['ui_back'], gain: 0.5, gap: 60 },
    nav: { files: ['nav_pop'], gain: 0.42, gap: 90 },
    launch: { files: ['whoosh'], gain: 0.5, gap: 300 },
    ok: { files: ['ui_confirm'], gain: 0.5, gap: 120 },
    err: { files: ['ui_error'], gain: 0.5, gap: 120 },
    info: { files: ['ui_select'], gain: 0.4, gap: 120 },
    installed: { files: ['sparkle'], gain: 0.6, gap: 300 },
  };
  // Some callers ask for these names; they share the success and error sounds.
  TABLE.success = TABLE.ok;
  TABLE.error = TABLE.err;

  const CLICKABLE = '.btn, .nav-item, .card, .dd-btn, .seg button, .thumbs button, .tb-btn, .user-chip, '
    + '.menu button, .theme-opt, .banner-dots button, .banner-nav, .view-toggle button, .auth-tabs button, '
    + '.link-btn, .switch, .toggle-row, .tb-update, .modal-x, .dl-toggle, .slide.link';

  let volume = 0.7;
  let muted = false;
  let ctx = null;
  let master = null;
  const buffers = new Map(); // file -> AudioBuffer | 'pending' | 'failed'
  const last = new Map(); // name -> time of the last play
  // Count of sounds actually started, per name (read by tests and diagnostics).
  const played = {};

  function allFiles() {
    const set = new Set();
    for (const k of Object.keys(TABLE)) for (const f of TABLE[k].files) set.add(f);
    return Array.from(set);
  }

  function makeContext() {
    if (ctx) return true;
    try {
      const AC = window.AudioContext || window.webkitAudioContext;
      if (!AC) return false;
      ctx = new AC();
      master = ctx.createGain();
      master.gain.value = muted ? 0 : volume;
      master.connect(ctx.destination);
      return true;
    } catch (_) {
      ctx = null;
      master = null;
      return false;
    }
  }

  function load(file) {
    if (!ctx || buffers.has(file)) return;
    buffers.set(file, 'pending');
    fetch('assets/sounds/' + file + '.ogg')
      .then((r) => { if (!r.ok) throw new Error('status ' + r.status); return r.arrayBuffer(); })
      .then((data) => new Promise((resolve, reject) => {
        const p = ctx.decodeAudioData(data, resolve, reject);
        if (p && typeof p.then === 'function') p.then(resolve, reject);
      }))
      .then((buf) => { buffers.set(file, buf); })
      .catch(() => { buffers.set(file, 'failed'); });
  }

  function loadAll() { for (const f of allFiles()) load(f); }

  function applyGain() {
    if (!master) return;
    try {
      const v = muted ? 0 : volume;
      master.gain.cancelScheduledValues(ctx.currentTime);
      master.gain.setValueAtTime(v, ctx.currentTime);
    } catch (_) { /* closed context */ }
  }

  function play(name) {
    try {
      const spec = Object.prototype.hasOwnProperty.call(TABLE, name) ? TABLE[name] : null;
      if (!spec || muted || volume <= 0) return;
      const now = performance.now();
      const prev = last.get(name);
      if (prev != null && now - prev < spec.gap) return;
      last.set(name, now);
      if (!ctx) return;
      const file = spec.files[Math.floor(Math.random() * spec.files.length)];
      const buf = buffers.get(file);
      if (!buf || typeof buf === 'string') { load(file); return; }
      const src = ctx.createBufferSource();
      src.buffer = buf;
      if (name === 'hover') src.playbackRate.value = 0.96 + Math.random() * 0.08;
      const g = ctx.createGain();
      g.gain.value = spec.gain;
      src.connect(g);
      g.connect(master);
      src.start();
      played[name] = (played[name] || 0) + 1;
    } catch (_) { /* silent */ }
  }

  function unlock() {
    if (!ctx) makeContext();
    if (ctx && ctx.state === 'suspended') { try { ctx.resume().catch(() => {}); } catch (_) { /* ignore */ } }
    loadAll();
  }

  function isDisabled(el) {
    return !!(el.disabled || el.getAttribute('aria-disabled') === 'true' || el.classList.contains('disabled'));
  }

  function pressName(el) {
    const own = el.getAttribute('data-sfx');
    if (own) return own;
    if (el.matches('.switch, .toggle-row')) return 'toggle';
    if (el.matches('.seg button, .view-toggle button, .theme-opt, .menu button')) return 'select';
    return 'click';
  }

  // Delegated wiring: one hover and one press listener for the whole page.
  let hovered = null;
  function onOver(e) {
    const el = e.target instanceof Element ? e.target.closest(CLICKABLE) : null;
    if (!el || el === hovered) return;
    hovered = el;
    if (!isDisabled(el)) play('hover');
  }
  function onOut(e) {
    if (!hovered) return;
    const to = e.relatedTarget;
    if (!(to instanceof Node) || !hovered.contains(to)) hovered = null;
  }
  function onPress(e) {
    if (e.button !== 0) return;
    const el = e.target instanceof Element ? e.target.closest(CLICKABLE) : null;
    if (!el || isDisabled(el)) return;
    const name = pressName(el);
    if (name !== 'none') play(name);
  }

  // Made and decoded once the page has loaded and the boot screen has given way to the sign-in
  // card or the application (showScreen calls warm), one step per idle period (the audio
  // context, then one file at a time): making the context waits on the audio service, which
  // during the boot's idle moments became a long task before the card. Still well ahead of the
  // first press, which also starts anything not yet loaded.
  const idle = (fn) => (typeof window.requestIdleCallback === 'function'
    ? window.requestIdleCallback(fn, { timeout: 3000 }) : setTimeout(fn, 300));
  let loaded = document.readyState === 'complete';
  let shown = false;
  let warming = false;
  function warm() {
    if (warming || !loaded || !shown) return;
    warming = true;
    const files = allFiles();
    const step = () => {
      if (!ctx) {
        if (!makeContext()) return;
      } else {
        const next = files.find((f) => !buffers.has(f));
        if (!next) return;
        load(next);
      }
      idle(step);
    };
    idle(step);
  }
  if (!loaded) window.addEventListener('load', () => { loaded = true; warm(); }, { once: true });
  document.addEventListener('pointerdown', unlock, { capture: true, once: true });
  document.addEventListener('keydown', unlock, { capture: true, once: true });
  document.addEventListener('pointerover', onOver);
  document.addEventListener('pointerout', onOut);
  document.addEventListener('pointerdown', onPress, true);

  return {
    play,
    warm() { shown = true; warm(); },
    setVolume(v) {
      const n = typeof v === 'number' && Number.isFinite(v) ? v : 0;
      volume = Math.min(1, Math.max(0, n));
      applyGain();
    },
    setMuted(m) { muted = !!m; applyGain(); },
    get volume() { return volume; },
    get muted() { return muted; },
    get stats() { return Object.assign({}, played); },
    get table() { return TABLE; },
  };
})();
