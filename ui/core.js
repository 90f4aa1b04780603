'use strict';
// Shared page state and helpers: the host bridge, storage, settings, the event bus, server
// calls, the DOM builder, formatting and the router with its sidebar (the widgets every page
// uses are in widgets.js).
// Server and user text only ever reaches the screen as text nodes: h() never parses markup.

/* ───────────────────────── host bridge ───────────────────────── */

// window.__TVX_HOST__ is injected by the shell (or imitated by mock.js).
// invoke(name, args) -> Promise of the command's JSON result (rejects with a text);
// listen(event, handler) -> Promise of an unlisten function.
var host = {
  invoke(name, args) {
    const bridge = window.__TVX_HOST__;
    if (!bridge) return Promise.reject('host bridge unavailable');
    try {
      return Promise.resolve(bridge.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  },
  listen(event, handler) {
    const bridge = window.__TVX_HOST__;
    if (!bridge || !bridge.listen) return Promise.resolve(() => {});
    try {
      return Promise.resolve(bridge.listen(event, handler)).catch(() => () => {});
    } catch (_) {
      return Promise.resolve(() => {});
    }
  },
  get window() {
    const bridge = window.__TVX_HOST__;
    return (bridge && bridge.window) || null;
  },
};
function invoke(name, args) { return host.invoke(name, args); }
function listen(event, handler) { return host.listen(event, handler); }

// The text of a rejection (commands reject with a text; anything else is turned into one).
function errText(e) {
  if (e == null) return '';
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && typeof e.message === 'string') return e.message;
  try { return JSON.stringify(e); } catch (_) { return String(e); }
}

/* ───────────────────────── queries and storage ───────────────────────── */

function $(sel, root) { return (root || document).querySelector(sel); }
function $$(sel, root) { return Array.from((root || document).querySelectorAll(sel)); }

var store = {
  get(key, fallback) {
    try {
      const raw = window.localStorage.getItem('tvx.' + key);
      if (raw == null) return fallback;
      return JSON.parse(raw);
    } catch (_) {
      return fallback;
    }
  },
  set(key, value) {
    try { window.localStorage.setItem('tvx.' + key, JSON.stringify(value)); } catch (_) { /* quota or disabled */ }
  },
  del(key) {
    try { window.localStorage.removeItem('tvx.' + key); } catch (_) { /* disabled */ }
  },
};

/* ───────────────────────── settings and state ───────────────────────── */

var DEFAULTS = Object.freeze({
  lang: 'en',
  theme: 'red',
  folder: '',
  autoLogin: true,
  volume: 0.7,
  muted: false,
  reduceMotion: false,
  view: 'grid',
  sort: 'latest',
  cat: 'all',
});

function isPlainObject(v) {
  if (v === null || typeof v !== 'object') return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

var settings = (function () {
  const stored = store.get('settings', null);
  return Object.assign({}, DEFAULTS, isPlainObject(stored) ? stored : {});
})();

function saveSettings() { store.set('settings', settings); }

var S = {
  account: null,
  games: [],
  categories: [],
  banners: [],
  local: {},
  remote: {},
  sizes: {},
  storage: null,
  prog: {},
  queue: [],
  installing: null,
  sel: null,
  page: 'home',
  version: '1.0.0',
  platform: 'windows', // the host's system as live_info tells it: "windows" or "linux"
  launcherUpdate: null,
  loaded: false,
};

/* ───────────────────────── event bus ───────────────────────── */

var bus = (function () {
  const handlers = new Map();
  return {
    on(event, fn) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(fn);
      return () => {
        const list = handlers.get(event);
        const i = list ? list.indexOf(fn) : -1;
        if (i >= 0) list.splice(i, 1);
      };
    },
    emit(event, data) {
      const list = (handlers.get(event) || []).slice();
      for (const fn of list) {
        try { fn(data); } catch (e) { console.error('bus handler for "' + event + '" failed:', e); }
      }
    },
  };
})();

/* ───────────────────────── server calls ───────────────────────── */

function ipcFailure(e) { return { success: false, code: 'IPC', message: errText(e) }; }
function asAnswer(r) {
  if (r && typeof r === 'object') return r;
  return { success: false, code: 'IPC', message: r == null ? '' : String(r) };
}

// Server calls in flight, so that a host-side sign-out can let a pending answer (which carries
// the server's own message) arrive first.
var apiInflight = 0;
var apiIdleWaiters = [];
function apiSettled() {
  if (apiInflight > 0) return;
  const w = apiIdleWaiters;
  apiIdleWaiters = [];
  for (const fn of w) fn();
}
function apiIdle(maxMs) {
  if (apiInflight === 0) return Promise.resolve();
  return new Promise((resolve) => {
    apiIdleWaiters.push(resolve);
    setTimeout(resolve, maxMs == null ? 2000 : maxMs);
  });
}

async function api(path, body) {
  apiInflight++;
  try {
    return asAnswer(await host.invoke('tvx_api', { path, body: body === undefined ? {} : body }));
  } catch (e) {
    return ipcFailure(e);
  } finally {
    apiInflight--;
    setTimeout(apiSettled, 0); // after the caller has handled the answer
  }
}

async function upload(path, bytes, mime, extraHeaders) {
  try {
    const list = Array.isArray(bytes) ? bytes : Array.from(bytes || []);
    return asAnswer(await host.invoke('tvx_upload', { path, bytes: list, mime, extraHeaders: extraHeaders || null }));
  } catch (e) {
    return ipcFailure(e);
  }
}

async function apiGet(path) {
  try {
    return asAnswer(await host.invoke('tvx_get', { path }));
  } catch (e) {
    return ipcFailure(e);
  }
}

function errMsg(answer, fallback) {
  if (answer && typeof answer.message === 'string' && answer.message) return answer.message;
  return fallback || tr('เกิดข้อผิดพลาด ลองใหม่อีกครั้ง');
}

// Codes with which the server says the session is over.
var SIGNOUT_CODES = ['NO_SESSION', 'BANNED', 'HWID_MISMATCH'];
function isSignOutCode(code) { return SIGNOUT_CODES.indexOf(code) >= 0; }

function setAccount(account) {
  if (account && typeof account === 'object') S.account = account;
  bus.emit('account', S.account);
}

async function refreshMe() {
  const r = await api('/tvx/me');
  if (r.success && r.account) setAccount(r.account);
  return r;
}

/* ───────────────────────── DOM builder ───────────────────────── */

var SVG_NS = 'http://www.w3.org/2000/svg';
var TAG_FORM = /^([A-Za-z0-9-]+)((?:\.[^.\s]+)*)$/;
// Properties that would parse markup are never assigned.
var MARKUP_PROPS = { innerHTML: 1, outerHTML: 1 };

function addKids(el, kids) {
  for (const k of kids) {
    if (k == null || k === false) continue;
    if (Array.isArray(k) || (typeof NodeList !== 'undefined' && k instanceof NodeList)) {
      addKids(el, Array.from(k));
    } else if (k instanceof Node) {
      el.appendChild(k);
    } else {
      el.appendChild(document.createTextNode(String(k)));
    }
  }
  return el;
}

function h(tag, props, ...kids) {
  let el;
  const m = typeof tag === 'string' ? TAG_FORM.exec(tag) : null;
  if (m) {
    el = document.createElement(m[1]);
    if (m[2]) el.className = m[2].slice(1).split('.').join(' ');
  } else {
    el = document.createElement(tag);
  }
  if (!isPlainObject(props)) {
    kids.unshift(props);
    props = null;
  }
  if (props) {
    for (const key of Object.keys(props)) {
      const v = props[key];
      if (v == null || v === false) continue;
      if (key === 'on') {
        for (const ev of Object.keys(v)) if (typeof v[ev] === 'function') el.addEventListener(ev, v[ev]);
      } else if (key === 'class') {
        for (const c of String(v).split(/\s+/)) if (c) el.classList.add(c);
      } else if (key === 'style') {
        for (const sk of Object.keys(v)) {
          const sv = v[sk];
          if (sv == null || sv === false) continue;
          if (sk.startsWith('--')) el.style.setProperty(sk, String(sv));
          else el.style[sk] = sv;
        }
      } else if (key === 'data') {
        for (const dk of Object.keys(v)) if (v[dk] != null) el.dataset[dk] = String(v[dk]);
      } else if (key === 'attrs') {
        for (const ak of Object.keys(v)) {
          const av = v[ak];
          if (av == null || av === false) continue;
          el.setAttribute(ak, av === true ? '' : String(av));
        }
      } else if (key === 'text') {
        el.textContent = String(v);
      } else if (MARKUP_PROPS[key]) {
        continue;
      } else if (key in el && key !== 'list') {
        el[key] = v;
      } else {
        el.setAttribute(key, v === true ? '' : String(v));
      }
    }
  }
  return addKids(el, kids);
}

function append(el, ...kids) { return addKids(el, kids); }
function clear(el) {
  if (el) while (el.firstChild) el.removeChild(el.firstChild);
  return el;
}

function svgEl(tag, attrs) {
  const el = document.createElementNS(SVG_NS, tag);
  if (attrs) for (const k of Object.keys(attrs)) if (attrs[k] != null) el.setAttribute(k, String(attrs[k]));
  return el;
}

function icon(name, cls) {
  const svg = svgEl('svg', { class: 'ic' + (cls ? ' ' + cls : ''), 'aria-hidden': 'true', viewBox: '0 0 24 24' });
  svg.appendChild(svgEl('use', { href: '#i-' + name }));
  return svg;
}

/* ───────────────────────── updates and live ───────────────────────── */

function cmpVer(a, b) {
  const parts = (v) => String(v == null ? '' : v).replace(/^v/, '').split(/[.-]/).map((p) => {
    const n = /^\d+$/.test(p.trim()) ? parseInt(p.trim(), 10) : NaN;
    return Number.isFinite(n) ? n : 0;
  });
  const pa = parts(a);
  const pb = parts(b);
  const n = Math.max(pa.length, pb.length);
  for (let i = 0; i < n; i++) {
    const x = pa[i] || 0;
    const y = pb[i] || 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

function hasUpdate(game) {
  if (!game) return false;
  const loc = S.local[game.id];
  const rem = S.remote[game.id];
  if (!loc || !loc.installed || !loc.version || !rem || !rem.version) return false;
  return cmpVer(rem.version, loc.version) === 1;
}

function updatesCount() {
  let n = 0;
  for (const g of S.games || []) if (hasUpdate(g)) n++;
  return n;
}

function liveOn() {
  try {
    const info = window.TVXLive && typeof TVXLive.beatInfo === 'function' ? TVXLive.beatInfo() : null;
    return !!(info && info.on === true);
  } catch (_) {
    return false;
  }
}

/* ───────────────────────── router and sidebar ───────────────────────── */

var Pages = {};

var NAV = [
  { id: 'home', icon: 'home', label: 'หน้าแรก', group: 0 },
  { id: 'library', icon: 'library', label: 'คลังเกมของฉัน', group: 0 },
  { id: 'live', icon: 'live', label: 'ไลฟ์สด', group: 1 },
  { id: 'actions', icon: 'bolt', label: 'Action & Event', group: 1 },
  { id: 'overlays', icon: 'layers', label: 'Overlay', group: 1 },
  { id: 'tts', icon: 'mic', label: 'TTS & เสียง', group: 1 },
  { id: 'report', icon: 'chart', label: 'รายงาน', group: 2 },
  { id: 'account', icon: 'user', label: 'บัญชี', group: 2 },
  { id: 'settings', icon: 'gear', label: 'ตั้งค่า', group: 2 },
];
var NAV_GROUPS = [null, 'ระบบไลฟ์', 'บัญชีของฉัน'];

var pageEl = null; // the container of the page on screen
var navSig = '';

// Calls a method of a page object that may not be loaded (window[owner]); a failure is logged
// and never breaks the caller.
function optCall(owner, name, ...args) {
  try {
    const O = window[owner];
    if (O && typeof O[name] === 'function') return O[name](...args);
  } catch (e) {
    console.error(owner + '.' + name + ' failed:', e);
  }
  return undefined;
}

function newsCall(name, ...args) { return optCall('News', name, ...args); }

function libraryCount() { return updatesCount() + (S.queue ? S.queue.length : 0) + (S.installing ? 1 : 0); }

function go(name, opts) {
  opts = opts || {};
  if (!Pages[name]) name = Pages.home ? 'home' : name;
  const view = document.getElementById('view');
  if (!view) return;
  if (name === S.page && pageEl && pageEl.isConnected && !opts.force) {
    const cur = Pages[name];
    if (cur && typeof cur.reveal === 'function') {
      try { cur.reveal(opts); } catch (e) { console.error(e); }
    }
    return;
  }
  const prev = pageEl;
  const prevPage = Pages[S.page];
  if (prev && prevPage && typeof prevPage.leave === 'function') {
    try { prevPage.leave(prev); } catch (e) { console.error('page leave failed:', e); }
  }
  closeMenu();
  S.page = name;
  store.set('page', name);
  if (!opts.silent && window.SFX) SFX.play('nav');

  // The new page renders at once (callers may look at it right away); only the hand-over of
  // the screen is animated.
  const box = h('div', { class: 'page page-' + name });
  const canVT = typeof document.startViewTransition === 'function' && !reduced() && prev && prev.isConnected;
  if (canVT) box.hidden = true;
  view.appendChild(box);
  pageEl = box;
  const page = Pages[name];
  try {
    if (page && typeof page.render === 'function') page.render(box, opts);
  } catch (e) {
    console.error('page render failed:', e);
    clear(box).appendChild(h('p.muted.page-error', errText(e)));
  }
  renderNav();

  if (canVT) {
    const handOver = () => {
      if (prev) prev.remove();
      if (box === pageEl) box.hidden = false;
      scheduleFit();
    };
    try {
      // A newer page change skips this transition and rejects its promises; the hand-over
      // still runs, so the rejection is expected and handled here.
      const vt = document.startViewTransition(handOver);
      vt.ready.catch(() => {});
      vt.finished.catch(() => {});
      return;
    } catch (_) {
      handOver();
      return;
    }
  }
  if (prev && prev.isConnected) {
    if (reduced()) {
      prev.remove();
    } else {
      prev.classList.add('exit');
      setTimeout(() => prev.remove(), 220);
    }
  }
  if (!reduced()) box.classList.add('enter');
}

function rerender() { go(S.page, { force: true, silent: true }); }

function renderNav() {
  const nav = document.getElementById('navMain');
  if (!nav) return;
  if (newsCall('isReady')) newsCall('refresh');
  const live = liveOn();
  const count = libraryCount();
  const newsSig = window.News ? String(newsCall('sig') || '') : '';
  const sig = [S.page, count, live, lang(), newsSig].join('|');
  const tbLive = document.getElementById('tbLive');
  if (tbLive) tbLive.hidden = !live;
  if (sig === navSig && nav.firstChild) return;
  navSig = sig;
  clear(nav);
  NAV_GROUPS.forEach((heading, gi) => {
    const group = h('div.nav-group');
    if (heading) group.appendChild(h('div.nav-head', tr(heading)));
    for (const item of NAV.filter((n) => n.group === gi)) {
      const unseen = Number(newsCall('pageCount', item.id)) || 0;
      const btn = h('button.nav-item', {
        type: 'button',
        class: item.id === S.page ? 'active' : null,
        data: { sfx: 'none', page: item.id },
        on: {
          pointerdown: (e) => {
            if (e.button === 0 && item.id !== S.page && window.SFX) SFX.play('nav');
          },
          click: () => {
            go(item.id, { silent: true });
            if (unseen > 0) newsCall('focusPage', item.id);
          },
        },
      },
      icon(item.icon),
      h('span', tr(item.label)),
      item.id === 'library' && count > 0 ? h('span.nav-badge', String(count)) : null,
      item.id === 'live' && live ? h('span.nav-live', 'LIVE') : null,
      unseen > 0 ? h('span.nav-new', { title: tr('มีอัปเดต {n} รายการ', { n: unseen }) }) : null);
      group.appendChild(btn);
    }
    nav.appendChild(group);
  });
}

/* ───────────────────────── media ───────────────────────── */

// The publisher's API origin and Discord's media CDN. The shell may hand its configured values
// over on the bridge object (`config.apiOrigin`, `config.discordCdn`).
var API_ORIGIN = 'https://api.torvex.gg';
var DISCORD_CDN = 'https://cdn.discordapp.com';
(function () {
  const cfg = window.__TVX_HOST__ && window.__TVX_HOST__.config;
  if (cfg && typeof cfg.apiOrigin === 'string' && /^https:\/\//.test(cfg.apiOrigin)) API_ORIGIN = cfg.apiOrigin.replace(/\/+$/, '');
  if (cfg && typeof cfg.discordCdn === 'string' && /^https:\/\//.test(cfg.discordCdn)) DISCORD_CDN = cfg.discordCdn.replace(/\/+$/, '');
})();

function hostOf(origin) {
  try { return new URL(origin).host; } catch (_) { return ''; }
}

function safeMedia(v) {
  if (typeof v !== 'string' || !v || v.length > 2048) return null;
  if (/^data:image\/(png|jpe?g|webp|gif|svg\+xml|svg)[;,]/i.test(v)) return v;
  let s = v;
  if (s[0] === '/' && s[1] !== '/') s = API_ORIGIN + s;
  let u;
  try { u = new URL(s); } catch (_) { return null; }
  if (u.protocol !== 'https:') return null;
  if (u.host !== hostOf(API_ORIGIN) && u.host !== hostOf(DISCORD_CDN)) return null;
  return u.href;
}

function safeVideo(v) {
  const s = safeMedia(v);
  if (!s) return null;
  let u;
  try { u = new URL(s); } catch (_) { return null; }
  if (u.protocol !== 'https:') return null;
  return /\.(mp4|webm)$/i.test(u.pathname) ? s : null;
}

function img(src, alt, cls) {
  const url = safeMedia(src);
  if (!url) return null;
  const el = h('img', { class: cls || null, alt: alt || '', loading: 'lazy', decoding: 'async', draggable: 'false' });
  el.draggable = false;
  el.addEventListener('error', () => { el.style.visibility = 'hidden'; }, { once: true });
  el.src = url;
  return el;
}

async function openExternal(url) {
  try {
    await host.invoke('open_external', { url: String(url) });
    return true;
  } catch (_) {
    toast(tr('เปิดลิงก์นี้ไม่ได้'), 'err');
    return false;
  }
}

/* ───────────────────────── formatting ───────────────────────── */

function numLocale() { return lang() === 'en' ? 'en-US' : 'th-TH'; }
function dateLocale() { return lang() === 'en' ? 'en-GB' : 'th-TH'; }

function nf(n, dec) {
  const d = Number.isFinite(dec) ? dec : 0;
  const x = Number(n);
  return (Number.isFinite(x) ? x : 0).toLocaleString(numLocale(), { minimumFractionDigits: d, maximumFractionDigits: d });
}

function fmtBytes(bytes) {
  if (bytes == null || bytes === '' || !Number.isFinite(Number(bytes))) return '—';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let v = Number(bytes);
  let i = 0;
  while (Math.abs(v) >= 1024 && i < units.length - 1) { v /= 1024; i++; }
  let text;
  if (i >= 3) text = v.toFixed(2);
  else if (i === 2) text = Math.abs(v) < 10 ? v.toFixed(1) : String(Math.round(v));
  else text = String(Math.round(v));
  return text + ' ' + units[i];
}

function parseTime(iso) {
  if (iso == null || iso === '') return null;
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? null : d;
}

function fmtDate(iso, opts) {
  const d = parseTime(iso);
  if (!d) return '—';
  try {
    return d.toLocaleDateString(dateLocale(), opts || { day: 'numeric', month: 'short', year: 'numeric' });
  } catch (_) {
    return '—';
  }
}

function fmtDateTime(iso) {
  const d = parseTime(iso);
  if (!d) return '—';
  return d.toLocaleString(dateLocale(), { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

function hours(sec) {
  const x = Number(sec);
  return (Number.isFinite(x) ? x : 0) / 3600;
}

function countUp(el, target, opts) {
  const o = Object.assign({ dec: 0, dur: 1100, suffix: '' }, opts || {});
  const t = Number(target) || 0;
  const fin = () => { el.textContent = nf(t, o.dec) + o.suffix; };
  if (reduced() || !(o.dur > 0)) return fin();
  const t0 = performance.now();
  const step = (now) => {
    const p = Math.min(1, (now - t0) / o.dur);
    el.textContent = nf(t * (1 - Math.pow(1 - p, 4)), o.dec) + o.suffix;
    if (p < 1) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

/* ───────────────────────── buttons and screens ───────────────────────── */

function reduced() {
  if (settings.reduceMotion) return true;
  try { return window.matchMedia('(prefers-reduced-motion: reduce)').matches; } catch (_) { return false; }
}

function setBusy(btn, on) {
  if (!btn) return;
  btn.disabled = !!on;
  btn.classList.toggle('busy', !!on);
}

function showAnim(el) {
  if (!el) return;
  if (el._leaveTimer) { clearTimeout(el._leaveTimer); el._leaveTimer = null; }
  el.classList.remove('leaving');
  el.hidden = false;
}

function hideAnim(el, done, dur) {
  if (!el || el.hidden) return;
  const ms = dur == null ? 360 : dur;
  el.hidden = true;
  if (el._leaveTimer) clearTimeout(el._leaveTimer);
  el.classList.add('leaving');
  el._leaveTimer = setTimeout(() => {
    el._leaveTimer = null;
    el.classList.remove('leaving');
    if (el.hidden && typeof done === 'function') done();
  }, reduced() ? 0 : ms);
}

function showScreen(id) {
  for (const name of ['boot', 'auth', 'app']) {
    const el = document.getElementById(name);
    if (!el) continue;
    if (name === id) showAnim(el);
    else hideAnim(el);
  }
  if (id !== 'boot' && window.SFX && typeof SFX.warm === 'function') SFX.warm();
}

/* ───────────────────────── applying settings ───────────────────────── */
// Used by the boot and the user menu; the settings page may offer richer versions
// (Settings.applyAll / Settings.set / Settings.setLang), which are preferred when present.

function applyTheme() {
  const t = ['red', 'blue', 'purple'].indexOf(settings.theme) >= 0 ? settings.theme : 'red';
  document.documentElement.setAttribute('data-theme', t);
}
function applyLang() {
  document.documentElement.setAttribute('lang', lang());
  applyStatic();
}
function applyMotion() {
  document.documentElement.classList.toggle('reduce-motion', !!settings.reduceMotion);
}
function applySound() {
  if (!window.SFX) return;
  SFX.setVolume(Number(settings.volume));
  SFX.setMuted(!!settings.muted);
}
function applyAllSettings() {
  applyTheme();
  applyLang();
  applyMotion();
  applySound();
}
function setSetting(key, value) {
  settings[key] = value;
  saveSettings();
  bus.emit('settings', { key, value });
}

/* ───────────────────────── contract for the live module ───────────────────────── */

var TVX_API_PATH = /^\/tvx\/[a-z0-9/_-]+$/;

window.TVX = {
  get version() { return S.version; },
  api(path, body) {
    if (typeof path !== 'string' || !TVX_API_PATH.test(path)) {
      return Promise.resolve({ success: false, code: 'BAD_PATH', message: 'bad path' });
    }
    return api(path, body);
  },
  get account() {
    if (!S.account) return null;
    try { return JSON.parse(JSON.stringify(S.account)); } catch (_) { return null; }
  },
  get games() {
    return (S.games || []).map((g) => ({
      id: g.id,
      name: g.name,
      cover: safeMedia(g.cover),
      running: !!(S.local[g.id] && S.local[g.id].running),
    }));
  },
  on(event, fn) { return bus.on(event, fn); },
  toast(message, kind) { return toast(message, kind === 'error' ? 'err' : kind); },
  sfx(name) { if (window.SFX) SFX.play(name); },
  t(text, values) { return tr(text, values); },
  get i18n() { return TVX_I18N; },
  get lang() { return lang(); },
  get reducedMotion() { return reduced(); },
  refreshAccount() { return refreshMe(); },
};
