// The Windows launcher updates itself under Wine: TORVEX 1.1.0 installed by its own NSIS
// installer, the devserver publishing a signed 1.2.0 package for windows-x86_64, the installed
// entry point serving 1.1.0; the update is offered and installed from the page (progress, the
// stop before the switch), then, with nothing restarted by the test, the old version ends, the
// restart goes through the entry point, 1.2.0 runs on trial, reaches its ready point and
// confirms, and it is 1.2.0's program that serves on the same port.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startDevServer, launchBrowser, stopAll, buildDir, spawnUntil } from '../browser/lib/harness.mjs';
import { freshPrefix, windowsBuildDir, toWindows, freePort, until } from './lib/wine_shell.mjs';

const HOST = path.join(windowsBuildDir(), 'host');
const SETUP = path.join(HOST, 'installer', 'TORVEX-Setup.exe');
// The version folder's files, as the installer lays them out.
const VERSION_FILES = { 'torvex.exe': 'torvex.exe', 'tvx-live.exe': 'tvx-live.exe', 'WebView2Loader.dll': 'WebView2Loader.dll' };
const NEEDS = [SETUP, ...Object.values(VERSION_FILES).map((f) => path.join(HOST, f)),
  path.join(buildDir(), 'devserver', 'torvex-devserver')];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.join(', ')}` : false;

let server;
let wine;
let root;     // the installed program folder, as a Unix path
let port;
let first;    // the entry point started by the test (it serves 1.1.0)
let page;

async function admin(args) {
  const r = await server.admin(args);
  assert.equal(r.code, 0, r.output);
  return r.output;
}
const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => invoke(c, a), [cmd, args]);
const readText = (file) => { try { return fs.readFileSync(file, 'utf8'); } catch { return null; } };
const current = () => readText(path.join(root, 'current'));
const pendingMark = () => fs.existsSync(path.join(root, 'update-pending.json'));
const versions = () => fs.readdirSync(path.join(root, 'versions')).sort();

// The TORVEX programs running in this prefix (Wine shows a process's Windows command line as
// its own), by the version folder they run from.
function runningVersions() {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!environ.includes(`WINEPREFIX=${wine.prefix}`)) continue;
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
      const m = /\\versions\\([^\\]+)\\torvex\.exe/i.exec(cmdline);
      if (m) found.push(m[1]);
    } catch { /* gone, or not ours to read */ }
  }
  return found.sort();
}

// What answers on the serve port without the token: the serve shell's refusal, or nothing.
async function serveAnswer() {
  try {
    const res = await fetch(`http://127.0.0.1:${port}/`, { redirect: 'manual' });
    return { status: res.status, text: await res.text() };
  } catch {
    return null;
  }
}

// A package as the updater takes it: a ustar archive of one version folder.
function versionPackage(version, files) {
  const folder = path.join(wine.home, `build-${version}`);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, from] of Object.entries(files)) fs.copyFileSync(from, path.join(folder, name));
  const out = path.join(wine.home, `torvex-${version}.tar`);
  execFileSync('tar', ['--format=ustar', '-cf', out, '-C', folder, '.']);
  return out;
}

before(async () => {
  if (skip) return;
  server = await startDevServer();
  wine = await freshPrefix('update');
  execFileSync('wine', [SETUP, '/S'], { env: wine.env, stdio: 'ignore' });
  const users = path.join(wine.prefix, 'drive_c', 'users');
  root = fs.readdirSync(users).map((u) => path.join(users, u, 'AppData', 'Local', 'Programs', 'TORVEX'))
    .find((p) => fs.existsSync(p));
  assert.ok(root, 'TORVEX-Setup.exe /S installed the program folder');
  port = await freePort();
});

after(async () => {
  if (page) await page.context().browser().close().catch(() => {});
  if (first) await first.stop();
  await stopAll();
  if (wine) wine.stop();
});

test('the installed entry point serves 1.1.0, which offers and installs 1.2.0', { skip }, async () => {
  assert.equal(current(), 'versions\\1.1.0');
  const config = path.join(wine.home, 'torvex-config.json');
  const base = JSON.parse(fs.readFileSync(server.config, 'utf8'));
  fs.writeFileSync(config, JSON.stringify({ ...base, caFile: toWindows(base.caFile) }));
  first = spawnUntil('wine', [path.join(root, 'torvex.exe'), '--serve', `127.0.0.1:${port}`], {
    env: { ...wine.env, TORVEX_CONFIG: toWindows(config) },
    what: 'the installed torvex.exe --serve under Wine',
    match: (line) => line.match(/serve: (http\S+)/)?.[1],
  });
  const url = await first.ready;
  assert.deepEqual(runningVersions(), ['1.1.0']);

  const browser = await launchBrowser();
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.goto(url);
  // The page's own check at start found nothing to offer; 1.2.0 is published after it.
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 60_000 });
  await admin(['publish-launcher', '--version', '1.2.0', '--platform', 'windows-x86_64', '--notes', 'new things',
    '--file', versionPackage('1.2.0', Object.fromEntries(Object.entries(VERSION_FILES).map(([n, f]) => [n, path.join(HOST, f)])))]);

  assert.deepEqual(await invoke('launcher_update_check'),
    { version: '1.2.0', current: '1.1.0', notes: 'new things' });
  await page.evaluate(async () => {
    window.seen = { progress: [], beforeUpdate: 0, result: null };
    await listen('tvx://self-update', (p) => window.seen.progress.push(p));
    await listen('tvx://before-update', () => { window.seen.beforeUpdate += 1; });
    // The host ends this process once the new version is in place: the answer may be lost
    // with the connection.
    invoke('launcher_update_install').then((v) => { window.seen.result = { ok: v }; },
      (e) => { window.seen.result = { error: String(e) }; });
  });
  const seen = await page.waitForFunction(() => window.seen.result && window.seen, null, { timeout: 240_000 })
    .then((h) => h.jsonValue());
  assert.ok(seen.result.ok === null || seen.result.error === 'host bridge closed', JSON.stringify(seen.result));
  assert.equal(seen.beforeUpdate, 1);
  assert.ok(seen.progress.length > 0);
  assert.deepEqual(seen.progress, [...seen.progress].sort((a, b) => a - b));
  assert.equal(seen.progress.at(-1), 100);
});

test('the old version ends and the entry point starts 1.2.0, which confirms and serves on the same port', { skip }, async () => {
  // The process the test started ends with 1.1.0 (the entry point passes its exit code on).
  const code = first.child.exitCode ?? await new Promise((resolve) => first.child.once('exit', resolve));
  assert.equal(code, 0, first.output());
  // Confirmed: the mark goes only in a process that runs from versions\1.2.0 and claimed the trial.
  await until('1.2.0 to confirm its start', () => !pendingMark() && runningVersions().includes('1.2.0'), 120_000);
  assert.equal(current(), 'versions\\1.2.0');
  assert.deepEqual(versions(), ['1.1.0', '1.2.0']);  // the previous version kept for a rollback
  assert.ok(!fs.existsSync(path.join(root, 'update-refused.json')));
  for (const file of Object.keys(VERSION_FILES))
    assert.ok(fs.existsSync(path.join(root, 'versions', '1.2.0', file)), file);
  // The one TORVEX program running is 1.2.0's, and the serve shell answers on the port again.
  assert.deepEqual(runningVersions(), ['1.2.0']);
  const answer = await until('the serve port to answer', serveAnswer);
  assert.equal(answer.status, 403, JSON.stringify(answer));
  assert.match(answer.text, /needs its access token/);
  assert.deepEqual(runningVersions(), ['1.2.0']);
});
