// What's new, the usage report, account, settings and the game gallery end to end: Chromium on
// the serve shell against torvex-devserver (a seeded usage history, scripted file dialogs, a
// recording file manager), plus screenshots of every page in both languages and every theme.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {
  startDevServer, startLauncher, launchBrowser, stopAll, buildDir, screenshotDir, tempDir, fakeFileManager, appPageHelpers,
} from './lib/harness.mjs';

const BUILD = buildDir();
const NEEDS = [path.join(BUILD, 'host', 'torvex'), path.join(BUILD, 'devserver', 'torvex-devserver')];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.map((f) => path.relative(BUILD, f)).join(', ')}` : false;

const USER = 'pageplayer';
const PASS = 'pages-pass-123';
let server;
let app;
let browser;
let page;
let work;
let revealLog;
let dialogs;
let backupFile;
const shots = screenshotDir();

// A real PNG of any size (one grey row repeated), for the avatar upload.
function png(w, h) {
  const crc = (buf) => {
    let c = ~0;
    for (const b of buf) { c ^= b; for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1)); }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4); c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 0;
  const row = Buffer.alloc(w + 1, 0x80); row[0] = 0;
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const { toastSeen, clearToasts, goPage, setLang } = appPageHelpers(() => page);
async function signIn() {
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  await page.fill('#authCard input[name="identifier"]', USER);
  await page.fill('#authCard input[name="password"]', PASS);
  await page.locator('#authCard button[type="submit"]').click();
  await page.waitForFunction(() => S.loaded && window.News && News.isReady(), null, { timeout: 30_000 });
}
async function openGallery() {
  await goPage('home');
  await page.evaluate(() => Games.openViewer(Games.byId('neon-drift')));
  await page.locator('.viewer .v-gallery').click();
  await page.waitForFunction(() => document.querySelectorAll('.gl-wrap .gl-tile:not(.ph)').length === 6, null, { timeout: 20_000 });
}
const closeModals = () => page.evaluate(() => { for (const m of modals.slice()) m.close(true); });

before(async () => {
  if (skip) return;
  server = await startDevServer();
  let r = await server.admin(['add-user', '--username', USER, '--password', PASS, '--tiktok', 'pageplayer', '--email', 'page@example.com']);
  assert.equal(r.code, 0, r.output);
  r = await server.admin(['seed-usage', '--username', USER, '--days', '120']);
  assert.equal(r.code, 0, r.output);
  work = tempDir('tvx-pages-e2e-');
  // The file manager: a recording xdg-open, and no session bus.
  const { bin, log } = fakeFileManager(work);
  revealLog = log;
  // The file dialogs answer in this order (an empty line = cancelled).
  backupFile = path.join(work, 'backup.json');
  const notOurs = path.join(work, 'not-ours.json');
  const truncated = path.join(work, 'truncated.json');
  const huge = path.join(work, 'huge.json');
  fs.writeFileSync(notOurs, JSON.stringify({ app: 'SOMETHING', settings: { theme: 'red' } }));
  fs.writeFileSync(truncated, '{"app":"TORVEX","kind":"settings-backup","settings":{"theme":"re');
  fs.writeFileSync(huge, Buffer.alloc(8 * 1024 * 1024 + 1, 0x20));
  dialogs = path.join(work, 'dialogs.txt');
  fs.writeFileSync(dialogs, [backupFile, '', notOurs, truncated, huge, '', backupFile, ''].join('\n'));
  app = await startLauncher({ server, configPatch: { fileDialogs: `script:${dialogs}` }, env: { PATH: `${bin}:${process.env.PATH}` } });
  browser = await launchBrowser();
  // The devserver's own authority is not the browser's: let its pictures show in screenshots.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'UTC', ignoreHTTPSErrors: true });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.goto(app.url);
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  await page.evaluate(() => { setSetting('reduceMotion', true); setSetting('lang', 'th'); applyAllSettings(); });
  // This profile stands for a machine that used the launcher before the news began: stored
  // settings, no news base yet (the boot of a fresh profile made one; forget it and start again).
  await page.evaluate(() => localStorage.removeItem('tvx.newsBase'));
  await page.reload();
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  await signIn();
});
after(async () => {
  await stopAll();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('what\'s new: marks stay until seen, and stay gone after a restart', { skip }, async () => {
  const count = () => page.evaluate(() => { const c = document.querySelector('#newsBell .news-count'); return c.hidden ? 0 : Number(c.textContent === '9+' ? 10 : c.textContent); });
  // This machine used the launcher before the news began (it has stored settings): every feature.
  const total = await page.evaluate(() => News.list().length);
  assert.equal(total, 9);
  assert.equal(await count(), 9);
  await goPage('settings');
  await page.waitForSelector('.page-settings [data-news="lang:menu"].has-news > .news-dot');
  await page.locator('.page-settings [data-news="lang:menu"] .st-card-h').click();
  await page.waitForFunction(() => !document.querySelector('.page-settings [data-news="lang:menu"] .news-dot'));
  assert.equal(await page.evaluate(() => News.list().length), 8);
  // The bell lists the rest and marks them all.
  await page.locator('#newsBell').click();
  assert.equal(await page.locator('.menu.news-menu .news-item').count(), 8);
  await page.screenshot({ path: path.join(shots, 'pages-news-list-th.png') });
  await page.locator('.menu.news-menu .news-all').click();
  await page.waitForFunction(() => document.querySelector('#newsBell .news-count').hidden);
  // Restart the page: the session and the seen marks come back from the disk and the profile.
  await page.reload();
  await page.waitForFunction(() => window.App && App.signedIn && S.loaded && News.isReady(), null, { timeout: 30_000 });
  assert.equal(await page.evaluate(() => News.list().length), 0);
  assert.equal(await count(), 0);
  await page.locator('#newsBell').click();
  await page.waitForSelector('.menu .news-empty');
  await page.keyboard.press('Escape');
});

test('report: figures and charts match the devserver\'s stats for the seeded account', { skip }, async () => {
  for (const days of [7, 30, 90]) {
    await page.evaluate((d) => store.set('reportRange', { days: d }), days);
    await goPage('report');
    await page.waitForFunction(() => document.querySelector('.page-report .rp-line svg') && document.querySelector('.page-report .rp-bars svg'), null, { timeout: 20_000 });
    const stats = await page.evaluate((d) => api('/tvx/stats', { days: d }), days);
    assert.equal(stats.success, true);
    const shown = await page.evaluate(() => ({
      figs: Array.from(document.querySelectorAll('.page-report .rp-fig-v')).map((e) => e.textContent),
      points: document.querySelectorAll('.page-report .rp-line .chart-dots circle').length,
      lineD: document.querySelector('.page-report .rp-line .chart-line').getAttribute('d'),
      bars: document.querySelectorAll('.page-report .rp-bars .chart-bars rect').length,
      legend: Array.from(document.querySelectorAll('.page-report .legend-label')).map((e) => e.textContent),
      sum: Array.from(document.querySelectorAll('.page-report .rp-sum-row b')).map((e) => e.textContent),
    }));
    const t = stats.totals;
    const expected = await page.evaluate((t) => [nf(hours(t.appSeconds), 1), nf(t.launches), nf(t.distinctGames), nf(hours(t.avgSecondsPerDay), 1)], t);
    assert.deepEqual(shown.figs, expected, `figures for ${days} days`);
    // One point per day of the period; above 31 points only the highlighted one has a dot; the
    // bars show the last 31.
    const curveSegments = shown.lineD.split('C').length - 1;
    assert.equal(curveSegments, days - 1);
    assert.equal(shown.points, days <= 31 ? days : 1);
    assert.equal(shown.bars, Math.min(days, 31));
    const names = await page.evaluate((gs) => gs.slice(0, 5).map((g) => Games.byId(g.game).name), stats.games);
    assert.deepEqual(shown.legend, names);
    assert.equal(names.length, 3);
    assert.equal(shown.sum.length, 7); // the live rows: one stream was seeded
    assert.equal(shown.sum[5], '321');
    // The last day's bar is today's seeded time.
    const today = stats.daily[stats.daily.length - 1];
    const lastBar = await page.evaluate(() => {
      const rects = document.querySelectorAll('.page-report .rp-bars .chart-bars rect');
      const r = rects[rects.length - 1];
      r.dispatchEvent(new PointerEvent('pointerenter'));
      return document.querySelector('.page-report .rp-bars .chart-tip span').textContent;
    });
    assert.equal(lastBar, await page.evaluate((s) => nf(hours(s), 1) + ' ' + tr('ชั่วโมง'), today.seconds));
  }
});

test('report: the server\'s failure answer is shown with a retry', { skip }, async () => {
  await page.evaluate(() => store.set('reportRange', { from: '2020-01-01T00:00:00.000Z', to: '2026-01-01T00:00:00.000Z' }));
  await goPage('report');
  await page.waitForSelector('.page-report .rp-fail');
  const text = await page.locator('.page-report .rp-fail').textContent();
  assert.match(text, /โหลดรายงานไม่ได้/);
  assert.match(text, /ช่วงวันที่ไม่ถูกต้อง/);
  await page.evaluate(() => store.set('reportRange', { days: 7 }));
  await page.locator('.page-report .rp-fail button').click();
  await page.waitForSelector('.page-report .rp-line svg');
  // A custom range with the first day after the last never reaches the server.
  await page.locator('.page-report .rp-custom').click();
  await page.fill('.menu .rp-date[name="from"]', '2026-12-10');
  await page.fill('.menu .rp-date[name="to"]', '2026-12-01');
  await page.locator('.menu .rp-range .btn-primary').click();
  await toastSeen('ช่วงวันที่ไม่ถูกต้อง');
  await page.keyboard.press('Escape');
});

test('account: details, names, avatar and sign out everywhere', { skip }, async () => {
  await goPage('account');
  const line = () => page.locator('.page-account .ac-form .err-text').textContent();
  // Nothing changed: a toast and no call.
  await page.locator('.page-account .js-save').click();
  await toastSeen('ไม่มีอะไรเปลี่ยน');
  // A change needs the current password, and the server checks it.
  await page.fill('.page-account input[name="username"]', 'pageplayer2');
  await page.locator('.page-account .js-save').click();
  assert.equal(await line(), 'กรอกรหัสผ่านปัจจุบันเพื่อยืนยัน');
  await page.fill('.page-account input[name="currentPassword"]', 'wrong-password');
  await page.locator('.page-account .js-save').click();
  await page.waitForFunction(() => { const e = document.querySelector('.page-account .ac-form .err-text'); return e && e.textContent && e.textContent !== 'กรอกรหัสผ่านปัจจุบันเพื่อยืนยัน'; });
  assert.equal(await page.evaluate(() => S.account.username), USER);
  await page.fill('.page-account input[name="currentPassword"]', PASS);
  await page.locator('.page-account .js-save').click();
  await toastSeen('บันทึกข้อมูลบัญชีแล้ว');
  assert.equal(await page.evaluate(() => S.account.username), 'pageplayer2');
  assert.equal(await page.locator('#chipName').textContent(), 'pageplayer2');

  // Roblox: refused on the page, then set once (no button to change it afterwards).
  await page.locator('.page-account .js-roblox').click();
  await page.fill('.ac-roblox-modal input[name="roblox"]', 'ab');
  await page.locator('.ac-roblox-modal .btn-primary').click();
  assert.match(await page.locator('.ac-roblox-modal .err-text').textContent(), /ชื่อ Roblox/);
  await page.fill('.ac-roblox-modal input[name="roblox"]', 'Player_1');
  await page.locator('.ac-roblox-modal .btn-primary').click();
  await toastSeen('บันทึกชื่อ Roblox แล้ว');
  await page.waitForSelector('.page-account .ac-rb .chip.ok');
  assert.equal(await page.locator('.page-account .js-roblox').count(), 0);

  // TikTok: the page's rule, then the server's 7-day rule shows in the dialog.
  await page.locator('.page-account .js-tiktok').click();
  await page.fill('.ac-tiktok-modal input[name="tiktok"]', 'bad name!');
  await page.locator('.ac-tiktok-modal .btn-primary').click();
  assert.match(await page.locator('.ac-tiktok-modal .err-text').textContent(), /ชื่อ TikTok ใช้ได้แค่/);
  await page.fill('.ac-tiktok-modal input[name="tiktok"]', '@new.name');
  await page.locator('.ac-tiktok-modal .btn-primary').click();
  await page.waitForFunction(() => !document.querySelector('.ac-tiktok-modal') || document.querySelector('.ac-tiktok-modal .err-text').textContent);
  const tkError = await page.evaluate(() => { const e = document.querySelector('.ac-tiktok-modal .err-text'); return e ? e.textContent : null; });
  if (tkError) await closeModals(); // the devserver refused the change (set within 7 days)
  else assert.equal(await page.evaluate(() => S.account.tiktok), 'new.name');

  // Avatar: a large picture goes up as a small square; a file that lies about its type is refused.
  const big = path.join(work, 'big.png');
  fs.writeFileSync(big, png(3000, 2000));
  let chooser = page.waitForEvent('filechooser');
  await page.locator('.page-account .ac-cam').click();
  await (await chooser).setFiles(big);
  await toastSeen('เปลี่ยนรูปโปรไฟล์แล้ว', 30_000);
  assert.equal(await page.evaluate(() => S.account.customAvatar), true);
  await page.waitForSelector('.page-account .ac-remove');
  const liar = path.join(work, 'liar.png');
  fs.writeFileSync(liar, 'this is not a picture');
  chooser = page.waitForEvent('filechooser');
  await page.locator('.page-account .ac-cam').click();
  await (await chooser).setFiles(liar);
  await toastSeen('อ่านไฟล์รูปไม่ได้');
  await page.locator('.page-account .ac-remove').click();
  await page.waitForFunction(() => S.account.customAvatar === false);

  // Sign out everywhere keeps this machine signed in.
  await page.locator('.page-account .js-logout-all').click();
  await page.locator('.modal .btn-danger').click();
  await toastSeen('ออกจากระบบเครื่องอื่นทั้งหมดแล้ว');
  assert.equal(await page.evaluate(() => App.signedIn), true);
});

test('settings: start-up entry, backup round trip and refused backups', { skip }, async () => {
  await goPage('settings');
  const entry = path.join(app.home, '.config', 'autostart', 'TORVEX.desktop');
  await page.waitForFunction(() => document.querySelector('.page-settings .js-autostart').getAttribute('aria-checked') === 'false');
  await page.locator('.page-settings .js-autostart').click();
  // On Linux the switch speaks of signing in, not of Windows.
  assert.equal(await page.locator('.page-settings .st-row:has(.js-autostart) b').textContent(), 'เปิดโปรแกรมเมื่อเข้าสู่ระบบ');
  await toastSeen('TORVEX จะเปิดเองเมื่อเข้าสู่ระบบ');
  assert.match(fs.readFileSync(entry, 'utf8'), /^Exec=".*torvex" --autostart$/m);
  assert.equal(await page.evaluate(() => invoke('autostart_get')), true);
  await page.locator('.page-settings .js-autostart').click();
  await toastSeen('TORVEX จะไม่เปิดเองเมื่อเข้าสู่ระบบแล้ว');
  assert.equal(fs.existsSync(entry), false);

  // Back up (dialog 1: the file), then a cancelled backup (dialog 2) writes nothing more.
  await page.locator('.page-settings .js-backup').click();
  await toastSeen('สำรองข้อมูลไว้ที่');
  const doc = JSON.parse(fs.readFileSync(backupFile, 'utf8'));
  assert.equal(doc.app, 'TORVEX');
  assert.equal(doc.settings.theme, 'red');
  await page.locator('.page-settings .js-backup').click();
  await page.waitForFunction(() => !document.querySelector('.page-settings .js-backup').disabled);

  await page.locator('.page-settings .st-theme[data-theme="purple"]').click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'purple');
  await clearToasts();
  for (const expected of ['ไฟล์สำรองข้อมูลไม่ถูกต้อง', 'ไฟล์สำรองข้อมูลไม่ถูกต้อง', 'ไฟล์ใหญ่เกินไป']) {
    await page.locator('.page-settings .js-restore').click();
    await toastSeen(expected);
    await clearToasts();
    assert.equal(await page.evaluate(() => settings.theme), 'purple', `after "${expected}"`);
  }
  // A cancelled restore changes nothing; then the real backup brings the theme back.
  await page.locator('.page-settings .js-restore').click();
  await page.waitForFunction(() => !document.querySelector('.page-settings .js-restore').disabled);
  assert.equal(await page.evaluate(() => settings.theme), 'purple');
  await page.locator('.page-settings .js-restore').click();
  await toastSeen('กู้คืนข้อมูลแล้ว');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'red');

  // The update check says something sensible whether or not this build updates itself.
  await page.locator('.page-settings .js-check').click();
  await page.waitForFunction(() => document.querySelector('.page-settings .st-status').textContent !== '');
});

test('gallery: download all with progress, reveal the folder, refuse hostile items', { skip }, async () => {
  await openGallery();
  await page.evaluate(() => {
    window.__labels = [];
    const b = document.querySelector('.gl-all span');
    new MutationObserver(() => window.__labels.push(b.textContent)).observe(b, { childList: true, characterData: true, subtree: true });
  });
  await page.locator('.gl-all').click();
  await toastSeen('บันทึก 6 รูปไว้ที่ Downloads/TORVEX/Neon Drift');
  const labels = await page.evaluate(() => window.__labels);
  assert.ok(labels.includes('กำลังดาวน์โหลด 6/6') && labels.includes('กำลังดาวน์โหลด 1/6'), JSON.stringify(labels));
  assert.equal(await page.locator('.gl-all span').textContent(), 'ดาวน์โหลดทั้งหมด');
  const folder = path.join(app.home, 'Downloads', 'TORVEX', 'Neon Drift');
  const files = fs.readdirSync(folder).sort();
  assert.deepEqual(files, ['neon-drift-1.png', 'neon-drift-2.png', 'neon-drift-3.png', 'neon-drift-4.png', 'neon-drift-5.png', 'neon-drift-6.png']);
  const waitReveal = async (want) => {
    for (let i = 0; i < 200; i++) {
      const lines = fs.existsSync(revealLog) ? fs.readFileSync(revealLog, 'utf8').trim().split('\n') : [];
      if (lines.includes(want)) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.fail(`the file manager was not asked to show ${want}`);
  };
  await waitReveal(folder);

  // One picture: the same name again gets a number.
  await clearToasts();
  await page.locator('.gl-tile').first().hover();
  await page.locator('.gl-tile .gl-dl').first().click();
  await toastSeen('บันทึกรูปไว้ที่');
  assert.ok(fs.existsSync(path.join(folder, 'neon-drift-1 (2).png')));

  // The single picture view wraps around and Escape returns to the grid.
  await page.locator('.gl-tile').nth(5).click();
  await page.waitForSelector('.gl-stage');
  await page.keyboard.press('ArrowRight');
  assert.match(await page.locator('.gl-meta').textContent(), /^1 \/ 6/);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.gl-grid');
  assert.equal(await page.evaluate(() => modals.length), 1);

  // Hostile items: a foreign host is refused by the host; hostile names stay inside the folder.
  await clearToasts();
  const refused = await page.evaluate(() => invoke('download_files', { game: 'Neon Drift', items: [{ url: 'https://evil.example/kx-media/gallery/neon-drift/1.png', name: 'x' }] }).then(() => 'saved', (e) => e));
  assert.equal(refused, 'ลิงก์รูปไม่ถูกต้อง');
  const saved = await page.evaluate((o) => invoke('download_files', { game: '../../..', items: [{ url: o + '/kx-media/gallery/neon-drift/2.png', name: '../../../etc/passwd' }] }), server.origin);
  assert.equal(saved[0], path.join(app.home, 'Downloads', 'TORVEX', '_.._', '_.._.._etc_passwd.png'));
  await closeModals();
});

test('screenshots of every page in both languages and every theme', { skip }, async () => {
  await page.evaluate(() => store.set('reportRange', { days: 30 }));
  for (const theme of ['red', 'blue', 'purple']) {
    await page.evaluate((t) => Settings.set('theme', t), theme);
    for (const lang of ['th', 'en']) {
      await setLang(lang);
      for (const name of ['report', 'account', 'settings']) {
        await goPage(name);
        if (name === 'report') await page.waitForSelector('.page-report .rp-bars svg');
        await page.screenshot({ path: path.join(shots, `pages-${name}-${lang}-${theme}.png`) });
      }
      await openGallery();
      await page.screenshot({ path: path.join(shots, `pages-gallery-${lang}-${theme}.png`) });
      await closeModals();
      await page.locator('#newsBell').click();
      await page.screenshot({ path: path.join(shots, `pages-news-${lang}-${theme}.png`) });
      await page.keyboard.press('Escape');
    }
  }
  await page.evaluate(() => Settings.set('theme', 'red'));
});
