// The game bridge and the pre-game check end to end: Chromium on the serve shell, the real
// tvx-live and the devserver's TikTok stand-in, with the demo game installed from the devserver.
//   the check's TikTok step with the sign server down (backup-route note) and out of quota
//   ("signlimit" text); Cancel never launches; a passed check launches the demo game with its
//   token; the game connects to the bridge, the live page's system card counts it, and a gift
//   sent from the live page reaches the game.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  startDevServer, startLauncher, launchBrowser, stopAll, buildDir, repoRoot, screenshotDir,
} from './lib/harness.mjs';

const BUILD = buildDir();
const NEEDS = [
  path.join(BUILD, 'host', 'torvex'),
  path.join(BUILD, 'host', 'tvx-live'),
  path.join(BUILD, 'devserver', 'torvex-devserver'),
  path.join(BUILD, 'demo-game', 'torvex-demo-pack'),
];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.map((f) => path.relative(BUILD, f)).join(', ')}` : false;

const USER = { username: 'bridgeplayer', password: 'bridge-pass-123', tiktok: 'bridge.player' };
const OTHER_LIVE = 'bridge.other';  // a stand-in channel that is live: the check's test target
const GAME = 'neon-drift';
const NOT_LIVE = `@${USER.tiktok} ยังไม่ได้ไลฟ์ — จะเชื่อมต่อเองเมื่อเริ่มไลฟ์`;
let server;
let page;
let bridgePort;
let gameDir;

// A port nobody listens on right now, for the bridge (the default 21213 may be taken by a
// neighbour's run on a shared machine).
const freePort = () => new Promise((resolve, reject) => {
  const s = net.createServer();
  s.once('error', reject);
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});

// Polls a condition on this side (files the game writes); the deadline only bounds a hang.
async function until(what, fn, deadline = 60_000) {
  const end = Date.now() + deadline;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}
const readJson = (file) => { try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; } };

async function admin(args) {
  const r = await server.admin(args);
  assert.equal(r.code, 0, r.output);
}

const rowsOf = () => page.$$eval('.pf-row', (rows) => rows.map((r) => [r.dataset.state, r.querySelector('.pf-why').textContent]));
const checkFinished = () => page.waitForFunction(() => {
  const hd = document.querySelector('.pf-head');
  return hd && /^(ผ่านทุกข้อ|ทดสอบไม่ผ่าน)/.test(hd.textContent);
}, null, { timeout: 90_000 });

// Runs the check alone (no launch) and answers its rows and its answer.
async function runCheck() {
  await page.evaluate((id) => {
    window.__pf = 'waiting';
    api('/tvx/launch', { game: id }).then((pass) => Games.preflight(Games.byId(id), pass)).then((v) => { window.__pf = v; });
  }, GAME);
  await checkFinished();
  const rows = await rowsOf();
  if (rows.some((r) => r[0] === 'fail')) await page.click('.pf-acts .btn-ghost');
  await page.waitForFunction(() => window.__pf !== 'waiting', null, { timeout: 30_000 });
  await page.waitForFunction(() => !document.querySelector('.pf-modal'));
  return { rows, answer: await page.evaluate(() => window.__pf) };
}

before(async () => {
  if (skip) return;
  server = await startDevServer();
  execFileSync(path.join(repoRoot, 'scripts', 'publish-demo-game'), [BUILD, server.data, '1.0.0'], { stdio: 'pipe' });
  await admin(['add-user', '--username', USER.username, '--password', USER.password, '--tiktok', USER.tiktok]);
  await admin(['tiktok-start', '--user', OTHER_LIVE]);
  bridgePort = await freePort();
  const app = await startLauncher({ server, configPatch: { gameBridge: { port: bridgePort } } });
  const browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1360, height: 860 } });
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.addInitScript(() => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'th', reduceMotion: true })));
  await page.goto(app.url);
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  await page.fill('#authCard input[name="identifier"]', USER.username);
  await page.fill('#authCard input[name="password"]', USER.password);
  await page.locator('#authCard button[type="submit"]').click();
  await page.waitForFunction((id) => S.loaded && Games.byId(id), GAME, { timeout: 30_000 });
  await page.waitForFunction(() => window.TVXLive && window.TVXLive.authed === true, null, { timeout: 60_000 });
  // Install the demo game from the devserver.
  await page.evaluate((id) => Games.enqueue(Games.byId(id)), GAME);
  await page.waitForFunction((id) => S.local[id] && S.local[id].installed && !S.installing, GAME, { timeout: 120_000 });
  gameDir = await page.evaluate((id) => S.local[id].dir, GAME);
});

after(async () => {
  // The game outlives the launcher: end it by its own record.
  const info = gameDir && readJson(path.join(gameDir, 'launch-info.json'));
  let exe = '';
  try { exe = info && info.pid ? fs.readlinkSync(`/proc/${info.pid}/exe`) : ''; } catch { /* gone */ }
  if (exe.startsWith(gameDir)) process.kill(info.pid, 'SIGKILL');
  await stopAll();
});

test('the sign server down: the real test goes through the backup route and says so', { skip }, async () => {
  await admin(['tiktok-sign', '--sign', 'down']);
  const { rows, answer } = await runCheck();
  assert.deepEqual(rows.slice(0, 3), [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม']]);
  assert.equal(rows[3][0], 'warn');
  assert.match(rows[3][1], /^ทดสอบเชื่อมต่อไลฟ์จริงผ่าน \(\d+\.\d วินาที\) · เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — ใช้ช่องทางสำรองแทน · /);
  assert.ok(rows[3][1].endsWith(NOT_LIVE), rows[3][1]);
  assert.ok(answer && typeof answer.token === 'string', 'a passed check answers the pass');
});

test('the sign server out of quota: the check fails with the quota text', { skip }, async () => {
  await admin(['tiktok-sign', '--sign', 'ok', '--quota', '0']);
  const { rows, answer } = await runCheck();
  assert.deepEqual(rows, [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'],
    ['fail', 'ช่องทางเชื่อมต่อไลฟ์ถูกจำกัดชั่วคราว (โควตารายวันหมด) — แจ้งแอดมิน TORVEX']]);
  assert.equal(answer, false);
  await page.screenshot({ path: path.join(screenshotDir(), 'game-bridge-check-signlimit.png') });
  await admin(['tiktok-sign', '--quota', '1000']);
});

test('Cancel never launches the game', { skip }, async () => {
  await page.evaluate((id) => {
    window.__played = null;
    Games.play(Games.byId(id)).then(() => { window.__played = 'done'; }, (e) => { window.__played = 'failed: ' + e; });
  }, GAME);
  // Cancel in the frame the check appears: its first step alone waits 120 ms, so nothing has
  // been decided yet.
  await page.waitForFunction(() => {
    const cancel = document.querySelector('.pf-modal .pf-acts .btn-ghost');
    if (cancel) cancel.click();
    return !!cancel;
  }, null, { polling: 'raf', timeout: 30_000 });
  await page.waitForFunction(() => typeof window.__played === 'string', null, { timeout: 30_000 });
  assert.equal(await page.evaluate(() => window.__played), 'done');
  assert.equal(fs.existsSync(path.join(gameDir, 'launch-info.json')), false, 'the game never started');
});

test('a passed check launches the demo game, which joins the bridge and receives a gift', { skip }, async () => {
  await page.evaluate((id) => {
    window.__played = null;
    Games.play(Games.byId(id)).then(() => { window.__played = 'done'; }, (e) => { window.__played = 'failed: ' + e; });
  }, GAME);
  await checkFinished();
  const rows = await rowsOf();
  assert.ok(rows.every((r) => r[0] === 'ok' || r[0] === 'warn'), JSON.stringify(rows));
  await page.waitForFunction(() => typeof window.__played === 'string', null, { timeout: 60_000 });
  assert.equal(await page.evaluate(() => window.__played), 'done');
  const launch = await until('the game to start', () => readJson(path.join(gameDir, 'launch-info.json')));
  assert.match(launch.token, /^v1\.[A-Za-z0-9_.-]+$/, 'started with its launch token');

  // The game says hello on the bridge: the live page's system card counts it.
  await page.evaluate(() => go('live'));
  const sysGames = '.tvxl-sys .tvxl-sys-row:nth-child(2) .tvxl-sys-v';
  await page.waitForFunction(([sel, text]) => {
    const el = document.querySelector(sel);
    return el && el.textContent === text;
  }, [sysGames, `1 เกม · พอร์ต ${bridgePort}`], { timeout: 60_000 });
  assert.equal(await page.evaluate(() => window.TVXLive._.st.bridge.games), 1);
  await until('the game to report its bridge connection', () => (readJson(path.join(gameDir, 'bridge-events.json')) || {}).connected);

  // A test gift from the live page reaches the game through the helper and the bridge.
  await page.waitForFunction(() => window.TVXLive._.st.gifts.length > 0, null, { timeout: 30_000 });
  await page.click('.tvxl-test-gift .tvxl-btn');
  const events = await until('the gift to reach the game', () => {
    const doc = readJson(path.join(gameDir, 'bridge-events.json'));
    return doc && doc.events.some((f) => f.e === 'smart-gift') ? doc.events : null;
  });
  const raw = events.find((f) => f.t === 'event' && f.e === 'tiktok' && f.d.type === 'gift');
  assert.ok(raw, JSON.stringify(events));
  assert.equal(raw.d.data.uniqueId, 'tvx_tester');
  await page.screenshot({ path: path.join(screenshotDir(), 'game-bridge-live-card.png') });

  // The game closes: the card goes back to no games.
  const close = () => page.evaluate((id) => { const g = Games.byId(id); return invoke('game_close', { productName: g.productName, exe: g.exe || null }); }, GAME);
  // The host's view of running games may lag a fresh start by its refresh interval: ask again.
  const tries = [];
  for (const end = Date.now() + 30_000; ;) {
    const local = await page.evaluate((id) => { const g = Games.byId(id); return invoke('game_local', { productName: g.productName, exe: g.exe || null }); }, GAME);
    const closed = await close();
    tries.push({ running: local.running, exe: local.exe, closed });
    if (closed === true) break;
    assert.ok(Date.now() < end, 'game_close never found the game: ' + JSON.stringify(tries));
    await new Promise((r) => setTimeout(r, 500));
  }
  await page.waitForFunction(([sel, text]) => document.querySelector(sel).textContent === text,
    [sysGames, `0 เกม · พอร์ต ${bridgePort}`], { timeout: 30_000 });
});
