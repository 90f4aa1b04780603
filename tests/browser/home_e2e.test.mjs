// Home, library and the install queue end to end: Chromium on the serve shell, against
// torvex-devserver with the demo game's installers published for neon-drift and sky-forge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  startDevServer, startLauncher, launchBrowser, stopAll, buildDir, repoRoot, screenshotDir, tempDir,
} from './lib/harness.mjs';

const BUILD = buildDir();
const NEEDS = [
  path.join(BUILD, 'host', 'torvex'),
  path.join(BUILD, 'devserver', 'torvex-devserver'),
  path.join(BUILD, 'demo-game', 'torvex-demo-pack'),
];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
// Skipped only on a developer's partial build; CI builds everything, so there it must run.
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.map((f) => path.relative(BUILD, f)).join(', ')}` : false;

const USER = 'homeplayer';
const PASS = 'home-pass-123';
let server;
let app;
let page;
let pickerScript;
let pickedFolder;
let work;
const shots = screenshotDir();

function publishDemo(version) {
  execFileSync(path.join(repoRoot, 'scripts', 'publish-demo-game'), [BUILD, server.data, version], { stdio: 'pipe' });
}

const cardInfo = (id) => page.evaluate((id) => {
  const c = document.querySelector(`.page:not(.exit) .card[data-id="${id}"]`);
  if (!c) return null;
  const b = c.querySelector('.main-btn, .prog-btn');
  return { state: c.dataset.state, label: c.querySelector('.st-label').textContent, button: b.textContent.trim(), disabled: !!b.disabled };
}, id);

const waitState = (id, state, timeout = 60_000) => page.waitForFunction(([id, state]) => {
  const c = document.querySelector(`.page:not(.exit) .card[data-id="${id}"]`);
  return c && c.dataset.state === state;
}, [id, state], { timeout });

async function manage(id, label) {
  await page.locator(`.page:not(.exit) .card[data-id="${id}"] .gear-btn`).click();
  await page.locator('.menu:not(.leaving) button', { hasText: label }).click();
}

async function setLang(code) {
  await page.evaluate((code) => {
    if (window.Settings && typeof Settings.setLang === 'function') Settings.setLang(code);
    else { setSetting('lang', code); applyLang(); rerender(); renderNav(); }
  }, code);
  await page.waitForFunction((code) => document.documentElement.lang === code && lang() === code, code);
}

before(async () => {
  if (skip) return;
  server = await startDevServer();
  publishDemo('1.0.0');
  const r = await server.admin(['add-user', '--username', USER, '--password', PASS, '--tiktok', 'homeplayer']);
  assert.equal(r.code, 0, r.output);
  work = tempDir('tvx-home-e2e-');
  pickedFolder = path.join(work, 'picked games');
  pickerScript = path.join(work, 'picker.txt');
  // One line per pick: cancelled, a 191-character folder (refused), then a real folder.
  const long = path.join(work, 'x'.repeat(191 - work.length - 1));
  assert.equal(long.length, 191);
  fs.writeFileSync(pickerScript, ['', long, pickedFolder, ''].join('\n'));
  app = await startLauncher({ server, configPatch: { folderPicker: `script:${pickerScript}` } });
  const browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1360, height: 860 } });
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.goto(app.url);
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  // Page swaps without view transitions, so each swap is complete when go() returns.
  await page.evaluate(() => { setSetting('reduceMotion', true); applyMotion(); });
  await page.fill('#authCard input[name="identifier"]', USER);
  await page.fill('#authCard input[name="password"]', PASS);
  await page.locator('#authCard button[type="submit"]').click();
  await page.waitForFunction(() => S.loaded && document.querySelectorAll('.page-home .grid .card').length >= 6, null, { timeout: 30_000 });
  // The release refresh after the library load marks the published games' versions.
  await page.waitForFunction(() => S.remote['neon-drift'] && S.remote['neon-drift'].version, null, { timeout: 30_000 });
});
after(async () => {
  await stopAll();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the catalogue shows each seeded state with its label and main button', { skip }, async () => {
  const table = [
    ['neon-drift', 'install', 'ยังไม่ได้ติดตั้ง', 'ติดตั้ง', false],
    ['sky-forge', 'install', 'ยังไม่ได้ติดตั้ง', 'ติดตั้ง', false],
    ['iron-tide', 'maintenance', 'ปิดปรับปรุง', 'ปิดปรับปรุง', true],
    ['star-hollow', 'soon', 'เร็วๆ นี้', 'เร็วๆ นี้', true],
    ['block-party', 'roblox', 'Roblox — เร็วๆ นี้', 'เร็วๆ นี้', true],
    ['vault-zero', 'blocked', 'เล่นไม่ได้ตอนนี้', 'เล่นไม่ได้', true],
  ];
  await setLang('th');
  for (const [id, state, label, button, disabled] of table) {
    assert.deepEqual(await cardInfo(id), { state, label, button, disabled }, id);
  }
  assert.equal(await page.locator('.page-home .card[data-id="neon-drift"] .st-right').textContent(), 'v1.0.0');
});

test('category, sort and search pick and order the real catalogue', { skip }, async () => {
  const ids = () => page.$$eval('.page:not(.exit) .grid .card', (cs) => cs.map((c) => c.dataset.id));
  const pick = async (ddClass, label) => {
    await page.locator(`.page-home .${ddClass} .dd-btn`).click();
    await page.locator('.menu:not(.leaving) button', { hasText: label }).first().click();
  };
  const table = [
    // [category label, sort label, search, expected ids]
    ['แข่งรถ', 'ล่าสุด', '', ['neon-drift']],
    ['ผจญภัย', 'A-Z', '', ['sky-forge', 'star-hollow']],
    ['ทุกเกม', 'A-Z', '', ['block-party', 'iron-tide', 'neon-drift', 'sky-forge', 'star-hollow', 'vault-zero']],
    ['ทุกเกม', 'ยอดนิยม', '', ['neon-drift', 'sky-forge', 'iron-tide', 'star-hollow', 'block-party', 'vault-zero']],
    ['ทุกเกม', 'A-Z', 'นิรภัย', ['vault-zero']],
    ['ติดตั้งแล้ว', 'ล่าสุด', '', []],
  ];
  for (const [cat, sort, q, want] of table) {
    await pick('cat-dd', cat);
    await pick('sort-dd', sort);
    await page.fill('.page-home .home-search input', q);
    await page.waitForFunction((n) => {
      const cards = document.querySelectorAll('.page-home .grid .card').length;
      return n === 0 ? !!document.querySelector('.page-home .grid-empty') : cards === n;
    }, want.length);
    // the search redraw lands 140 ms after typing stops; wait for the expected set
    await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll('.page-home .grid .card')].map((c) => c.dataset.id)) === JSON.stringify(want), want);
    assert.deepEqual(await ids(), want, `${cat} / ${sort} / ${q}`);
  }
  await pick('cat-dd', 'ทุกเกม');
  await pick('sort-dd', 'ล่าสุด');
  await page.fill('.page-home .home-search input', '');
  await page.waitForFunction(() => document.querySelectorAll('.page-home .grid .card').length === 6);
});

test('two queued games install one after the other with visible progress', { skip }, async () => {
  // Record what the screen shows at every progress event the host sends.
  await page.evaluate(() => {
    window.__seen = [];
    const orig = Games.onProgress;
    Games.onProgress = (p) => {
      orig(p);
      const txt = (id) => { const el = document.querySelector(`.page-home .card[data-id="${id}"] .prog-btn`); return el ? el.textContent : null; };
      window.__seen.push({
        game: p.game, phase: p.phase, installing: S.installing, queue: S.queue.slice(),
        neon: txt('neon-drift'), sky: txt('sky-forge'),
        drawer: [...document.querySelectorAll('.drawer:not(.leaving) .dr-row')].map((r) => r.dataset.id),
      });
    };
  });
  await page.locator('.page-home .dl-toggle').click();
  await page.waitForSelector('.drawer .dr-empty');
  // Both presses land before the host can report anything for the first install.
  await page.evaluate(() => {
    document.querySelector('.page-home .card[data-id="neon-drift"] .main-btn').click();
    document.querySelector('.page-home .card[data-id="sky-forge"] .main-btn').click();
  });
  await waitState('neon-drift', 'play');
  await waitState('sky-forge', 'play');
  const seen = await page.evaluate(() => window.__seen);
  const first = seen.filter((s) => s.game === 'neon-drift');
  const second = seen.filter((s) => s.game === 'sky-forge');
  assert.ok(first.length > 0 && second.length > 0, 'progress arrived for both games');
  for (const s of first) {
    assert.equal(s.installing, 'neon-drift');
    assert.deepEqual(s.queue, ['sky-forge']);
    assert.equal(s.sky, 'รอคิว');
    assert.ok(s.neon && s.neon !== 'รอคิว', `neon-drift shows progress: ${s.neon}`);
    assert.deepEqual(s.drawer, ['neon-drift', 'sky-forge']);
  }
  for (const s of second) {
    assert.equal(s.installing, 'sky-forge');
    assert.deepEqual(s.queue, []);
    assert.deepEqual(s.drawer, ['sky-forge']);
  }
  assert.ok(first.some((s) => s.phase === 'download'), 'a download phase was shown');
  assert.deepEqual(await cardInfo('neon-drift'), { state: 'play', label: 'พร้อมเล่น', button: 'เล่น', disabled: false });
  await page.locator('.page-home .dr-x').click();
  await page.waitForFunction(() => !document.querySelector('.drawer'));

  await page.evaluate(() => go('library', { force: true, silent: true }));
  await page.waitForFunction(() => document.querySelectorAll('.page-library .grid .card').length === 2);
  assert.deepEqual(await page.$$eval('.page-library .card', (cs) => cs.map((c) => c.dataset.id)), ['neon-drift', 'sky-forge']);
  assert.match(await page.locator('.page-library .page-sub').textContent(), /^2 เกมในเครื่อง · ใช้พื้นที่ /);
  const dirs = await page.evaluate(() => [S.local['neon-drift'].dir, S.local['sky-forge'].dir]);
  const defaultFolder = await page.evaluate(() => invoke('default_games_folder'));
  assert.equal(dirs[0], path.join(defaultFolder, 'Neon Drift'));
  assert.equal(dirs[1], path.join(defaultFolder, 'Sky Forge'));
  await page.evaluate(() => go('home', { force: true, silent: true }));
});

test('storage dialog: a cancelled pick, a 191-character folder refused, then a picked folder', { skip }, async () => {
  await page.locator('.page-home .storage-box').click();
  const dlg = page.locator('.modal.storage-modal');
  await dlg.waitFor();
  const change = dlg.locator('.modal-actions .btn-primary');
  await change.click(); // cancelled: nothing changes
  await page.waitForFunction(() => !document.querySelector('.modal.storage-modal .btn-primary.busy'));
  await change.click(); // 191 characters: refused
  await page.waitForFunction(() => [...document.querySelectorAll('.toast.err')].some((t) => t.textContent === 'เลือกโฟลเดอร์อื่น (ชื่อยาวเกินไปหรือมีอักขระที่ใช้ไม่ได้)'));
  assert.equal(await page.evaluate(() => settings.folder), '');
  await change.click();
  await page.waitForFunction((p) => settings.folder === p, pickedFolder);
  assert.equal(await page.locator('.st-folder input').inputValue(), pickedFolder);
  await page.waitForFunction((p) => S.storage && S.storage.folder === p, pickedFolder);
  await page.keyboard.press('Escape');
});

test('a newer release shows Update, counts in "Update all", and updates in the old folder', { skip }, async () => {
  publishDemo('1.1.0');
  await page.evaluate(() => Games.refreshRemote());
  await waitState('neon-drift', 'update');
  assert.deepEqual(await cardInfo('neon-drift'), { state: 'update', label: 'มีอัปเดต', button: 'อัปเดต', disabled: false });
  const before = await page.evaluate(() => S.local['neon-drift'].dir);
  await page.evaluate(() => go('library', { force: true, silent: true }));
  await page.waitForSelector('.page-library .update-all');
  assert.equal(await page.locator('.page-library .update-all').textContent(), 'อัปเดตทั้งหมด (2)');
  await page.locator('.page-library .update-all').click();
  await page.waitForFunction(() => S.local['neon-drift'].version === '1.1.0' && S.local['sky-forge'].version === '1.1.0' && !S.installing, null, { timeout: 60_000 });
  await waitState('neon-drift', 'play');
  assert.equal(await page.evaluate(() => S.local['neon-drift'].dir), before);
  assert.ok(!before.startsWith(pickedFolder));
  assert.equal(await page.locator('.page-library .update-all').count(), 0);
});

test('uninstall after a confirm returns the card to Install; the next install uses the picked folder, then Default', { skip }, async () => {
  await page.evaluate(() => go('home', { force: true, silent: true }));
  await manage('sky-forge', 'ถอนการติดตั้ง');
  await page.locator('.modal .btn-danger', { hasText: 'ถอนการติดตั้ง' }).click();
  await waitState('sky-forge', 'install');
  assert.deepEqual(await cardInfo('sky-forge'), { state: 'install', label: 'ยังไม่ได้ติดตั้ง', button: 'ติดตั้ง', disabled: false });

  await page.locator('.page-home .card[data-id="sky-forge"] .main-btn').click();
  await waitState('sky-forge', 'play');
  assert.equal(await page.evaluate(() => S.local['sky-forge'].dir), path.join(pickedFolder, 'Sky Forge'));

  await page.locator('.page-home .storage-box').click();
  await page.locator('.modal.storage-modal .modal-actions .btn', { hasText: 'ค่าเริ่มต้น' }).click();
  await page.waitForFunction(() => settings.folder === '');
  const defaultFolder = await page.evaluate(() => invoke('default_games_folder'));
  await page.waitForFunction((d) => document.querySelector('.st-folder input').value === d, defaultFolder);
  await page.keyboard.press('Escape');
  await manage('sky-forge', 'ถอนการติดตั้ง');
  await page.locator('.modal .btn-danger').click();
  await waitState('sky-forge', 'install');
  await page.locator('.page-home .card[data-id="sky-forge"] .main-btn').click();
  await waitState('sky-forge', 'play');
  assert.equal(await page.evaluate(() => S.local['sky-forge'].dir), path.join(defaultFolder, 'Sky Forge'));
});

test('verify of a game whose executable was deleted offers Reinstall', { skip }, async () => {
  const exe = await page.evaluate(() => S.local['neon-drift'].exe);
  assert.ok(exe && fs.existsSync(exe), `executable ${exe}`);
  fs.rmSync(exe);
  await manage('neon-drift', 'ตรวจสอบไฟล์');
  const dlg = page.locator('.modal', { hasText: 'ตรวจสอบไฟล์ Neon Drift' });
  await dlg.waitFor();
  assert.deepEqual(await dlg.locator('.issue').allTextContents(), ['ไม่พบไฟล์เกม (.exe)']);
  await dlg.locator('.modal-actions .btn-primary', { hasText: 'ติดตั้งใหม่' }).click();
  await page.waitForFunction(() => S.local['neon-drift'].installed && !S.installing, null, { timeout: 60_000 });
  assert.ok(fs.existsSync(exe));
});

test('screenshots of home, library, popup and drawer in both languages', { skip }, async () => {
  const noToasts = () => page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
  await page.evaluate(() => Games.refreshStorage());
  for (const code of ['th', 'en']) {
    await setLang(code);
    await noToasts();
    await page.evaluate(() => { setSetting('view', 'grid'); go('home', { force: true, silent: true }); });
    await page.waitForSelector('.page-home .grid .card');
    await page.screenshot({ path: path.join(shots, `home-grid-${code}.png`) });
    await page.evaluate(() => { setSetting('view', 'list'); go('home', { force: true, silent: true }); });
    await page.waitForSelector('.page-home .grid.list .card');
    await page.screenshot({ path: path.join(shots, `home-list-${code}.png`) });
    await page.evaluate(() => { setSetting('view', 'grid'); go('library', { force: true, silent: true }); });
    await page.waitForSelector('.page-library .grid .card');
    await page.screenshot({ path: path.join(shots, `library-${code}.png`) });
    await page.locator('.page-library .dl-toggle').click();
    await page.waitForSelector('.drawer');
    await page.screenshot({ path: path.join(shots, `drawer-${code}.png`) });
    await page.locator('.page-library .dl-toggle').click();
    await page.evaluate(() => go('home', { force: true, silent: true }));
    await page.locator('.page-home .card[data-id="neon-drift"] .cover').click();
    await page.waitForSelector('.modal.viewer-modal');
    await page.screenshot({ path: path.join(shots, `popup-${code}.png`) });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.modal-wrap:not(.leaving) .viewer-modal'));
    await page.locator('.page-home .storage-box').click();
    await page.waitForSelector('.modal.storage-modal');
    await page.waitForFunction(() => /\d/.test(document.querySelector('.st-drive').textContent));
    await page.screenshot({ path: path.join(shots, `storage-${code}.png`) });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.modal-wrap:not(.leaving) .storage-modal'));
  }
  await setLang('th');
});
