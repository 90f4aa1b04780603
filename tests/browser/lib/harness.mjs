// Shared harness for the browser suites (node:test + playwright-core + Debian's Chromium).
//
//   import { after } from 'node:test';
//   import { startDevServer, startLauncher, launchBrowser, stopAll } from './lib/harness.mjs';
//   after(stopAll);                       // stops everything this file started, in reverse order
//   const server = await startDevServer();           // {port, origin, config, data, admin, stop}
//   const app = await startLauncher({ server, configPatch: {}, env: {} });  // {url, origin, ...}
//   const browser = await launchBrowser();           // a playwright Browser (fresh profile)
//   const page = await browser.newPage(); await page.goto(app.url);
//
// buildDir()      TVX_BUILD_DIR, else <repo>/build (ctest sets it to the build being tested).
// startDevServer  `torvex-devserver --data <tmp> --port 0`, resolved on its ready line
//                 {"event":"ready","port":N,"config":"<launcher config>","data":"<folder>"};
//                 admin(args) runs `torvex-devserver --data <folder> admin ...args` and resolves
//                 with {code, output} (stdout then stderr).
// startLauncher   `torvex --serve 127.0.0.1:0` with an isolated HOME, XDG_*, TORVEX_REGISTRY and
//                 TORVEX_CONFIG (the server's launcher config merged with configPatch; `server`
//                 defaults to the last devserver started here, if any). Resolves on the
//                 "serve: <url>" line with {url, origin, token, home, appData, env, config,
//                 output(), stop()}. The url carries the access token: open it first.
// startHelper     the live helper `tvx-live` as the launcher starts it (TVX_LIVE_PARENT=1, the
//                 token on stdin) with TORVEX_CONFIG = `config` (an object; the overlay server and
//                 the game bridge on free ports unless it says otherwise). Resolves on READY with {ctrl, overlay,
//                 bridge, overlayOk, ..., base (the overlay origin), token, output(), stop()}.
// launchBrowser   chromium from /usr/bin/chromium, headless, fresh user-data dir.
// screenshotDir() <repo>/test-results/screenshots (created), for artifacts.
// fakeFileManager(dir, exit)  an xdg-open noting what it is asked to show, for the launcher's PATH.
// appPageHelpers(() => page)  toastSeen, clearToasts, goPage, setLang for a signed-in page.
// skipUnlessBuilt([...])  a suite's `skip`: false when the programs (paths under the build) are
//                 built, else the reason; under CI a missing program is an error.
// signIn(page, app, user, password)  opens the launcher's page, turns motion off and signs in.
// Every start waits on the process's own line with a deadline; stop() is idempotent.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];

const READY_TIMEOUT_MS = 60_000;
const running = [];  // {stop} of everything started, stopped in reverse order by stopAll()
let lastDevServer = null;

export function buildDir() {
  return path.resolve(repoRoot, process.env.TVX_BUILD_DIR || 'build');
}

export function screenshotDir() {
  const dir = path.join(repoRoot, 'test-results', 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

export function tempDir(prefix = 'tvx-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function track(resource) {
  running.push(resource);
  return resource;
}

export async function stopAll() {
  while (running.length) {
    const r = running.pop();
    try { await r.stop(); } catch { /* already gone */ }
  }
}

// Last resort if a suite forgot its after hook: never leave children behind.
process.on('exit', () => {
  for (const r of running) if (r.child && r.child.exitCode === null) r.child.kill('SIGKILL');
});

// Spawns a program and resolves with the first stdout line that `match` accepts (its return
// value), rejecting when the process exits first or the deadline passes.
export function spawnUntil(cmd, args, { env, match, what, stdin }) {
  const child = spawn(cmd, args, { env, stdio: [stdin === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'] });
  if (stdin !== undefined) { child.stdin.on('error', () => {}); child.stdin.write(stdin); }
  let log = '';
  let pending = '';
  const collect = (d) => { log += d; if (log.length > 1 << 20) log = log.slice(-(1 << 19)); };
  child.stderr.on('data', collect);
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${what} was not ready within ${READY_TIMEOUT_MS} ms\n${log}`));
    }, READY_TIMEOUT_MS);
    child.stdout.on('data', (d) => {
      collect(d);
      pending += d;
      let nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        const found = match(line);
        if (found !== undefined) { clearTimeout(timer); resolve(found); }
      }
    });
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited (${code ?? signal}) before it was ready\n${log}`));
    });
  });
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const kill = setTimeout(() => child.kill('SIGKILL'), 10_000);
    child.once('exit', () => { clearTimeout(kill); resolve(); });
    child.kill('SIGTERM');
  });
  return { child, ready, stop, output: () => log };
}

export async function startDevServer() {
  const data = tempDir('tvx-devserver-');
  const bin = path.join(buildDir(), 'devserver', 'torvex-devserver');
  const proc = spawnUntil(bin, ['--data', data, '--port', '0'], {
    env: process.env,
    what: 'torvex-devserver',
    match: (line) => {
      try {
        const j = JSON.parse(line);
        return j.event === 'ready' ? j : undefined;
      } catch { return undefined; }
    },
  });
  const handle = track({ child: proc.child, stop: async () => {
    await proc.stop();
    fs.rmSync(data, { recursive: true, force: true });
  } });
  const ready = await proc.ready;
  const server = {
    port: ready.port,
    origin: `https://127.0.0.1:${ready.port}`,
    config: ready.config,
    data: ready.data || data,
    output: proc.output,
    admin: (args) => new Promise((resolve, reject) => {
      const child = spawn(bin, ['--data', data, 'admin', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '', err = '';
      child.stdout.on('data', (d) => { out += d; });
      child.stderr.on('data', (d) => { err += d; });
      child.on('error', reject);
      child.on('close', (code) => resolve({ code, output: out + err }));
    }),
    stop: handle.stop,
  };
  lastDevServer = server;
  return server;
}

export async function startLauncher({ server = lastDevServer, configPatch = {}, env = {} } = {}) {
  const root = tempDir('tvx-launcher-');
  const home = path.join(root, 'home');
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
    TORVEX_REGISTRY: path.join(root, 'registry'),
    XDG_DOWNLOAD_DIR: path.join(home, 'Downloads'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  const base = server ? JSON.parse(fs.readFileSync(server.config, 'utf8')) : {};
  const config = path.join(root, 'torvex-config.json');
  fs.writeFileSync(config, JSON.stringify({ ...base, ...configPatch }, null, 2));
  const fullEnv = { ...process.env, ...dirs, TORVEX_CONFIG: config, ...env };
  const proc = spawnUntil(path.join(buildDir(), 'host', 'torvex'), ['--serve', '127.0.0.1:0'], {
    env: fullEnv,
    what: 'torvex --serve',
    match: (line) => line.match(/serve: (http\S+)/)?.[1],
  });
  const handle = track({ child: proc.child, stop: async () => {
    await proc.stop();
    fs.rmSync(root, { recursive: true, force: true });
  } });
  const url = await proc.ready;
  const u = new URL(url);
  return {
    url,
    origin: u.origin,
    token: u.searchParams.get('token'),
    home,
    appData: path.join(dirs.XDG_CONFIG_HOME, 'com.quillon.torvex'),
    env: fullEnv,
    config,
    pid: proc.child.pid,
    output: proc.output,
    stop: handle.stop,
  };
}

export function helperBin() {
  return path.join(buildDir(), 'host', 'tvx-live');
}

export async function startHelper({ config = {}, token = 'ab'.repeat(32) } = {}) {
  const root = tempDir('tvx-helper-');
  const file = path.join(root, 'config.json');
  fs.writeFileSync(file, JSON.stringify({ overlays: { port: 0 }, gameBridge: { port: 0 }, ...config }));
  const proc = spawnUntil(helperBin(), [path.join(root, 'live')], {
    env: { ...process.env, TVX_LIVE_PARENT: '1', TORVEX_CONFIG: file },
    stdin: `TOKEN|${token}\n`,
    what: 'tvx-live',
    match: (line) => (line.startsWith('READY|') ? JSON.parse(line.slice(6)) : undefined),
  });
  const handle = track({ child: proc.child, stop: async () => {
    await proc.stop();
    fs.rmSync(root, { recursive: true, force: true });
  } });
  const ready = await proc.ready;
  return { ...ready, base: `http://127.0.0.1:${ready.overlay}`, token, data: path.join(root, 'live'), output: proc.output, stop: handle.stop };
}

export async function launchBrowser(options = {}) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  track({ stop: () => browser.close() });
  return browser;
}

// A file manager for the launcher under test: an xdg-open that notes each path it is asked to
// show (in the returned log) and then exits with `exitCode` (not 0: no file manager answered),
// and no session bus. Put `bin` first on the launcher's PATH.
export function fakeFileManager(dir, exitCode = 0) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const log = path.join(dir, 'reveal.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\nexit ${exitCode}\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'gdbus'), '#!/bin/sh\nexit 1\n', { mode: 0o755 });
  return { bin, log };
}

export function skipUnlessBuilt(programs) {
  const missing = programs.filter((f) => !fs.existsSync(path.join(buildDir(), f)));
  // Skipped only on a developer's partial build; CI builds everything, so there it must run.
  if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
  return missing.length ? `not built: ${missing.join(', ')}` : false;
}

export async function signIn(page, app, user, password) {
  await page.goto(app.url);
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  await page.evaluate(() => { setSetting('reduceMotion', true); applyMotion(); });
  await page.fill('#authCard input[name="identifier"]', user);
  await page.fill('#authCard input[name="password"]', password);
  await page.locator('#authCard button[type="submit"]').click();
}

// Helpers for a signed-in launcher page; `current` gives the page (it may be made later).
export function appPageHelpers(current) {
  return {
    toastSeen: (text, timeout = 20_000) => current().waitForFunction(
      (t) => Array.from(document.querySelectorAll('#toasts .toast-text')).some((e) => e.textContent.includes(t)), text, { timeout }),
    clearToasts: () => current().evaluate(() => { for (const t of document.querySelectorAll('#toasts .toast')) t.remove(); }),
    goPage: async (name) => {
      await current().evaluate((n) => go(n, { force: true }), name);
      await current().waitForSelector(`#view > .page-${name}:not([hidden])`);
    },
    setLang: async (code) => {
      await current().evaluate((c) => Settings.setLang(c), code);
      await current().waitForFunction((c) => document.documentElement.lang === c, code);
    },
  };
}
