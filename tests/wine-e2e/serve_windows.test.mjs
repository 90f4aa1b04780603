// The Windows launcher end to end under Wine: torvex.exe --serve from the Windows build in a
// fresh prefix, against the Linux devserver, its pages driven by Linux Chromium.
//   the serve shell starts and answers; sign in; the demo game's NSIS installer is downloaded,
//   checked and run silently, and the game is found through its Uninstall entry in the registry;
//   it starts with its --kx-token=; the live helper tvx-live.exe, started by torvex.exe, connects
//   to the TikTok stand-in, and a stand-in gift presses its key through SendInput into the
//   game's window; the game is closed, verified and uninstalled (entry and files gone).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startDevServer, launchBrowser, stopAll, buildDir, screenshotDir } from '../browser/lib/harness.mjs';
import { freshPrefix, startWindowsLauncher, publishWindowsDemo, windowsBuildDir, freePort, until } from './lib/wine_shell.mjs';

const NEEDS = [
  path.join(windowsBuildDir(), 'host', 'torvex.exe'),
  path.join(windowsBuildDir(), 'host', 'tvx-live.exe'),
  path.join(windowsBuildDir(), 'demo-game', 'torvex-demo-game.exe'),
  path.join(buildDir(), 'devserver', 'torvex-devserver'),
];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
// Skipped only on a developer's partial build; CI builds both trees, so there it must run.
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.join(', ')}` : false;

const USER = { username: 'wineplayer', password: 'wine-pass-123', tiktok: 'wine.streamer' };
const GAME = { id: 'neon-drift', product: 'Neon Drift', exe: 'NeonDrift' };
const UNINSTALL_KEY = `HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${GAME.product}`;
let server;
let wine;
let app;
let page;
let gameDir;  // the game's folder, as a Unix path

const readJson = (file) => { try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; } };
async function admin(args) {
  const r = await server.admin(args);
  assert.equal(r.code, 0, r.output);
  return r.output;
}
const invoke = (cmd, args) => page.evaluate(([c, a]) => invoke(c, a), [cmd, args]);
const gameArgs = () => page.evaluate((id) => { const g = Games.byId(id); return { productName: g.productName, exe: g.exe || null }; }, GAME.id);

before(async () => {
  if (skip) return;
  // Kept-alive connections stay open: a download whose last bytes the client holds unread in its
  // TLS buffer then hangs here instead of ending when the server closes a minute later.
  process.env.TVX_DEVSERVER_KEEP_ALIVE_SECONDS = '3600';
  server = await startDevServer();
  await admin(['add-user', '--username', USER.username, '--password', USER.password, '--tiktok', USER.tiktok]);
  await admin(['tiktok-start', '--user', USER.tiktok]);
  const published = await publishWindowsDemo(server, GAME);
  assert.equal(published.code, 0, published.output);
  wine = await freshPrefix('serve');
  const bridgePort = await freePort();
  app = await startWindowsLauncher({ wine, server, configPatch: { gameBridge: { port: bridgePort } } });
  const browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1360, height: 860 } });
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.addInitScript(() => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'th', reduceMotion: true })));
});

after(async () => {
  await stopAll();
  if (app) await app.stop();
  if (wine) wine.stop();
});

test('torvex.exe --serve answers with its pages and its commands', { skip }, async () => {
  await page.goto(app.url);
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 60_000 });
  assert.match(await invoke('app_version', {}), /^\d+\.\d+\.\d+/);
  // The Windows platform layer answers: the default games folder is a Windows one.
  assert.match(await invoke('default_games_folder', {}), /^[A-Z]:\\/);
  console.log(`# torvex.exe --serve under Wine: first answer ${app.startedMs} ms after the start`);
});

test('sign in, then the demo game installs through its NSIS installer and is found in the registry', { skip }, async () => {
  await page.fill('#authCard input[name="identifier"]', USER.username);
  await page.fill('#authCard input[name="password"]', USER.password);
  await page.locator('#authCard button[type="submit"]').click();
  await page.waitForFunction((id) => S.loaded && Games.byId(id), GAME.id, { timeout: 60_000 });
  await page.waitForFunction((id) => S.remote[id] && S.remote[id].version, GAME.id, { timeout: 60_000 });
  await page.evaluate((id) => Games.enqueue(Games.byId(id)), GAME.id);
  await page.waitForFunction((id) => S.local[id] && S.local[id].installed && !S.installing, GAME.id, { timeout: 240_000 });
  const local = await page.evaluate((id) => S.local[id], GAME.id);
  assert.match(local.dir, /^[A-Z]:\\/, `a Windows folder: ${local.dir}`);
  assert.match(local.exe, /NeonDrift\.exe$/i);
  gameDir = wine.toUnix(local.dir);
  assert.ok(fs.existsSync(path.join(gameDir, 'NeonDrift.exe')), `installed into ${gameDir}`);
  // Its Uninstall entry is where the launcher found it.
  const entry = wine.reg(['query', UNINSTALL_KEY]);
  assert.equal(entry.code, 0, entry.output);
  assert.match(entry.output, /DisplayVersion\s+REG_SZ\s+1\.0\.0/);
  assert.match(entry.output, /InstallLocation\s+REG_SZ\s+/);
  await page.screenshot({ path: path.join(screenshotDir(), 'wine-serve-installed.png') });
});

test('the game starts with its launch token; a stand-in gift presses its key into the game window', { skip }, async () => {
  // The live helper, started by torvex.exe, connects to the stand-in stream.
  try {
    await page.waitForFunction(() => window.TVXLive && window.TVXLive.authed === true, null, { timeout: 120_000 });
  } catch (e) {
    throw new Error(`the helper never answered: ${JSON.stringify(await invoke('live_info', {}))}\n${app.output()}`);
  }
  const helper = await invoke('live_info', {});
  assert.ok(helper.pid > 0, JSON.stringify(helper));
  await page.evaluate(() => window.TVXLive._.edit((d) => {
    d.actions = [{ id: 'kj', type: 'key', name: 'Jump', command: '{space}', holdMs: 30, gapMs: 0 }];
    d.events = [{ id: 'eg', type: 'gift', condition: '5655', immediateActions: ['kj'], randomActions: [], enabled: true }];
  }));
  await page.evaluate(() => go('live'));
  await page.waitForFunction(() => window.TVXLive._.st.status.state === 'connected', null, { timeout: 120_000 });

  const pass = await page.evaluate((id) => api('/tvx/launch', { game: id }), GAME.id);
  assert.ok(pass && pass.token, JSON.stringify(pass));
  await invoke('game_launch', { ...(await gameArgs()), token: pass.token });
  const launch = await until('the game to start', () => readJson(path.join(gameDir, 'launch-info.json')));
  assert.equal(launch.token, pass.token, 'started with --kx-token=');

  // The game's window has the focus once it shows; the gift arrives on the push socket.
  const before = (readJson(path.join(gameDir, 'keys.json')) || { keys: [] }).keys.length;
  await admin(['tiktok-push', '--user', USER.tiktok, '--event',
    JSON.stringify({ type: 'gift', user: 'wine_viewer', giftId: 5655, repeat: 1, end: true })]);
  const keys = await until('the key to reach the game window', () => {
    const doc = readJson(path.join(gameDir, 'keys.json'));
    return doc && doc.keys.length > before && doc.keys.some((k) => k.vk === 0x20 && k.down === false) ? doc.keys : null;
  });
  const space = keys.slice(before).filter((k) => k.vk === 0x20);
  assert.deepEqual(space.map((k) => k.down), [true, false], JSON.stringify(keys));
  assert.equal(space[0].scan, 0x39, 'the space bar\'s scan code from MapVirtualKeyW');
  await page.screenshot({ path: path.join(screenshotDir(), 'wine-serve-live.png') });
});

test('the game is closed, verified and uninstalled', { skip }, async () => {
  const args = await gameArgs();
  await until('game_close to find the running game', async () => (await invoke('game_close', args)) === true, 60_000);
  await until('the game to be gone', async () => !(await invoke('game_local', args)).running, 60_000);
  const verified = await invoke('game_verify', { ...args, updater: null });
  assert.equal(verified.ok, true, JSON.stringify(verified));
  assert.deepEqual(verified.issues, []);
  const after = await invoke('game_uninstall', args);
  assert.equal(after.installed, false, JSON.stringify(after));
  assert.notEqual(wine.reg(['query', UNINSTALL_KEY]).code, 0, 'the Uninstall entry is gone');
  await until('the game files to be removed', () => !fs.existsSync(path.join(gameDir, 'NeonDrift.exe')), 60_000);
});
