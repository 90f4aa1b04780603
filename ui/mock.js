'use strict';
// A stand-in for the host bridge so the pages can be previewed in a plain browser: a signed-out
// start, sign-in (any user below, or one registered here), a catalogue shaped like the server's.
// Does nothing when a shell has injected the real bridge.
//   demo account: identifier "demo", password "password123"
(function () {
  if (window.__TVX_HOST__) return;

  const KEY = 'tvxmock.state';
  const load = () => {
    try { return JSON.parse(window.localStorage.getItem(KEY)) || {}; } catch (_) { return {}; }
  };
  const state = Object.assign({ session: null, users: null, installed: {}, seq: 2 }, load());
  const save = () => {
    try { window.localStorage.setItem(KEY, JSON.stringify(state)); } catch (_) { /* preview only */ }
  };
  if (!state.users) {
    state.users = [{
      id: 1, username: 'demo', email: 'demo@torvex.gg', password: 'password123', tiktok: 'demo.live',
      createdAt: '2025-03-02T10:00:00Z',
    }];
  }

  const cover = (a, b, label) => 'data:image/svg+xml,' + encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="344" viewBox="0 0 640 344">'
    + '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="' + a + '"/>'
    + '<stop offset="1" stop-color="' + b + '"/></linearGradient></defs><rect width="640" height="344" fill="url(#g)"/>'
    + '<text x="32" y="300" font-family="sans-serif" font-size="44" font-weight="700" fill="#fff">' + label + '</text></svg>');

  const GAMES = [
    { id: 'zombie-siege', name: 'Zombie Siege', tagline: 'ป้องกันฐานจากซอมบี้ที่ผู้ชมส่งมา', badge: 'hot', status: 'online', order: 1, categories: [1], colors: ['#ff3b3b', '#2a0508'] },
    { id: 'sky-racer', name: 'Sky Racer', tagline: 'แข่งเครื่องบินกับผู้ชมสด', badge: 'new', status: 'online', order: 2, categories: [2], colors: ['#2f7bff', '#061a40'] },
    { id: 'tower-tumble', name: 'Tower Tumble', tagline: 'ตึกถล่มด้วยของขวัญ', badge: 'updated', status: 'online', order: 3, categories: [1, 3], colors: ['#8b5cf6', '#1b0c3f'] },
    { id: 'fish-frenzy', name: 'Fish Frenzy', tagline: 'ตกปลากับแชท', badge: null, status: 'maintenance', order: 4, categories: [3], colors: ['#1fc7a6', '#03281f'] },
    { id: 'mecha-arena', name: 'Mecha Arena', tagline: 'หุ่นยนต์ต่อสู้', badge: 'recommended', status: 'coming_soon', order: 5, categories: [2], colors: ['#ffb020', '#3a2200'] },
  ].map((g) => ({
    id: g.id, name: g.name, tagline: g.tagline, description: g.tagline,
    cover: cover(g.colors[0], g.colors[1], g.name), logo: null, screenshots: [], video: null,
    productName: g.name.replace(/\s+/g, ''), exe: g.name.replace(/\s+/g, '') + '.exe',
    updater: 'https://api.torvex.gg/files/' + g.id + '/latest.json', pubkey: 'RWQmock',
    platform: 'desktop', status: g.status, badge: g.badge, order: g.order, categories: g.categories,
    access: { ok: true, reason: null, message: null }, played: null,
  }));
  const CATEGORIES = [
    { id: 1, name: 'แอ็กชัน', nameEn: 'Action', visible: true },
    { id: 2, name: 'แข่งขัน', nameEn: 'Racing', visible: true },
    { id: 3, name: 'ปาร์ตี้', nameEn: 'Party', visible: true },
  ];

  const publicAccount = (u) => ({
    id: u.id, username: u.username, email: u.email || '', hasPassword: !!u.password, avatar: null,
    customAvatar: false, discord: u.discord || null, tiktok: u.tiktok || null, tiktokChangeAt: null,
    roblox: null, devices: 1, maxDevices: 3, createdAt: u.createdAt,
  });
  const me = () => state.users.find((u) => u.id === state.session) || null;
  const fail = (code, message) => ({ success: false, code, message });
  const need = (fn) => (body) => (me() ? fn(body || {}, me()) : fail('NO_SESSION', 'กรุณาเข้าสู่ระบบ'));

  const API = {
    '/tvx/login': (b) => {
      const id = String(b.identifier || '').trim().toLowerCase();
      const u = state.users.find((x) => x.username.toLowerCase() === id || (x.email || '').toLowerCase() === id);
      if (!u || u.password !== b.password) return fail('BAD_LOGIN', 'อีเมล/ชื่อผู้ใช้ หรือรหัสผ่านไม่ถูกต้อง');
      state.session = u.id;
      return { success: true, account: publicAccount(u) };
    },
    '/tvx/register': (b) => {
      if (state.users.some((x) => x.username.toLowerCase() === String(b.username).toLowerCase())) return fail('USERNAME_TAKEN', 'ชื่อผู้ใช้นี้ถูกใช้แล้ว');
      if (state.users.some((x) => (x.email || '').toLowerCase() === String(b.email).toLowerCase())) return fail('EMAIL_TAKEN', 'อีเมลนี้ถูกใช้แล้ว');
      const u = { id: state.seq++, username: b.username, email: b.email, password: b.password, tiktok: null, createdAt: new Date().toISOString() };
      state.users.push(u);
      state.session = u.id;
      return { success: true, created: true, account: publicAccount(u) };
    },
    '/tvx/forgot': () => ({ success: true, message: 'ส่งรหัสแล้ว — ตรวจอีเมลของคุณ (ตัวอย่าง: 123456)' }),
    '/tvx/reset': (b) => {
      if (b.code !== '123456') return fail('BAD_CODE', 'รหัสไม่ถูกต้องหรือหมดอายุ');
      const u = state.users.find((x) => (x.email || '').toLowerCase() === String(b.email).toLowerCase());
      if (u) u.password = b.password;
      return { success: true };
    },
    '/tvx/me': need((b, u) => ({ success: true, account: publicAccount(u) })),
    '/tvx/library': need((b, u) => ({ success: true, games: GAMES, categories: CATEGORIES, banners: [], account: publicAccount(u) })),
    '/tvx/beat': need(() => ({ success: true })),
    '/tvx/logout': () => { state.session = null; return { success: true }; },
    '/tvx/account/tiktok': need((b, u) => {
      if (!/^[A-Za-z0-9_.]{2,24}$/.test(String(b.tiktok || ''))) return fail('BAD_TIKTOK', 'ชื่อ TikTok ไม่ถูกต้อง');
      u.tiktok = b.tiktok;
      return { success: true, account: publicAccount(u) };
    }),
    '/tvx/launch': need(() => ({ success: true, token: 'mock-token' })),
    '/tvx/stats': need(() => ({ success: true, days: [] })),
  };

  let discordPending = null;
  const handlers = {
    app_version: () => '1.1.0',
    deep_link_take: () => null,
    started_by_autostart: () => false,
    launcher_update_check: () => null,
    launcher_update_install: () => null,
    tvx_has_session: () => state.session != null,
    tvx_api: (a) => {
      const fn = API[a.path];
      if (!/^\/tvx\//.test(String(a.path || ''))) throw 'bad path';
      return fn ? fn(a.body) : fail('NOT_FOUND', 'ไม่พบปลายทาง');
    },
    tvx_get: (a) => (a.path === '/tvx/catalog'
      ? { success: true, games: GAMES, categories: CATEGORIES, banners: [] }
      : fail('NOT_FOUND', 'ไม่พบปลายทาง')),
    tvx_upload: () => fail('NOT_FOUND', 'ไม่พบปลายทาง'),
    tvx_discord_login: () => new Promise((resolve) => {
      discordPending = resolve;
      setTimeout(() => {
        if (discordPending !== resolve) return;
        discordPending = null;
        state.session = 1;
        save();
        resolve({ success: true, account: publicAccount(state.users[0]) });
      }, 1500);
    }),
    tvx_discord_cancel: () => {
      if (discordPending) discordPending(fail('CANCELLED', 'ยกเลิกการเข้าสู่ระบบด้วย Discord'));
      discordPending = null;
      return null;
    },
    open_external: () => null,
    default_games_folder: () => '/home/player/Games/TORVEX',
    game_local: (a) => {
      const g = GAMES.find((x) => x.productName === a.productName);
      const v = g && state.installed[g.id];
      return { installed: !!v, version: v || null, dir: v ? '/games/' + g.id : null, exe: a.exe, uninstaller: null, running: false };
    },
    games_local: (a) => (a.games || []).map((x) => (x && typeof x.productName === 'string' ? handlers.game_local(x) : null)),
    game_remote: () => ({ version: '1.2.0', notes: '', pub_date: '2026-11-20T00:00:00Z', url: '', signature: '' }),
    games_storage: () => ({ games: {}, total: 0, folder: '/home/player/Games/TORVEX', disk: { total: 512e9, free: 301e9 } }),
    games_hide_shortcuts: () => 0,
    live_info: () => ({ running: false, ready: false, dataDir: '', keyQueue: 0, lastError: '' }),
  };

  // ── account, settings, report and gallery (preview stand-ins) ──
  const DAY = 86400000;
  Object.assign(API, {
    '/tvx/stats': need((b) => {
      const days = [7, 30, 90].indexOf(b.days) >= 0 ? b.days : 7;
      const daily = [];
      for (let i = days - 1; i >= 0; i--) {
        daily.push({ date: new Date(Date.now() - i * DAY).toISOString().slice(0, 10), seconds: 1800 + ((i * 2654435761) % 9000) });
      }
      const app = daily.reduce((s, d) => s + d.seconds, 0);
      return {
        success: true,
        range: { from: new Date(Date.now() - days * DAY).toISOString(), to: new Date().toISOString(), days },
        totals: { appSeconds: app, appSecondsPrev: Math.round(app * 0.8), launches: 12, launchesPrev: 15, distinctGames: 3, avgSecondsPerDay: Math.round(app / days), avgSecondsPerLaunch: 1500 },
        daily,
        games: [{ game: 'zombie-siege', seconds: 20000, launches: 6 }, { game: 'sky-racer', seconds: 9000, launches: 4 }, { game: 'tower-tumble', seconds: 4000, launches: 2 }],
        live: { sessions: 2, seconds: 7200, peakViewers: 134, diamonds: 5400, likes: 12000 },
      };
    }),
    '/tvx/account/update': need((b, u) => {
      if (b.username) u.username = b.username;
      if (b.email !== undefined) u.email = b.email;
      if (b.newPassword) u.password = b.newPassword;
      return { success: true, account: publicAccount(u) };
    }),
    '/tvx/account/roblox': need((b, u) => { u.roblox = b.roblox; return { success: true, account: Object.assign(publicAccount(u), { roblox: u.roblox }) }; }),
    '/tvx/account/avatar/remove': need((b, u) => ({ success: true, account: publicAccount(u) })),
    '/tvx/discord/link': need(() => ({ success: true, url: 'https://discord.com/oauth2/authorize' })),
    '/tvx/discord/unlink': need((b, u) => { u.discord = null; return { success: true, account: publicAccount(u) }; }),
    '/tvx/logout-all': need(() => ({ success: true })),
  });
  Object.assign(handlers, {
    autostart_get: () => !!state.autostart,
    autostart_set: (a) => { state.autostart = !!a.enabled; return state.autostart; },
    settings_export: () => '/home/player/TORVEX-backup.json',
    settings_import: () => null,
    pick_folder: () => null,
    download_files: (a) => (a.items || []).map((it, i) => '/home/player/Downloads/TORVEX/' + a.game + '/image-' + (i + 1) + '.png'),
    reveal_path: () => null,
  });
  // ── live studio: helper commands, presets, play pass (tests tune them on __TVX_HOST__) ──
  // mockLive: fields merged into the helper info (ctrlPort, token ... of a test's own helper);
  // mockOffline: server calls (all, or those whose path starts with the given text) answer as
  // if the server could not be reached.
  const liveInfo = () => Object.assign({
    running: false, ready: false, pid: null, token: null, ctrlPort: null, overlayPort: 8687, bridgePort: 21213,
    bridgeOk: true, overlayOk: true, version: '1.0.0', dataDir: '/home/player/.config/TORVEX/live', keyQueue: 0,
    lastError: 'program not found (os error 2)',
  }, window.__TVX_HOST__.mockLive || {});
  handlers.live_info = () => liveInfo();
  handlers.live_start = () => liveInfo();
  handlers.live_stop = () => Object.assign(liveInfo(), { running: false, ready: false });
  handlers.live_send_keys = (a) => ({ queued: Array.isArray(a.keys) ? a.keys.length : 1 });
  handlers.game_launch = (a) => { (state.launched = state.launched || []).push(a); return true; };
  handlers.game_verify = () => ({ ok: true, issues: [], version: '1.2.0', remote: '1.2.0', outdated: false });
  // Installs finish at once in the preview (no progress events); the local state follows.
  const gameOf = (a) => GAMES.find((x) => x.productName === a.productName);
  handlers.game_install = (a) => {
    const g = gameOf(a);
    if (!g) throw 'ไม่พบเกมนี้';
    state.installed[g.id] = '1.2.0';
    return handlers.game_local(a);
  };
  handlers.game_uninstall = (a) => {
    const g = gameOf(a);
    if (g) delete state.installed[g.id];
    return handlers.game_local(a);
  };
  handlers.game_close = () => false;
  const presetsOf = (u) => ((state.presets = state.presets || {})[u.id] = state.presets[u.id] || []);
  const presetRows = (u) => presetsOf(u).map((p) => Object.assign({}, p));
  Object.assign(API, {
    '/tvx/presets/list': need((b, u) => ({ success: true, presets: presetRows(u) })),
    '/tvx/presets/save': need((b, u) => {
      const list = presetsOf(u);
      const name = String(b.name || 'Preset').trim().slice(0, 60) || 'Preset';
      if (!b.data || typeof b.data !== 'object') return fail('BAD_REQUEST', 'คำขอไม่ถูกต้อง');
      const now = new Date().toISOString();
      if (b.id) {
        const p = list.find((x) => x.id === b.id);
        if (!p) return fail('PRESET_NOT_FOUND', 'ไม่พบ Preset นี้');
        Object.assign(p, { name, data: b.data, updatedAt: now });
        return { success: true, presets: presetRows(u) };
      }
      const id = 'p' + (state.seq++);
      list.push({ id, name, data: b.data, updatedAt: now });
      return { success: true, id, presets: presetRows(u) };
    }),
    '/tvx/presets/delete': need((b, u) => {
      const list = presetsOf(u);
      const i = list.findIndex((x) => x.id === b.id);
      if (i < 0) return fail('PRESET_NOT_FOUND', 'ไม่พบ Preset นี้');
      list.splice(i, 1);
      return { success: true, presets: presetRows(u) };
    }),
    '/tvx/live/test-target': need(() => ({ success: true, targets: (window.__TVX_HOST__.mockTargets || []).slice() })),
    '/tvx/launch': need((b, u) => {
      if (!u.tiktok) return fail('NEEDS_TIKTOK', 'ตั้งชื่อ TikTok ก่อนเล่นเกม');
      const g = GAMES.find((x) => x.id === b.game);
      return { success: true, token: 'mock-token-' + (state.seq++), game: g ? { productName: g.productName, exe: g.exe } : null };
    }),
  });
  const apiHandler = handlers.tvx_api;
  const offline = (path) => {
    const off = window.__TVX_HOST__.mockOffline;
    return off === true || (typeof off === 'string' && String(path).startsWith(off));
  };
  handlers.tvx_api = (a) => (offline(a.path)
    ? fail('OFFLINE', 'เชื่อมต่อเซิร์ฟเวอร์ไม่ได้ — ตรวจสอบอินเทอร์เน็ตแล้วลองใหม่')
    : apiHandler(a));

  // System-wide shortcuts: press(accelerator) stands in for the key pressed in another program;
  // hold(accelerator) makes it taken by another program.
  const keys = new Map();
  const held = new Set();
  const shortcuts = {
    isAvailable: () => Promise.resolve(true),
    register(acc, handler) {
      if (held.has(acc) || keys.has(acc)) return Promise.reject('ปุ่มลัดนี้ถูกโปรแกรมอื่นใช้อยู่');
      keys.set(acc, handler);
      return Promise.resolve();
    },
    unregister(list) { for (const a of list || []) keys.delete(a); return Promise.resolve(); },
    press(acc) {
      const fn = keys.get(acc);
      if (!fn) return false;
      fn({ shortcut: acc, state: 'Pressed' });
      fn({ shortcut: acc, state: 'Released' });
      return true;
    },
    hold(acc) { held.add(acc); },
    registered: () => Array.from(keys.keys()),
  };

  window.__TVX_HOST__ = {
    mock: true,
    commandNames: () => Object.keys(handlers),  // checked against the bridge contract
    invoke(name, args) {
      const fn = handlers[name];
      if (!fn) return Promise.reject('command ' + name + ' not found');
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          try {
            Promise.resolve(fn(args || {})).then((v) => { save(); resolve(v); }, reject);
          } catch (e) {
            reject(typeof e === 'string' ? e : String(e));
          }
        }, 40);
      });
    },
    listen() { return Promise.resolve(() => {}); },
    shortcuts,
    window: {
      minimize() {}, toggleMaximize() {}, close() {}, startDrag() {},
      isMaximized() { return Promise.resolve(false); },
      onResized() { return () => {}; },
    },
  };
})();
