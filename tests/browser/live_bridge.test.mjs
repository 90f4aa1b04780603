// The live bridge through the serve shell on a private X server: system-wide shortcuts from a
// page in Chromium, the live helper's commands with the stand-in helper, and no helper left
// behind when the launcher is killed with SIGKILL.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, launchBrowser, stopAll, buildDir } from './lib/harness.mjs';

let xvfb;
let display;
let app;
let browser;
let page;

function startXvfb() {
  return new Promise((resolve, reject) => {
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let number = '';
    xvfb.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) resolve(':' + number.trim());
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
}

// Gone, or a zombie nobody has collected yet: either way it no longer runs.
function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch { return false; }
}

async function until(fn, what, ms = 30_000) {
  const end = Date.now() + ms;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

before(async () => {
  display = await startXvfb();
  app = await startLauncher({
    configPatch: { liveHelperPath: path.join(buildDir(), 'tests', 'e2e', 'live', 'fake_live_helper') },
    env: { DISPLAY: display },
  });
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => window.__TVX_HOST__ && !window.__TVX_HOST__.mock);
});
after(async () => {
  await stopAll();
  if (xvfb) xvfb.kill('SIGKILL');
});

const invoke = (name, args) =>
  page.evaluate(([n, a]) => window.__TVX_HOST__.invoke(n, a).then(
    (value) => ({ value }), (error) => ({ error })), [name, args]);

test('a shortcut pressed by another X client reaches the page as Pressed then Released', async () => {
  assert.equal(await page.evaluate(() => window.__TVX_HOST__.shortcuts.isAvailable()), true);
  await page.evaluate(async () => {
    window.__seen = [];
    await window.__TVX_HOST__.shortcuts.register('Ctrl+Alt+KeyK',
      (e) => window.__seen.push(`${e.shortcut} ${e.state}`));
  });
  execFileSync('xdotool', ['key', 'ctrl+alt+k'], { env: { ...process.env, DISPLAY: display } });
  await page.waitForFunction(() => window.__seen.length >= 2);
  assert.deepEqual(await page.evaluate(() => window.__seen),
    ['Ctrl+Alt+KeyK Pressed', 'Ctrl+Alt+KeyK Released']);
  await page.evaluate(() => window.__TVX_HOST__.shortcuts.unregister(['Ctrl+Alt+KeyK']));
  const bad = await page.evaluate(() =>
    window.__TVX_HOST__.shortcuts.register('Hyper+KeyK', () => {}).then(() => 'ok', (e) => e));
  assert.equal(bad, 'ปุ่มลัดไม่ถูกต้อง: Hyper+KeyK');
});

test('the pages start, query and stop the live helper', async () => {
  const before = await invoke('live_info', {});
  assert.equal(before.value.running, false);
  assert.equal(before.value.keyQueue, 0);
  const started = await invoke('live_start', { args: {} });
  assert.equal(started.value.running, true);
  assert.equal(started.value.ready, true);
  assert.equal(started.value.ctrlPort, 41001);
  assert.match(started.value.token, /^[0-9a-f]{64}$/);
  assert.deepEqual(await invoke('live_start', { args: { op: 'stop' } }), { error: 'คำสั่งไม่ถูกต้อง' });
  assert.deepEqual(await invoke('live_send_keys', { keys: '{foo}' }), { error: 'ไม่รู้จักปุ่ม: foo' });
  const stopped = await invoke('live_stop', {});
  assert.equal(stopped.value.running, false);
  await until(() => !running(started.value.pid), 'the stopped helper to end');
});

test('killing the launcher with SIGKILL leaves no helper behind', async () => {
  const started = await invoke('live_start', { args: {} });
  const helper = started.value.pid;
  assert.ok(running(helper));
  process.kill(app.pid, 'SIGKILL');
  await until(() => !running(helper), 'the helper to die with the launcher');
});
