// The Windows launcher updates itself under Wine: TORVEX 1.1.0 installed by its own NSIS
// installer, the devserver publishing a signed 1.2.0 package for windows-x86_64, the installed
// entry point serving 1.1.0; the update is offered and installed from the page (progress, the
// stop before the switch), then, with nothing restarted by the test, the old version ends, the
// restart goes through the entry point, 1.2.0 runs on trial, reaches its ready point and
// confirms, and it is 1.2.0's program that serves on the same port (its address printed where
// the first one was). A broken 1.3.0, taken by the page's own check at start, is rolled back by
// the entry point and 1.2.0 runs on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startDevServer, launchBrowser, stopAll, buildDir, spawnUntil, signIn } from '../browser/lib/harness.mjs';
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
const USER = { username: 'updater', password: 'update-pass-123', tiktok: 'update.streamer' };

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
// Every address printed on the standard output the test gave the first start: restarted
// versions keep it.
const serveUrls = () => [...first.output().matchAll(/serve: (http\S+)/g)].map((m) => m[1]);
const builtFiles = () => Object.fromEntries(Object.entries(VERSION_FILES).map(([n, f]) => [n, path.join(HOST, f)]));

// The TORVEX programs named `exe` running in this prefix (Wine shows a process's Windows command
// line as its own), by the version folder they run from.
function runningVersions(exe = 'torvex.exe') {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!environ.includes(`WINEPREFIX=${wine.prefix}`)) continue;
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
      const m = /\\versions\\([^\\]+)\\([^\\ ]+\.exe)/i.exec(cmdline);
      if (m && m[2].toLowerCase() === exe) found.push(m[1]);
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
  await admin(['add-user', '--username', USER.username, '--password', USER.password, '--tiktok', USER.tiktok]);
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
  // The helper's ports of its own, so that one left running would be seen by the next one.
  fs.writeFileSync(config, JSON.stringify({ ...base, caFile: toWindows(base.caFile),
    overlays: { port: await freePort() }, gameBridge: { port: await freePort() } }));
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
  // The page's own check at start finds nothing to offer (1.2.0 is published after it); signed
  // in, so the live helper runs (from 1.1.0's folder) when the update comes.
  await signIn(page, { url }, USER.username, USER.password);
  await page.waitForFunction(() => window.TVXLive && window.TVXLive.authed === true, null, { timeout: 120_000 });
  assert.deepEqual(runningVersions('tvx-live.exe'), ['1.1.0']);
  await admin(['publish-launcher', '--version', '1.2.0', '--platform', 'windows-x86_64', '--notes', 'new things',
    '--file', versionPackage('1.2.0', builtFiles())]);

  assert.deepEqual(await invoke('launcher_update_check'),
    { version: '1.2.0', current: '1.1.0', notes: 'new things' });
  await page.evaluate(async () => {
    window.seen = { progress: [], beforeUpdate: 0, result: null };
    await listen('tvx://self-update', (p) => window.seen.progress.push(p));
    await listen('tvx://before-update', () => { window.seen.beforeUpdate += 1; });
    // The host ends this process once the new version is in place; the answer still comes
    // first (the serve shell lets calls already made answer before it closes).
    invoke('launcher_update_install').then((v) => { window.seen.result = { ok: v }; },
      (e) => { window.seen.result = { error: String(e) }; });
  });
  const seen = await page.waitForFunction(() => window.seen.result && window.seen, null, { timeout: 240_000 })
    .then((h) => h.jsonValue());
  assert.deepEqual(seen.result, { ok: null });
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
  // The one TORVEX program running is 1.2.0's (the old helper went with 1.1.0), and the serve
  // shell answers on the port again.
  assert.deepEqual(runningVersions(), ['1.2.0']);
  assert.ok(!runningVersions('tvx-live.exe').includes('1.1.0'), runningVersions('tvx-live.exe').join());
  const answer = await until('the serve port to answer', serveAnswer);
  assert.equal(answer.status, 403, JSON.stringify(answer));
  assert.match(answer.text, /needs its access token/);
  // Its address, with a token of its own, came out where the first one did.
  const urls = await until('the new version\'s address', () => serveUrls().length === 2 && serveUrls());
  assert.equal(new URL(urls[1]).port, String(port));
  assert.notEqual(new URL(urls[1]).searchParams.get('token'), new URL(urls[0]).searchParams.get('token'));
  // 1.1.0's helper was stopped for the install and not started again before the switch,
  // although the page asked for a new one as soon as its own was gone.
  const underOld = first.output().split(urls[1])[0];
  assert.equal(underOld.match(/\[tvx-live\] ready/g)?.length, 1, underOld);
  assert.equal(underOld.match(/\[tvx-live\] ปิดแล้ว/g)?.length, 1, underOld);
  assert.deepEqual(runningVersions(), ['1.2.0']);
});

test('a broken 1.3.0 taken by the page at start is rolled back by the entry point and 1.2.0 runs on', { skip }, async () => {
  const garbage = path.join(wine.home, 'garbage.exe');
  fs.writeFileSync(garbage, 'MZ' + '\x7f'.repeat(200));
  await admin(['publish-launcher', '--version', '1.3.0', '--platform', 'windows-x86_64',
    '--file', versionPackage('1.3.0', { ...builtFiles(), 'torvex.exe': garbage })]);
  // The page's own check at start offers 1.3.0 and installs it: 1.2.0 ends, the entry point
  // cannot start 1.3.0 and starts 1.2.0 again, which prints its address once more.
  await page.goto(serveUrls()[1]);
  const urls = await until('1.2.0 to serve again', () => serveUrls().length === 3 && serveUrls(), 240_000);
  assert.match(first.output(), /TORVEX 1\.3\.0 cannot start/);
  assert.equal(current(), 'versions\\1.2.0');
  assert.deepEqual(versions(), ['1.1.0', '1.2.0']);
  assert.ok(!pendingMark());
  assert.deepEqual(JSON.parse(readText(path.join(root, 'update-refused.json'))), { version: '1.3.0' });
  await until('the rolled-back version to run', () => runningVersions().join() === '1.2.0');
  // The refused version is not offered again.
  // The saved session signs the page in again, and its own helper runs, from its own folder.
  await page.goto(urls[2]);
  await page.waitForFunction(() => window.TVXLive && window.TVXLive.authed === true, null, { timeout: 120_000 });
  assert.equal(await invoke('launcher_update_check'), null);
  assert.deepEqual(runningVersions(), ['1.2.0']);
  assert.deepEqual(runningVersions('tvx-live.exe'), ['1.2.0']);
});
