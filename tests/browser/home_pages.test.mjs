// Home and library pages in Chromium with an in-page stand-in for the host's game commands:
// the state table, sorting and filtering tables, progress texts, the install queue, the
// drawer, the storage dialog, verify and uninstall, banner and popup.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, stopAll, repoRoot, screenshotDir } from './lib/harness.mjs';

const PAGE_URL = pathToFileURL(path.join(repoRoot, 'ui', 'index.html')).href;
const MEDIA = 'https://media.example';

const svgCover = (hue, label) => 'data:image/svg+xml,' + encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="344"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">`
  + `<stop offset="0" stop-color="hsl(${hue},70%,38%)"/><stop offset="1" stop-color="hsl(${(hue + 60) % 360},70%,12%)"/></linearGradient></defs>`
  + `<rect width="640" height="344" fill="url(#g)"/><text x="32" y="300" font-family="sans-serif" font-size="54" font-weight="800" fill="rgba(255,255,255,.85)">${label}</text></svg>`);

// The six seeded kinds of game plus a few edge cases.
function catalogue() {
  const g = (id, extra) => ({
    id, name: id.replace(/-/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase()), tagline: `Tagline of ${id}`,
    description: `About ${id}.`, cover: svgCover((id.length * 47) % 360, id), logo: null, screenshots: [], video: null,
    productName: id.toUpperCase(), exe: `${id}.exe`, updater: `https://files.example/${id}/latest.json`, pubkey: 'RWQkey',
    platform: 'desktop', status: 'online', badge: null, order: 0, categories: [], access: { ok: true, reason: null, message: null }, played: null,
    ...extra,
  });
  return [
    g('neon-drift', { order: 1, badge: 'hot', categories: [1], played: { count: 5, last: '2026-12-01T10:00:00Z' } }),
    g('sky-forge', { order: 2, badge: 'new', categories: [2] }),
    g('iron-tide', { order: 3, status: 'maintenance', badge: 'updated' }),
    g('star-hollow', { order: 4, status: 'coming_soon', updater: null, pubkey: null, badge: 'recommended' }),
    g('block-party', { order: 5, platform: 'roblox', updater: null, pubkey: null, badge: 'mystery' }),
    g('vault-zero', { order: 6, access: { ok: false, reason: 'NO_ACCESS', message: 'ต้องมีสิทธิ์' } }),
  ];
}

// Runs before any page script: a host bridge whose game commands keep their state in the page.
function fakeHost() {
  const fake = window.__fake = {
    calls: [], local: {}, remote: {}, pending: {}, picks: [], verify: {}, sizes: {}, listeners: {},
  };
  const none = { installed: false, version: null, dir: null, exe: null, uninstaller: null, running: false };
  const handlers = {
    app_version: () => '1.1.0',
    tvx_has_session: () => false,
    deep_link_take: () => null,
    game_local: (a) => fake.local[a.productName] || none,
    game_remote: (a) => (fake.remote[a.updater] ? fake.remote[a.updater] : Promise.reject('อ่านข้อมูลเวอร์ชันไม่ได้')),
    game_install: (a) => new Promise((resolve, reject) => { fake.pending[a.gameId] = { resolve, reject, args: a }; }),
    games_storage: (a) => ({
      games: fake.sizes, total: Object.values(fake.sizes).reduce((s, v) => s + v, 0),
      folder: a.folder || '/home/player/.local/share/TORVEX/Games', disk: { mount: '/', total: 512e9, free: 200e9 },
    }),
    default_games_folder: () => '/home/player/.local/share/TORVEX/Games',
    pick_folder: () => (fake.picks.length ? fake.picks.shift() : null),
    game_verify: (a) => fake.verify[a.productName] || { ok: true, issues: [], version: '1.0.0', remote: null, outdated: false },
    game_uninstall: (a) => { fake.local[a.productName] = none; return none; },
    game_close: () => true,
    games_hide_shortcuts: () => 0,
    open_external: () => null,
  };
  window.__TVX_HOST__ = {
    config: { apiOrigin: 'https://media.example' },
    invoke(name, args) {
      fake.calls.push([name, args]);
      const fn = handlers[name];
      if (!fn) return Promise.reject(`command ${name} not found`);
      try { return Promise.resolve(fn(args || {})); } catch (e) { return Promise.reject(String(e)); }
    },
    listen(ev, fn) { fake.listeners[ev] = fn; return Promise.resolve(() => {}); },
    window: { minimize() {}, toggleMaximize() {}, close() {}, startDrag() {}, isMaximized: () => Promise.resolve(false), onResized: () => () => {} },
  };
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(stopAll);

// Opens the pages with the given catalogue and host state, then shows the home page.
async function openApp({ games = catalogue(), local = {}, remote = {}, banners = [], categories = [], langCode = 'th', settingsPatch = {}, clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 1360, height: 860 } });
  if (clock) await page.clock.install();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(fakeHost);
  await page.addInitScript(([s]) => { localStorage.setItem('tvx.settings', JSON.stringify(s)); }, [{ lang: langCode, reduceMotion: true, ...settingsPatch }]);
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => typeof Games === 'object' && typeof Pages === 'object' && Pages.home);
  // Let a boot (when present) settle on its sign-in screen before the app screen is shown by hand.
  await page.waitForFunction(() => typeof App === 'undefined' || !document.getElementById('auth').hidden, null, { timeout: 10000 }).catch(() => {});
  await page.evaluate(({ games, local, remote, banners, categories }) => {
    Object.assign(window.__fake.local, local);
    Object.assign(window.__fake.remote, remote);
    S.games = games; S.categories = categories; S.banners = banners; S.loaded = true;
    S.account = { id: 1, username: 'tester' };
    for (const g of games) {
      if (local[g.productName]) S.local[g.id] = local[g.productName];
      if (remote[g.updater]) S.remote[g.id] = Object.assign({ at: Date.now() }, remote[g.updater]);
    }
    showScreen('app');
    renderNav();
    go('home', { force: true, silent: true });
  }, { games, local, remote, banners, categories });
  page.errors = errors;
  return page;
}

const installedInfo = (v, extra = {}) => ({ installed: true, version: v, dir: '/games/x', exe: '/games/x/x.exe', uninstaller: '/games/x/uninstall', running: false, ...extra });
const rel = (v, date = '2026-11-01') => ({ version: v, notes: null, pub_date: date, url: 'https://files.example/x', signature: 's' });

const cardInfo = (page, id) => page.evaluate((id) => {
  const c = document.querySelector(`.card[data-id="${id}"]`);
  if (!c) return null;
  const b = c.querySelector('.main-btn, .prog-btn');
  return {
    state: c.dataset.state,
    label: c.querySelector('.st-label').textContent,
    button: b.textContent.trim(),
    disabled: !!b.disabled,
    prog: b.classList.contains('prog-btn'),
  };
}, id);

describe('game state', () => {
  test('each seeded kind shows its label and main button', async () => {
    const games = catalogue();
    const local = { 'NEON-DRIFT': installedInfo('1.0.0') };
    const remote = { [games[0].updater]: rel('1.0.0') };
    const page = await openApp({ games, local, remote });
    const table = [
      ['neon-drift', 'play', 'พร้อมเล่น', 'เล่น', false],
      ['sky-forge', 'install', 'ยังไม่ได้ติดตั้ง', 'ติดตั้ง', false],
      ['iron-tide', 'maintenance', 'ปิดปรับปรุง', 'ปิดปรับปรุง', true],
      ['star-hollow', 'soon', 'เร็วๆ นี้', 'เร็วๆ นี้', true],
      ['block-party', 'roblox', 'Roblox — เร็วๆ นี้', 'เร็วๆ นี้', true],
      ['vault-zero', 'blocked', 'เล่นไม่ได้ตอนนี้', 'เล่นไม่ได้', true],
    ];
    for (const [id, state, label, button, disabled] of table) {
      assert.deepEqual(await cardInfo(page, id), { state, label, button, disabled, prog: false }, id);
    }
    // The unknown badge of block-party draws no badge; the known ones do.
    assert.equal(await page.locator('.card[data-id="block-party"] .badge').count(), 0);
    assert.equal(await page.locator('.card[data-id="neon-drift"] .badge.badge-hot').count(), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the first rule that holds wins', async () => {
    const page = await openApp();
    const rows = await page.evaluate(() => {
      const base = { id: 'g', productName: 'G', updater: 'u', pubkey: 'k', platform: 'desktop', status: 'online', access: { ok: true } };
      const cases = [
        ['maintenance by access beats blocked', { access: { ok: false, reason: 'MAINTENANCE' } }, null, null, 'maintenance'],
        ['running beats maintenance', { status: 'maintenance' }, { installed: true, version: '1', running: true }, null, 'running'],
        ['coming soon by access', { access: { ok: false, reason: 'COMING_SOON' } }, null, null, 'soon'],
        ['roblox', { platform: 'roblox' }, null, null, 'roblox'],
        ['blocked', { access: { ok: false, reason: 'X' } }, null, null, 'blocked'],
        ['missing access is playable', { access: undefined }, { installed: true, version: '1.0' }, null, 'play'],
        ['unknown status falls through', { status: 'weird' }, null, null, 'install'],
        ['newer release', {}, { installed: true, version: '1.0.0' }, { version: '1.0.1' }, 'update'],
        ['same release', {}, { installed: true, version: 'v1.2' }, { version: '1.2.0' }, 'play'],
        ['no local version never updates', {}, { installed: true, version: null }, { version: '9.0' }, 'play'],
        ['failed release read', {}, { installed: true, version: '1.0' }, { error: 'x' }, 'play'],
      ];
      const out = [];
      for (const [name, patch, loc, rem, want] of cases) {
        const g = Object.assign({}, base, patch);
        S.games = [g]; S.local = loc ? { g: loc } : {}; S.remote = rem ? { g: rem } : {};
        out.push([name, Games.state(g), want]);
      }
      S.games = [Object.assign({}, base)]; S.local = {}; S.remote = {};
      S.queue = ['g']; out.push(['queued', Games.state(S.games[0]), 'queued']);
      S.queue = []; S.installing = 'g'; out.push(['installing', Games.state(S.games[0]), 'installing']);
      S.installing = null;
      return out;
    });
    for (const [name, got, want] of rows) assert.equal(got, want, name);
    await page.close();
  });

  test('manage menu entries follow the state', async () => {
    const page = await openApp();
    const rows = await page.evaluate(() => {
      const g = { id: 'g', name: 'G', productName: 'G', updater: 'u', pubkey: 'k', platform: 'desktop', status: 'online' };
      S.games = [g];
      const labels = () => Games.manageItems(g).map((i) => (i === 'sep' ? '-' : `${i.label}${i.disabled ? '!' : ''}`)).join('|');
      const out = {};
      S.local = {}; S.remote = {}; out.install = labels();
      S.local = { g: { installed: true, version: '1.0', dir: '/d' } }; out.play = labels();
      S.remote = { g: { version: '2.0' } }; out.update = labels();
      S.local.g.running = true; out.running = labels();
      S.local = {}; S.remote = {}; S.queue = ['g']; out.queued = labels(); S.queue = [];
      g.status = 'maintenance'; out.maintenance = labels();
      // An entry whose executable vanished can still be checked and removed.
      g.status = 'online'; S.local = { g: { installed: false, version: '1.0', dir: '/d' } }; out.broken = labels();
      return out;
    });
    assert.deepEqual(rows, {
      install: 'ติดตั้ง',
      play: 'เล่น|-|ตรวจสอบไฟล์|ติดตั้งใหม่|-|ถอนการติดตั้ง',
      update: 'เล่นเวอร์ชันเดิม|อัปเดต|-|ตรวจสอบไฟล์|ติดตั้งใหม่|-|ถอนการติดตั้ง',
      running: 'ปิดเกม|-|ตรวจสอบไฟล์|ติดตั้งใหม่!|-|ถอนการติดตั้ง!',
      queued: 'ยกเลิกคิว|ดูรายละเอียด',
      maintenance: 'ดูรายละเอียด',
      broken: 'ติดตั้ง|-|ตรวจสอบไฟล์|ติดตั้งใหม่|-|ถอนการติดตั้ง',
    });
    await page.close();
  });
});

describe('sorting and filtering', () => {
  test('sorts as tables', async () => {
    const page = await openApp();
    const rows = await page.evaluate(() => {
      const mk = (id, order, extra) => Object.assign({ id, name: id, order, platform: 'desktop' }, extra);
      const games = [
        mk('b', 2, { name: 'banana', played: { count: 3, last: '2026-01-02T00:00:00Z' } }),
        mk('a', 1, { name: 'apple', badge: 'hot', played: { count: 1, last: '2026-01-01T00:00:00Z' } }),
        mk('d', 4, { name: 'date', played: { count: 9 } }),
        mk('c', 3, { name: 'cherry' }),
        mk('e', 5, { name: 'Elder', played: { count: 3, last: '2026-03-01T00:00:00Z' } }),
      ];
      S.remote = {
        a: { version: '1', pub_date: '2026-05-01' }, b: { version: '1', pub_date: '2026-06-01' },
        c: { version: '1', pub_date: '2026-05-01' }, d: { error: 'offline' },
      };
      const ids = (sort) => Games.sortList(games, sort).map((g) => g.id).join('');
      const before = games.map((g) => g.id).join('');
      const out = ['latest', 'popular', 'az', 'recent', 'bogus', undefined].map((s) => [String(s), ids(s)]);
      out.push(['input untouched', games.map((g) => g.id).join('') === before ? 'yes' : 'no']);
      return out;
    });
    assert.deepEqual(Object.fromEntries(rows), {
      latest: 'bacde', // equal dates keep catalogue order; failed or missing releases sort as the oldest
      popular: 'adbec', // hot first, then play count, then order
      az: 'abcde',
      recent: 'ebacd', // never played after played, then order
      bogus: 'bacde',
      undefined: 'bacde',
      'input untouched': 'yes',
    });
    await page.close();
  });

  test('filters as tables and falls back for a category no longer offered', async () => {
    const page = await openApp({ categories: [{ id: 1, name: 'แข่งรถ', nameEn: 'Racing' }, { id: 2, name: 'สร้าง', visible: false }] });
    const rows = await page.evaluate(() => {
      const games = [
        { id: 'a', name: 'Neon Drift', tagline: 'Race at night', categories: [1] },
        { id: 'b', name: 'Sky Forge', tagline: 'Build islands', categories: ['2'] },
        { id: 'c', name: 'Iron Tide', tagline: 'Naval drift', categories: [] },
      ];
      S.local = { c: { installed: true, version: '1' } };
      const ids = (q, cat) => Games.filterList(games, q, cat).map((g) => g.id).join('');
      const out = {
        all: ids('', 'all'),
        search: ids('  DRIFT ', 'all'),
        tagline: ids('islands', 'all'),
        joined: ids('forge build', 'all'),
        category: ids('', '1'),
        categoryAsText: ids('', '2'),
        installed: ids('', 'installed'),
        none: ids('zzz', 'all'),
      };
      settings.cat = '99'; out.staleStored = Games.effectiveCat();
      settings.cat = '2'; out.hiddenStored = Games.effectiveCat();
      settings.cat = '1'; out.offered = Games.effectiveCat();
      settings.cat = 'all';
      return out;
    });
    assert.deepEqual(rows, {
      all: 'abc', search: 'ac', tagline: 'b', joined: 'b', category: 'a', categoryAsText: 'b', installed: 'c', none: '',
      staleStored: 'all', hiddenStored: 'all', offered: '1',
    });
    await page.close();
  });

  test('the toolbar search waits for typing to stop, then redraws; category and view redraw', async () => {
    const page = await openApp();
    const count = () => page.locator('.page-home .grid .card').count();
    assert.equal(await count(), 6);
    await page.locator('.home-search input').pressSequentially('sky', { delay: 20 });
    await page.waitForFunction(() => document.querySelectorAll('.page-home .grid .card').length === 1);
    assert.equal(await page.locator('.page-home .card').getAttribute('data-id'), 'sky-forge');
    assert.equal(await page.evaluate(() => store.get('q')), 'sky');
    await page.locator('.home-search input').fill('');
    await page.waitForFunction(() => document.querySelectorAll('.page-home .grid .card').length === 6);
    await page.locator('.view-seg [data-view="list"]').click();
    await page.waitForFunction(() => document.querySelector('.page-home .grid.list') !== null);
    assert.equal(await page.evaluate(() => settings.view), 'list');
    await page.close();
  });
});

describe('progress', () => {
  test('texts, fractions and smoothed speed', async () => {
    const page = await openApp();
    const rows = await page.evaluate(() => {
      S.games = [{ id: 'g', name: 'G' }, { id: 'q', name: 'Q' }];
      S.installing = 'g'; S.queue = ['q'];
      const at = (p) => { if (p) S.prog.g = p; else delete S.prog.g; const i = Games.progInfo('g'); return [i.text, i.frac, i.indet, Games.progDetail('g')]; };
      const out = {
        queued: (() => { const i = Games.progInfo('q'); return [i.text, i.frac, i.indet]; })(),
        none: at(null),
        unknownTotal: at({ phase: 'download', received: 5, total: 0 }),
        half: at({ phase: 'download', received: 512 * 1024, total: 1024 * 1024, speed: 0 }),
        roundDown: at({ phase: 'download', received: 999, total: 1000, speed: 2048 }),
        verify: at({ phase: 'verify', received: 0, total: 0 }),
        install: at({ phase: 'install', received: 0, total: 0 }),
        other: at({ phase: 'finish', received: 0, total: 0 }),
      };
      out.speedFirst = Games.nextSpeed({ received: 0, t: 0, speed: 0 }, { received: 1000 }, 1000);
      out.speedNext = Games.nextSpeed({ received: 1000, t: 1000, speed: 300 }, { received: 3000 }, 2000);
      out.speedNoBytes = Games.nextSpeed({ received: 3000, t: 2000, speed: 720 }, { received: 3000 }, 3000);
      out.speedNoPrev = Games.nextSpeed(undefined, { received: 3000 }, 3000);
      // Only the game being installed keeps progress: no game, or another game, is ignored.
      S.prog = {};
      Games.onProgress({ phase: 'download', received: 1, total: 2 });
      Games.onProgress({ game: 'q', phase: 'download', received: 1, total: 2 });
      out.strayKept = Object.keys(S.prog);
      Games.onProgress({ game: 'g', phase: 'download', received: 1, total: 2 });
      out.ownKept = Object.keys(S.prog);
      S.installing = null; S.queue = []; S.prog = {};
      return out;
    });
    assert.deepEqual(rows.queued, ['รอคิว', 0, false]);
    assert.deepEqual(rows.none, ['กำลังเตรียม…', 0, true, 'กำลังเตรียม…']);
    assert.deepEqual(rows.unknownTotal, ['กำลังดาวน์โหลด…', 0, true, 'กำลังดาวน์โหลด…']);
    assert.deepEqual(rows.half, ['50%', 0.5, false, '512 KB / 1.0 MB']);
    assert.deepEqual(rows.roundDown, ['99%', 0.999, false, '999 B / 1000 B · 2 KB/s']);
    assert.deepEqual(rows.verify.slice(0, 3), ['ตรวจลายเซ็น…', 1, true]);
    assert.deepEqual(rows.install.slice(0, 3), ['กำลังติดตั้ง…', 1, true]);
    assert.deepEqual(rows.other.slice(0, 3), ['กำลังเตรียม…', 0, true]);
    assert.equal(rows.speedFirst, 300);
    assert.equal(rows.speedNext, 0.7 * 300 + 0.3 * 2000);
    assert.equal(rows.speedNoBytes, 720);
    assert.equal(rows.speedNoPrev, 0);
    assert.deepEqual(rows.strayKept, []);
    assert.deepEqual(rows.ownKept, ['g']);
    await page.close();
  });
});

describe('install queue', () => {
  test('one at a time, in order; a failure leaves nothing behind and the next starts', async () => {
    const games = catalogue();
    games.push({ ...games[1], id: 'third', name: 'Third', productName: 'THIRD', order: 7 });
    const page = await openApp({ games });
    await page.locator('.card[data-id="sky-forge"] .main-btn').click();
    await page.waitForFunction(() => window.__fake.pending['sky-forge']);
    await page.locator('.card[data-id="third"] .main-btn').click();
    // Queuing again, or queuing the one installing, changes nothing.
    await page.evaluate(() => { Games.enqueue(Games.byId('third')); Games.enqueue(Games.byId('sky-forge')); });
    assert.deepEqual(await page.evaluate(() => [S.installing, S.queue.slice()]), ['sky-forge', ['third']]);
    assert.equal((await cardInfo(page, 'third')).button, 'รอคิว');
    assert.equal((await cardInfo(page, 'sky-forge')).state, 'installing');
    const args = await page.evaluate(() => window.__fake.pending['sky-forge'].args);
    assert.deepEqual(args, { gameId: 'sky-forge', productName: 'SKY-FORGE', exe: 'sky-forge.exe', updater: 'https://files.example/sky-forge/latest.json', pubkey: 'RWQkey', folder: null });

    await page.evaluate(() => Games.onProgress({ game: 'sky-forge', phase: 'download', received: 0, total: 0 }));
    assert.equal((await cardInfo(page, 'sky-forge')).button, 'กำลังดาวน์โหลด…');
    await page.evaluate(() => Games.onProgress({ game: 'sky-forge', phase: 'download', received: 25, total: 100 }));
    assert.equal((await cardInfo(page, 'sky-forge')).button, '25%');
    assert.match(await page.locator('.dl-toggle .foot-mini-text').textContent(), /^Sky Forge · 25 B \/ 100 B/);

    await page.locator('.dl-toggle').click();
    await page.waitForSelector('.drawer .dr-row');
    const rows = await page.$$eval('.drawer .dr-row', (rs) => rs.map((r) => `${r.dataset.id}:${r.querySelector('.dr-sub').textContent}`));
    assert.equal(rows.length, 2);
    assert.match(rows[0], /^sky-forge:25 B \/ 100 B/);
    assert.equal(rows[1], 'third:รอคิว');
    await page.screenshot({ path: path.join(screenshotDir(), 'home-drawer-mock-th.png') });

    await page.evaluate(() => {
      window.__fake.local['SKY-FORGE'] = { installed: true, version: '1.0.0', dir: '/g/sky', exe: '/g/sky/sky', uninstaller: '/g/sky/u', running: false };
      window.__fake.pending['sky-forge'].resolve(window.__fake.local['SKY-FORGE']);
    });
    await page.waitForFunction(() => S.installing === 'third');
    assert.equal((await cardInfo(page, 'sky-forge')).state, 'play');
    assert.deepEqual(await page.$$eval('.drawer .dr-row', (rs) => rs.map((r) => r.dataset.id)), ['third']);

    await page.evaluate(() => window.__fake.pending.third.reject('ดาวน์โหลดไม่สำเร็จ'));
    await page.waitForFunction(() => S.installing === null);
    assert.deepEqual(await page.evaluate(() => [Object.keys(S.prog), S.queue.length]), [[], 0]);
    assert.equal((await cardInfo(page, 'third')).state, 'install');
    await page.waitForFunction(() => [...document.querySelectorAll('.toast.err')].some((t) => t.textContent.includes('ติดตั้ง Third ไม่สำเร็จ: ดาวน์โหลดไม่สำเร็จ')));
    assert.equal(await page.locator('.drawer .dr-empty').textContent(), 'ไม่มีรายการดาวน์โหลด — ทุกเกมเป็นเวอร์ชันล่าสุด');
    await page.close();
  });

  test('a game without an installer is refused; a queued game can be cancelled', async () => {
    const page = await openApp();
    await page.evaluate(() => Games.enqueue(Games.byId('star-hollow')));
    await page.waitForSelector('.toast.err');
    assert.equal(await page.locator('.toast.err .toast-text').textContent(), 'เกมนี้ยังไม่มีไฟล์ติดตั้ง');
    await page.evaluate(() => { S.installing = 'neon-drift'; Games.enqueue(Games.byId('sky-forge')); });
    await page.locator('.card[data-id="sky-forge"] .gear-btn').click();
    await page.locator('.menu button', { hasText: 'ยกเลิกคิว' }).click();
    assert.deepEqual(await page.evaluate(() => S.queue), []);
    assert.equal((await cardInfo(page, 'sky-forge')).state, 'install');
    await page.close();
  });

  test('drawer offers "Update all" only with more than one update', async () => {
    const games = catalogue();
    games[1] = { ...games[1] };
    const local = { 'NEON-DRIFT': installedInfo('1.0.0'), 'SKY-FORGE': installedInfo('1.0.0') };
    const remote = { [games[0].updater]: rel('1.1.0'), [games[1].updater]: rel('1.0.0') };
    const page = await openApp({ games, local, remote });
    await page.locator('.dl-toggle').click();
    await page.waitForSelector('.drawer .dr-update');
    assert.equal(await page.locator('.drawer .dr-all').count(), 0);
    assert.equal(await page.locator('.drawer .dr-update .dr-sub').textContent(), 'v1.0.0 → v1.1.0');
    await page.evaluate(() => { S.remote['sky-forge'] = { version: '2.0.0' }; Games.refreshGame('sky-forge'); Games.renderFoot(); });
    // Re-open so the drawer is rebuilt from the new figures.
    await page.locator('.dl-toggle').click();
    await page.locator('.dl-toggle').click();
    await page.waitForSelector('.drawer:not(.leaving) .dr-all');
    assert.match(await page.locator('.dl-toggle').textContent(), /\(2\)/);
    await page.close();
  });
});

describe('dialogs', () => {
  test('verify lists the missing file and offers Reinstall; uninstall asks first', async () => {
    const games = catalogue();
    const local = { 'NEON-DRIFT': installedInfo('1.0.0') };
    const page = await openApp({ games, local });
    await page.evaluate(() => { window.__fake.verify['NEON-DRIFT'] = { ok: false, issues: ['exe_missing', 'weird_code'], version: '1.0.0', remote: null, outdated: false }; });
    await page.locator('.card[data-id="neon-drift"] .gear-btn').click();
    await page.locator('.menu button', { hasText: 'ตรวจสอบไฟล์' }).click();
    const dlg = page.locator('.modal', { hasText: 'ตรวจสอบไฟล์ Neon Drift' });
    await dlg.waitFor();
    assert.deepEqual(await dlg.locator('.issue').allTextContents(), ['ไม่พบไฟล์เกม (.exe)', 'weird_code']);
    await dlg.locator('.modal-actions .btn-primary', { hasText: 'ติดตั้งใหม่' }).click();
    await page.waitForFunction(() => window.__fake.pending['neon-drift']);
    await page.evaluate(() => window.__fake.pending['neon-drift'].resolve(window.__fake.local['NEON-DRIFT']));
    await page.waitForFunction(() => S.installing === null);

    await page.locator('.card[data-id="neon-drift"] .gear-btn').click();
    await page.locator('.menu button', { hasText: 'ถอนการติดตั้ง' }).click();
    const confirm = page.locator('.modal', { hasText: 'ถอนการติดตั้ง Neon Drift?' });
    await confirm.waitFor();
    await confirm.locator('.btn-ghost', { hasText: 'ยกเลิก' }).click();
    assert.equal((await cardInfo(page, 'neon-drift')).state, 'play');
    await page.locator('.card[data-id="neon-drift"] .gear-btn').click();
    await page.locator('.menu button', { hasText: 'ถอนการติดตั้ง' }).click();
    await page.locator('.modal .btn-danger').click();
    await page.waitForFunction(() => document.querySelector('.card[data-id="neon-drift"]').dataset.state === 'install');
    assert.equal((await cardInfo(page, 'neon-drift')).button, 'ติดตั้ง');
    await page.close();
  });

  test('storage dialog: default, a picked folder, and refused folders', async () => {
    const page = await openApp();
    await page.locator('.storage-box').click();
    const dlg = page.locator('.modal.storage-modal');
    await dlg.waitFor();
    await page.waitForFunction(() => document.querySelector('.st-folder input').value === '/home/player/.local/share/TORVEX/Games');
    const ok190 = '/' + 'a'.repeat(189);
    await page.evaluate((p) => { window.__fake.picks.push('/x/with"quote', '/' + 'b'.repeat(190), null, p); }, ok190);
    const change = dlg.locator('.modal-actions .btn-primary');
    const refused = 'เลือกโฟลเดอร์อื่น (ชื่อยาวเกินไปหรือมีอักขระที่ใช้ไม่ได้)';
    for (let i = 1; i <= 2; i++) {
      await change.click();
      await page.waitForFunction(([t, n]) => [...document.querySelectorAll('.toast.err')].filter((x) => x.textContent === t).length === n, [refused, i]);
    }
    assert.equal(await page.evaluate(() => settings.folder), '');
    await change.click(); // cancelled: nothing
    await page.waitForFunction(() => window.__fake.picks.length === 1);
    assert.equal(await page.evaluate(() => settings.folder), '');
    await change.click();
    await page.waitForFunction((p) => settings.folder === p, ok190);
    assert.equal(await page.locator('.st-folder input').inputValue(), ok190);
    assert.equal(await page.evaluate(() => store.get('settings').folder), ok190);
    await page.waitForFunction((p) => window.__fake.calls.some(([n, a]) => n === 'games_storage' && a.folder === p), ok190);
    await dlg.locator('.modal-actions .btn', { hasText: 'ค่าเริ่มต้น' }).click();
    await page.waitForFunction(() => settings.folder === '');
    await page.waitForFunction(() => document.querySelector('.st-folder input').value === '/home/player/.local/share/TORVEX/Games');
    assert.match(await page.locator('.storage-box').textContent(), /ใช้ไป 290\.57 GB \/ 476\.84 GB \(61%\)/);
    await page.close();
  });
});

describe('banner and popup', () => {
  test('brand slide, one banner, several banners', async () => {
    const img = svgCover(10, 'banner');
    const games = catalogue();
    const cases = [
      [[], { brand: 1, slides: 1, dots: 0, arrows: 0 }],
      [[{ id: 1, title: 'One', image: img, game: 'ghost', url: null }, { id: 2, title: 'Bad', image: 'http://evil.example/x.png' }], { brand: 0, slides: 1, dots: 0, arrows: 0, links: 0 }],
      [[{ id: 1, title: 'A', image: img, game: 'sky-forge' }, { id: 2, title: 'B', image: img, url: 'https://torvex.example/news' }, { id: 3, image: img }], { brand: 0, slides: 3, dots: 3, arrows: 2, links: 2 }],
    ];
    for (const [banners, want] of cases) {
      const page = await openApp({ games, banners });
      const got = await page.evaluate(() => ({
        brand: document.querySelectorAll('.banner .slide-brand').length,
        slides: document.querySelectorAll('.banner .slide').length,
        dots: document.querySelectorAll('.banner .bdot').length,
        arrows: document.querySelectorAll('.banner .barrow').length,
        links: document.querySelectorAll('.banner .slide.link').length,
      }));
      for (const k of Object.keys(want)) assert.equal(got[k], want[k], `${banners.length} banners: ${k}`);
      if (want.slides === 3) {
        await page.locator('.banner .barrow.next').click();
        assert.equal(await page.locator('.banner .bdot.on').getAttribute('aria-label'), '2');
        await page.locator('.banner .barrow.prev').click();
        await page.locator('.banner .barrow.prev').click();
        assert.equal(await page.locator('.banner .bdot.on').getAttribute('aria-label'), '3');
        await page.locator('.banner .bdot').first().click();
        await page.locator('.banner .slide.on .btn').click();
        assert.equal(await page.evaluate(() => S.sel), 'sky-forge');
      }
      if (want.slides === 1 && !want.brand) {
        await page.locator('.banner .slide').click();
        assert.deepEqual(await page.evaluate(() => window.__fake.calls.filter(([n]) => n === 'open_external')), []);
      }
      await page.close();
    }
  });

  test('rotation every 6500 ms pauses under the pointer and restarts when it leaves', async () => {
    const img = svgCover(10, 'banner');
    const banners = [1, 2, 3].map((id) => ({ id, title: `B${id}`, image: img, game: null, url: null }));
    const page = await openApp({ banners, clock: true });
    // Freeze the page's clock, then draw the banner afresh so its timer starts on the frozen clock.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.evaluate(() => go('home', { force: true, silent: true }));
    const on = () => page.locator('.banner .bdot.on').getAttribute('aria-label');
    assert.equal(await on(), '1');
    await page.clock.runFor(6400);
    assert.equal(await on(), '1');
    await page.clock.runFor(200);
    assert.equal(await on(), '2');
    await page.locator('.banner .slide-text').first().hover({ force: true });
    await page.clock.runFor(20000);
    assert.equal(await on(), '2');
    await page.mouse.move(5, 5);
    await page.clock.runFor(6400);
    assert.equal(await on(), '2');
    await page.clock.runFor(200);
    assert.equal(await on(), '3');
    // A manual move restarts the wait; wrapping past the last slide comes back to the first.
    await page.clock.runFor(5000);
    await page.locator('.banner .barrow.next').click();
    assert.equal(await on(), '1');
    await page.mouse.move(5, 5);
    await page.clock.runFor(6400);
    assert.equal(await on(), '1');
    // Leaving the page stops the rotation.
    await page.evaluate(() => go('library', { force: true, silent: true }));
    await page.clock.runFor(20000);
    assert.equal(await page.locator('.banner').count(), 0);
    await page.close();
  });

  test('popup media, keys and facts', async () => {
    const games = catalogue();
    games[0] = { ...games[0], video: `${MEDIA}/t.mp4`, screenshots: [svgCover(200, 'shot 1'), svgCover(260, 'shot 2'), 'javascript:alert(1)'] };
    const local = { 'NEON-DRIFT': installedInfo('1.2.0') };
    const remote = { [games[0].updater]: rel('1.2.0', '2026-11-20') };
    const page = await openApp({ games, local, remote, langCode: 'en' });
    await page.locator('.card[data-id="neon-drift"] .cover').click();
    const v = page.locator('.modal.viewer-modal');
    await v.waitFor();
    assert.equal(await v.locator('.v-thumb').count(), 3);
    assert.equal(await v.locator('.v-thumb .v-tag').count(), 1);
    assert.equal(await v.locator('.v-play').count(), 1);
    await page.keyboard.press('ArrowRight');
    assert.equal(await v.locator('.v-thumb.on').evaluate((t) => [...t.parentNode.children].indexOf(t)), 1);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await v.locator('.v-thumb.on').evaluate((t) => [...t.parentNode.children].indexOf(t)), 2);
    const facts = await v.locator('.facts tr').evaluateAll((rs) => rs.map((r) => [r.cells[0].textContent, r.cells[1].textContent]));
    assert.deepEqual(facts.slice(0, 3), [['Version', 'v1.2.0'], ['Size', '—'], ['Last update', '20 Nov 2026']]);
    assert.equal(await v.locator('.v-actions .main-btn').textContent(), 'Play game');
    await page.screenshot({ path: path.join(screenshotDir(), 'home-popup-mock-en.png') });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.modal.viewer-modal:not(.leaving)') && !document.querySelector('.modal-wrap:not(.leaving) .viewer-modal'));

    // Only a cover: one image, no arrows, no thumbnails; a failed release shows a dash.
    await page.evaluate(() => { S.remote['sky-forge'] = { error: 'offline', at: 1 }; });
    await page.locator('.card[data-id="sky-forge"] .cover').click();
    const v2 = page.locator('.modal-wrap:not(.leaving) .viewer-modal');
    await v2.waitFor();
    assert.deepEqual(await v2.evaluate((m) => [m.querySelectorAll('.v-stage img').length, m.querySelectorAll('.barrow').length, m.querySelectorAll('.v-thumb').length]), [1, 0, 0]);
    assert.equal(await v2.locator('.facts tr').first().locator('td').textContent(), '—');
    await page.close();
  });
});

describe('library', () => {
  test('lists installed and queued games, counts updates, and has an empty view', async () => {
    const games = catalogue();
    const page0 = await openApp({ games });
    await page0.evaluate(() => go('library', { force: true, silent: true }));
    await page0.waitForSelector('.page-library .lib-empty');
    assert.equal(await page0.locator('.page-library .lib-empty b').textContent(), 'ยังไม่มีเกมในคลัง');
    await page0.close();

    const local = { 'NEON-DRIFT': installedInfo('1.0.0'), 'IRON-TIDE': installedInfo('2.0.0') };
    const remote = { [games[0].updater]: rel('1.5.0'), [games[2].updater]: rel('2.1.0'), [games[1].updater]: rel('3.0.0') };
    const page = await openApp({ games, local, remote });
    await page.evaluate(() => go('library', { force: true, silent: true }));
    await page.waitForSelector('.page-library .card');
    assert.deepEqual(await page.$$eval('.page-library .card', (cs) => cs.map((c) => c.dataset.id)), ['neon-drift', 'iron-tide']);
    // iron-tide is under maintenance, yet an installed game with a newer release still counts.
    assert.equal(await page.locator('.update-all').textContent(), 'อัปเดตทั้งหมด (2)');
    await page.locator('.update-all').click();
    await page.waitForFunction(() => S.installing === 'neon-drift' && S.queue.join() === 'iron-tide');
    await page.close();
  });
});

describe('home details', () => {
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  test('banner texts stay clear of the arrows at every window size from the minimum up', async () => {
    const img = svgCover(10, 'banner');
    const banners = [
      { id: 'b-neon', title: 'Neon Drift ซีซันใหม่', subtitle: 'สนามใหม่และรถใหม่ให้ผู้ชมเลือก', image: img, game: 'neon-drift', url: null },
      { id: 'b-long', title: 'Sky Forge อัปเดตใหญ่ประจำฤดูหนาว พร้อมเกาะใหม่และพายุใหม่', subtitle: 'เกาะใหม่ พายุใหม่', image: img, game: 'sky-forge', url: null },
      { id: 'b-site', title: 'ชุมชน TORVEX', subtitle: 'พูดคุยกับผู้เล่นคนอื่น', image: img, game: null, url: 'https://torvex.example/community' },
    ];
    const page = await openApp({ banners });
    // The window's minimum is 1100 × 680; 1280 × 780 is its first size.
    for (const [width, height] of [[1100, 680], [1219, 700], [1280, 780], [1440, 900], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      for (let i = 0; i < banners.length; i++) {
        await page.locator('.banner .bdot').nth(i).click();
        const r = await page.evaluate(() => {
          const box = (el) => { const b = el.getBoundingClientRect(); return { left: b.left, right: b.right, top: b.top, bottom: b.bottom }; };
          const slide = document.querySelector('.banner .slide.on');
          return {
            banner: box(document.querySelector('.banner')),
            arrows: [...document.querySelectorAll('.banner .barrow')].map(box),
            texts: [...slide.querySelectorAll('.slide-text > *')].map(box),
          };
        });
        for (const t of r.texts) {
          for (const a of r.arrows) assert.ok(!overlap(t, a), `${width}×${height} slide ${i}: text ${JSON.stringify(t)} under arrow ${JSON.stringify(a)}`);
          assert.ok(t.top >= r.banner.top && t.bottom <= r.banner.bottom, `${width}×${height} slide ${i}: text outside the banner`);
        }
      }
      if (width === 1280) await page.screenshot({ path: path.join(screenshotDir(), 'home-banner-1280x780.png'), clip: { x: 0, y: 0, width, height: 320 } });
    }
    await page.close();
  });

  test('a double click on a "play" card plays it without opening the popup; a single click opens it', async () => {
    const games = catalogue();
    const local = { 'NEON-DRIFT': installedInfo('1.0.0') };
    const remote = { [games[0].updater]: rel('1.0.0') };
    const page = await openApp({ games, local, remote, clock: true });
    await page.evaluate(() => {
      window.__played = [];
      Games.play = (g) => window.__played.push(g.id);
      window.__viewers = 0;
      new MutationObserver((ms) => { for (const m of ms) for (const n of m.addedNodes) if (n.querySelector && n.querySelector('.viewer-modal')) window.__viewers++; })
        .observe(document.getElementById('layer'), { childList: true });
    });
    const viewers = () => page.evaluate(() => window.__viewers);
    await page.locator('.card[data-id="neon-drift"] .cover').dblclick();
    await page.clock.runFor(2000);
    assert.deepEqual(await page.evaluate(() => window.__played), ['neon-drift']);
    assert.equal(await viewers(), 0);
    assert.equal(await page.evaluate(() => S.sel), 'neon-drift');

    // A game that cannot be played: the double click opens the popup once.
    await page.locator('.card[data-id="sky-forge"] .cover').dblclick();
    await page.clock.runFor(2000);
    assert.equal(await viewers(), 1);
    assert.deepEqual(await page.evaluate(() => window.__played), ['neon-drift']);
    await page.keyboard.press('Escape');
    await page.clock.runFor(2000);

    await page.locator('.card[data-id="neon-drift"] .cover').click();
    await page.clock.runFor(2000);
    assert.equal(await viewers(), 2);
    assert.deepEqual(await page.evaluate(() => window.__played), ['neon-drift']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('list view covers keep 16 : 8 at any row height', async () => {
    const page = await openApp({ settingsPatch: { view: 'list' } });
    for (const width of [1100, 1280, 1920]) {
      await page.setViewportSize({ width, height: 800 });
      const ratios = await page.$$eval('.grid.list .card .cover', (cs) => cs.map((c) => { const b = c.getBoundingClientRect(); return b.width / b.height; }));
      assert.ok(ratios.length > 0);
      for (const r of ratios) assert.ok(Math.abs(r - 2) < 0.02, `${width}: cover ratio ${r.toFixed(3)}`);
    }
    await page.screenshot({ path: path.join(screenshotDir(), 'home-list-view.png') });
    await page.close();
  });

  test('quick page changes raise no uncaught view transition errors', async () => {
    const page = await openApp({ settingsPatch: { reduceMotion: false } });
    assert.equal(await page.evaluate(() => typeof document.startViewTransition), 'function');
    await page.evaluate(() => {
      for (let i = 0; i < 6; i++) { go('library', { silent: true }); go('home', { silent: true }); }
      go('library', { silent: true });
    });
    // Every transition settles: one page is left and it is shown.
    await page.waitForFunction(() => {
      const pages = document.querySelectorAll('#view > .page');
      return pages.length === 1 && !pages[0].hidden && pages[0].classList.contains('page-library');
    });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
