// A new player's first hour end to end: Chromium on the serve shell against torvex-devserver,
// with a fresh profile, a live helper that is missing (and one that may not run), a file
// manager that never answers and scripted file dialogs. What's new stays quiet, the pages speak
// of this system (Linux), the pre-game check names the host's real failure, a reveal failure
// stays silent, a backup with a byte-order mark is restored and a failed save names the file.
// Screenshots of the report and the settings at the default and the minimum window size.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startDevServer, startLauncher, launchBrowser, stopAll, buildDir, screenshotDir, tempDir, fakeFileManager, appPageHelpers,
} from './lib/harness.mjs';

const BUILD = buildDir();
const NEEDS = [path.join(BUILD, 'host', 'torvex'), path.join(BUILD, 'devserver', 'torvex-devserver')];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.map((f) => path.relative(BUILD, f)).join(', ')}` : false;

const USER = 'firsthour';
const PASS = 'first-hour-123';
const shots = screenshotDir();
let server;
let app;
let browser;
let context;
let page;
let work;
let revealLog;
let bomBackup;
let unwritable;

const toastTexts = (kind) => page.$$eval('#toasts .toast' + (kind ? '.' + kind : '') + ' .toast-text', (t) => t.map((x) => x.textContent));
const { toastSeen, clearToasts, goPage, setLang } = appPageHelpers(() => page);

before(async () => {
  if (skip) return;
  server = await startDevServer();
  let r = await server.admin(['add-user', '--username', USER, '--password', PASS, '--tiktok', 'firsthour', '--email', 'first@example.com']);
  assert.equal(r.code, 0, r.output);
  r = await server.admin(['seed-usage', '--username', USER, '--days', '40']);
  assert.equal(r.code, 0, r.output);
  work = tempDir('tvx-first-hour-');
  // A file manager that never answers: xdg-open fails (after noting the call), no session bus.
  const { bin, log } = fakeFileManager(work, 3);
  revealLog = log;
  // The file dialogs answer in this order: a backup saved by an editor with a byte-order mark
  // (restore), then a file in a folder that does not exist (backup).
  bomBackup = path.join(work, 'bom-backup.json');
  fs.writeFileSync(bomBackup, '\uFEFF' + JSON.stringify({ app: 'TORVEX', kind: 'settings-backup', version: '1.1.0', settings: { theme: 'purple' }, live: null }, null, 2));
  unwritable = path.join(work, 'no-such-folder', 'TORVEX-backup.json');
  const dialogs = path.join(work, 'dialogs.txt');
  fs.writeFileSync(dialogs, [bomBackup, unwritable].join('\n') + '\n');
  app = await startLauncher({
    server,
    configPatch: { fileDialogs: `script:${dialogs}`, liveHelperPath: path.join(work, 'gone', 'tvx-live') },
    env: { PATH: `${bin}:${process.env.PATH}` },
  });
  browser = await launchBrowser();
  context = await browser.newContext({ viewport: { width: 1280, height: 780 }, timezoneId: 'UTC', ignoreHTTPSErrors: true });
  page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  // A fresh profile: nothing stored before the first start.
  await page.goto(app.url);
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  await page.fill('#authCard input[name="identifier"]', USER);
  await page.fill('#authCard input[name="password"]', PASS);
  await page.locator('#authCard button[type="submit"]').click();
  await page.waitForFunction(() => S.loaded && window.News && News.isReady(), null, { timeout: 30_000 });
  await page.evaluate(() => { setSetting('reduceMotion', true); applyAllSettings(); });
});
after(async () => {
  await stopAll();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('a fresh profile\'s first sign-in has no news', { skip }, async () => {
  await page.evaluate(() => { News.refresh(); renderNav(); return new Promise((r) => setTimeout(r, 150)); });
  const shown = await page.evaluate(() => ({
    list: News.list().length,
    bell: document.querySelector('#newsBell .news-count').hidden,
    dots: document.querySelectorAll('.news-dot').length,
    sidebar: document.querySelectorAll('.nav-item .nav-new').length,
  }));
  assert.deepEqual(shown, { list: 0, bell: true, dots: 0, sidebar: 0 });
});

test('the host says it runs on Linux and the settings speak of signing in (both languages)', { skip }, async () => {
  assert.equal(await page.evaluate(() => S.platform), 'linux');
  for (const [code, title, sub] of [['th', 'เปิดโปรแกรมเมื่อเข้าสู่ระบบ', 'TORVEX เปิดเองเมื่อคุณเข้าสู่ระบบเดสก์ท็อป'], ['en', 'Start when I sign in', 'TORVEX opens when you sign in to your desktop']]) {
    await setLang(code);
    await goPage('settings');
    const row = page.locator('.page-settings .st-row:has(.js-autostart)');
    assert.deepEqual([await row.locator('b').textContent(), await row.locator('small').textContent()], [title, sub], code);
    assert.doesNotMatch(await page.locator('.page-settings').textContent(), /Windows/, code);
  }
});

test('the pre-game check names the host\'s real failure for a missing live helper', { skip }, async () => {
  await setLang('th');
  const text = await page.evaluate(() => invoke('live_start', { args: {} }).then(() => 'started', (e) => errText(e)));
  assert.match(text, /^หาโปรแกรมระบบไลฟ์ไม่เจอ: No such file or directory: /);
  // The whole check: the live row fails with the reason for this system.
  await page.evaluate(() => {
    window.__pf = 'waiting';
    api('/tvx/launch', { game: 'neon-drift' }).then((pass) => Games.preflight(Games.byId('neon-drift'), pass)).then((v) => { window.__pf = v; });
  });
  await page.waitForFunction(() => {
    const row = document.querySelector('.pf-row[data-row="live"]');
    return row && row.dataset.state === 'fail';
  }, null, { timeout: 30_000 });
  assert.equal(await page.locator('.pf-row[data-row="live"] small, .pf-row[data-row="live"] .pf-txt > :not(b)').first().textContent(),
    'ไฟล์ระบบไลฟ์ (tvx-live) หายไปจากโฟลเดอร์ของ TORVEX — ติดตั้ง TORVEX ใหม่');
  await page.locator('.pf-acts .btn-ghost').click();
  await page.waitForFunction(() => window.__pf === false);
});

test('the pre-game check names the host\'s real failure for a live helper that may not run', { skip }, async () => {
  const notExec = path.join(work, 'tvx-live-not-exec');
  fs.writeFileSync(notExec, '#!/bin/sh\nexit 0\n', { mode: 0o644 });
  const other = await startLauncher({ server, configPatch: { liveHelperPath: notExec } });
  const p2 = await context.newPage();
  await p2.goto(other.url);
  await p2.waitForFunction(() => window.App && window.Games && typeof Games.liveStartReason === 'function', null, { timeout: 30_000 });
  const got = await p2.evaluate(async () => {
    const text = await invoke('live_start', { args: {} }).then(() => 'started', (e) => errText(e));
    return { text, reason: Games.liveStartReason(text), platform: S.platform };
  });
  assert.equal(got.text, 'เปิดโปรแกรมระบบไลฟ์ไม่ได้: Permission denied');
  // A profile of its own (another origin): the default language, English.
  assert.deepEqual([got.platform, got.reason], ['linux', 'The live system file (tvx-live) may not be run (Permission denied) — reinstall TORVEX or make it executable with chmod +x']);
  await p2.close();
  await other.stop();
});

test('a gallery download with no file manager answering says where the pictures are, and nothing else', { skip }, async () => {
  await setLang('en');
  await goPage('home');
  await page.evaluate(() => Games.openViewer(Games.byId('neon-drift')));
  await page.locator('.viewer .v-gallery').click();
  await page.waitForFunction(() => document.querySelectorAll('.gl-wrap .gl-tile:not(.ph)').length === 6, null, { timeout: 20_000 });
  await clearToasts();
  await page.locator('.gl-all').click();
  await toastSeen('Saved 6 pictures to Downloads/TORVEX/Neon Drift');
  const folder = path.join(app.home, 'Downloads', 'TORVEX', 'Neon Drift');
  for (let i = 0; i < 200 && !(fs.existsSync(revealLog) && fs.readFileSync(revealLog, 'utf8').includes(folder)); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(fs.readFileSync(revealLog, 'utf8').includes(folder), 'the file manager was asked');
  await page.waitForFunction(() => !document.querySelector('.gl-all').disabled);
  // The failed reveal has come back by now (the download's finally ran after it was asked).
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  assert.deepEqual(await toastTexts('err'), []);
  await page.evaluate(() => { for (const m of modals.slice()) m.close(true); });
});

test('a backup with a byte-order mark is restored; a failed backup names the chosen file', { skip }, async () => {
  await goPage('settings');
  await clearToasts();
  await page.locator('.page-settings .js-restore').click();
  await toastSeen('Restored');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'purple');
  await clearToasts();
  await page.locator('.page-settings .js-backup').click();
  await page.waitForFunction(() => document.querySelector('#toasts .toast.err'));
  const [err] = await toastTexts('err');
  assert.ok(err.includes(unwritable + ': '), err);
  assert.doesNotMatch(err, /\.tmp/);
  await page.evaluate(() => Settings.set('theme', 'red'));
});

test('screenshots: the report and the settings at 1280 × 780 and 1100 × 680 in both languages', { skip }, async () => {
  await page.evaluate(() => store.set('reportRange', { days: 30 }));
  for (const [w, hgt] of [[1280, 780], [1100, 680]]) {
    await page.setViewportSize({ width: w, height: hgt });
    for (const code of ['th', 'en']) {
      await setLang(code);
      await goPage('report');
      await page.waitForFunction(() => document.querySelector('.page-report .rp-line svg') && document.querySelector('.page-report .donut'), null, { timeout: 20_000 });
      await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
      // The donut's legend stays inside its panel and shows the whole game names.
      const legend = await page.evaluate(() => {
        const panel = document.querySelector('.page-report .legend').closest('.pcard, .rp-panel, section');
        const p = panel.getBoundingClientRect();
        return Array.from(document.querySelectorAll('.page-report .legend-label')).map((e) => {
          const r = e.getBoundingClientRect();
          return { name: e.textContent, inside: r.left >= p.left - 0.5 && r.right <= p.right + 0.5, whole: e.scrollWidth <= e.clientWidth + 1 };
        });
      });
      assert.ok(legend.length > 0);
      await page.screenshot({ path: path.join(shots, `first-hour-report-${code}-${w}x${hgt}.png`) });
      for (const l of legend) assert.deepEqual([l.name, l.inside, l.whole], [l.name, true, true], `${w}×${hgt} ${code}`);
      await goPage('settings');
      await page.screenshot({ path: path.join(shots, `first-hour-settings-${code}-${w}x${hgt}.png`) });
      await page.evaluate(() => document.querySelector('.page-settings .js-autostart').scrollIntoView({ block: 'center' }));
      await page.screenshot({ path: path.join(shots, `first-hour-settings-${code}-${w}x${hgt}-startup.png`) });
    }
  }
});
