'use strict';
// Live module: the shared namespace, module state, texts, local storage and the guarded calls
// into the launcher's window.TVX. The module's files all hang their parts on one internal object,
// window.TVXLive._ (not enumerable), and create no other globals.
(function () {
  const L = window.TVXLive = window.TVXLive || {};
  if (L._) return;
  const M = {};
  Object.defineProperty(L, '_', { value: M });

  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  M.isObj = isObj;
  // A text value, cut to `max` characters (code points: an emoji is never split in half).
  M.str = (v, max) => {
    if (typeof v !== 'string') return '';
    if (!max || v.length <= max) return v;
    let units = 0;
    let n = 0;
    for (const ch of v) {
      if (n++ === max) break;
      units += ch.length;
    }
    return v.slice(0, units);
  };
  M.num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  M.clone = (v) => { try { return JSON.parse(JSON.stringify(v)); } catch (_) { return null; } };
  M.errText = (e) => {
    if (e == null) return '';
    if (typeof e === 'string') return e;
    if (e instanceof Error) return e.message;
    if (typeof e === 'object' && typeof e.message === 'string') return e.message;
    return String(e);
  };
  const B36 = '0123456789abcdefghijklmnopqrstuvwxyz';
  // New ids everywhere in the module: 9 random base-36 characters.
  M.newId = () => {
    const a = new Uint8Array(9);
    crypto.getRandomValues(a);
    let s = '';
    for (const b of a) s += B36[b % 36];
    return s;
  };

  // Timers go through here so that the channel's delays can be driven by a test clock.
  M.time = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (id) => clearTimeout(id),
    now: () => Date.now(),
  };

  // ── the launcher's contract, every call guarded ──
  M.tvx = function (name, ...args) {
    try {
      const T = window.TVX;
      if (T && typeof T[name] === 'function') return T[name](...args);
    } catch (e) {
      console.error('[TVXLive] TVX.' + name + ' failed:', e);
    }
    return undefined;
  };
  M.account = function () {
    try {
      const T = window.TVX;
      if (!T) return null;
      const a = typeof T.account === 'function' ? T.account() : T.account;
      return isObj(a) ? a : null;
    } catch (_) {
      return null;
    }
  };
  M.reduced = function () {
    try {
      if (document.documentElement.classList.contains('reduce-motion')) return true;
      const T = window.TVX;
      if (T && T.reducedMotion === true) return true;
      return !!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches);
    } catch (_) {
      return false;
    }
  };
  M.lang = () => { try { return window.TVX && window.TVX.lang === 'en' ? 'en' : 'th'; } catch (_) { return 'th'; } };
  M.sfx = (name) => { M.tvx('sfx', name); };
  M.toast = (msg, kind) => M.tvx('toast', msg, kind);
  M.toastErr = (msg) => { M.toast(msg, 'error'); M.sfx('error'); };
  M.toastOk = (msg) => { M.toast(msg, 'ok'); M.sfx('success'); };

  // Texts: the launcher's translation first, then {name} placeholders filled where a value is
  // given (the others stay as they are).
  M.t = function (text, values) {
    let out = null;
    try {
      const T = window.TVX;
      if (T && typeof T.t === 'function') out = T.t(text, values);
    } catch (_) { out = null; }
    if (typeof out !== 'string' || out === '') out = String(text == null ? '' : text);
    if (values && typeof values === 'object') {
      out = out.replace(/\{([A-Za-z0-9_]+)\}/g, (m, k) => (values[k] == null ? m : String(values[k])));
    }
    return out;
  };

  // ── local storage: keys "tvxl." + name, JSON values ──
  M.ls = {
    get(key, fallback) {
      try {
        const raw = window.localStorage.getItem('tvxl.' + key);
        if (raw == null) return fallback;
        const v = JSON.parse(raw);
        return v == null ? fallback : v;
      } catch (_) {
        return fallback;
      }
    },
    set(key, value) {
      try { window.localStorage.setItem('tvxl.' + key, JSON.stringify(value)); } catch (_) { /* full or disabled */ }
    },
  };

  M.SETTINGS_DEFAULTS = Object.freeze({
    autoLive: true,
    logFilter: 'all',
    ttsTab: 'tts',
    serverTapUrl: 'http://localhost:4567/v1/server/exec',
    serverTapKey: 'change_me', // a placeholder the streamer replaces with ServerTap's own key
    playerName: '',
    smartAi: null,
  });
  M.loadSettings = function () {
    const stored = M.ls.get('settings', null);
    return Object.assign({}, M.SETTINGS_DEFAULTS, isObj(stored) ? stored : {});
  };
  M.saveSettings = () => M.ls.set('settings', M.st.settings);

  // ── module state ──
  M.LOG_KEEP = 300;
  M.LOG_ROWS = 150;
  M.st = {
    started: false,
    ws: null, authed: false, connecting: false,
    seq: 0, pending: new Map(),
    retryMs: 800, retryTimer: null,
    helperError: '',
    info: null,
    status: { state: 'idle', username: '', message: '' },
    stats: {},
    win: {},
    logs: [],
    gifts: [],
    bridge: { ok: false, games: 0, port: 21213 },
    overlayBase: 'http://127.0.0.1:8687', overlayOk: true,
    mediaBase: '', proxyBase: '',
    countdown: { running: false, timeLeft: 0 }, missionActive: false, auctionActive: false,
    heartTop: [], coinTop: [],
    account: null, signedOut: false, offlineStart: false,
    presets: [], activeId: null, offline: false, presetsLoaded: false,
    settings: M.loadSettings(),
    mounted: null,
  };

  // Internal hooks between the module's parts and the pages still to come (voices, sounds):
  // "tiktok", "smart-gift", "silence" (cut voices, stop pads) ...
  const hooks = new Map();
  M.on = (name, fn) => {
    if (!hooks.has(name)) hooks.set(name, []);
    hooks.get(name).push(fn);
  };
  M.emit = (name, data) => {
    for (const fn of (hooks.get(name) || []).slice()) {
      try { fn(data); } catch (e) { console.error('[TVXLive] ' + name + ' handler failed:', e); }
    }
  };

  // Numbers with Thai digit grouping; durations m:ss, or h:mm:ss from one hour up.
  // One formatter, made on first use: building it loads the locale's data, which the launcher's
  // start does not need.
  let numFmt;
  M.fmtNum = (v) => {
    if (numFmt === undefined) { try { numFmt = new Intl.NumberFormat('th-TH'); } catch (_) { numFmt = null; } }
    return numFmt ? numFmt.format(M.num(v)) : M.num(v).toLocaleString('th-TH');
  };
  M.fmtDur = (ms) => {
    const s = Math.max(0, Math.floor(M.num(ms) / 1000));
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const sec = String(s % 60).padStart(2, '0');
    return h > 0 ? h + ':' + String(m).padStart(2, '0') + ':' + sec : m + ':' + sec;
  };
  M.tiktokName = () => {
    const a = M.st.account;
    return a && typeof a.tiktok === 'string' ? a.tiktok.replace(/^@+/, '').trim() : '';
  };
})();
