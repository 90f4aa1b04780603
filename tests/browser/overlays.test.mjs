// The overlay pages in Chromium against the real helper `tvx-live` from the build: every page
// with ?preview=1 draws its demonstration without script errors on a transparent background;
// with live data the WIN counter follows win.add and Top Gift orders senders by coins.
// Screenshots of every page (and the Top list themes) go to test-results/screenshots.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, launchBrowser, screenshotDir, tempDir } from './lib/harness.mjs';

const helperBin = path.join(buildDir(), 'host', 'tvx-live');
const skip = fs.existsSync(helperBin) ? false : `no helper at ${helperBin}`;
const TOKEN = 'ab'.repeat(32);

// Starts the helper as the launcher does and resolves with its READY ports.
async function startHelper() {
  const dir = tempDir('tvx-overlays-');
  const config = path.join(dir, 'config.json');
  fs.writeFileSync(config, JSON.stringify({ overlays: { port: 0 } }));
  const child = spawn(helperBin, [path.join(dir, 'live')], {
    env: { ...process.env, TVX_LIVE_PARENT: '1', TORVEX_CONFIG: config },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stdin.write(`TOKEN|${TOKEN}\n`);
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no READY within 30 s: ' + err)), 30_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /READY\|(\{.*\})\n/.exec(out);
      if (m) { clearTimeout(timer); resolve(JSON.parse(m[1])); }
    });
    child.on('exit', (code) => reject(new Error(`tvx-live exited (${code}): ${err}`)));
  });
  return {
    ...ready,
    base: `http://127.0.0.1:${ready.overlay}`,
    stop() { child.stdin.end(); child.kill('SIGTERM'); fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

const PAGES = [
  // file, what the demonstration shows (a check that runs in the page)
  ['overlay.html', () => document.getElementById('score').textContent !== '' && document.getElementById('max').textContent === '10'],
  ['coinTop.html', () => document.querySelectorAll('.top-row').length === 10],
  ['heartTop.html', () => document.querySelectorAll('.top-row').length === 10],
  ['giftStack.html', () => document.querySelectorAll('.stack-card').length === 12],
  ['heartFx.html', () => Number(document.getElementById('sky').dataset.hearts || 0) > 3],
  ['wishBoard.html', () => document.querySelectorAll('.wish-row').length === 4],
];

describe('overlay pages', { skip }, () => {
  let helper;
  let browser;
  before(async () => {
    helper = await startHelper();
    browser = await launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (helper) helper.stop();
  });

  async function open(file, size = { width: 1280, height: 720 }) {
    const page = await browser.newPage({ viewport: size });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error' && !/favicon|404/.test(m.text())) errors.push(m.text()); });
    await page.goto(`${helper.base}/${file}`);
    return { page, errors };
  }

  for (const [file, shows] of PAGES) {
    test(`${file}?preview=1 shows its demonstration`, async () => {
      const { page, errors } = await open(`${file}?preview=1`);
      await page.waitForFunction(shows, null, { timeout: 15_000 });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.feed), 'preview');
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(screenshotDir(), `overlay-${file.replace('.html', '')}.png`), omitBackground: true });
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test('Top list themes and swapped sides draw', async () => {
    for (const theme of ['style2', 'style3']) {
      const { page, errors } = await open(`coinTop.html?preview=1&theme=${theme}`, { width: 420, height: 620 });
      await page.waitForFunction((t) => document.querySelector('.top.theme-' + t) && document.querySelectorAll('.top-row').length === 10, theme);
      await page.screenshot({ path: path.join(screenshotDir(), `overlay-coinTop-${theme}.png`), omitBackground: true });
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test('live data: WIN follows win.add, Top Gift orders senders by coins', async () => {
    // The control channel, from a page on the overlay origin (a loopback origin the helper
    // accepts); a "not found" answer carries no page policy that would forbid the socket.
    const { page: ctrl } = await open('no-such-page');
    await ctrl.evaluate(({ port, token }) => new Promise((resolve, reject) => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/`);
      let seq = 0;
      const waiting = {};
      window.cmd = (cmd, args = {}) => new Promise((res) => { const id = ++seq; waiting[id] = res; ws.send(JSON.stringify({ t: 'cmd', id, cmd, args })); });
      ws.onopen = () => ws.send(JSON.stringify({ t: 'auth', token }));
      ws.onmessage = (m) => {
        const f = JSON.parse(m.data);
        if (f.t === 'auth') resolve();
        if (f.t === 'res' && waiting[f.id]) { waiting[f.id](f); delete waiting[f.id]; }
      };
      ws.onclose = () => reject(new Error('control channel closed'));
    }), { port: helper.ctrl, token: TOKEN });
    const cmd = (name, args) => ctrl.evaluate(([n, a]) => window.cmd(n, a), [name, args]);

    const { page: win, errors: winErrors } = await open('overlay.html', { width: 600, height: 300 });
    await win.waitForFunction(() => document.documentElement.dataset.feed === 'open');
    await win.waitForFunction(() => document.getElementById('win').dataset.score === '0');
    assert.equal((await cmd('win.add', { delta: 5 })).ok, true);
    await win.waitForFunction(() => document.getElementById('win').dataset.score === '5');
    assert.equal((await cmd('win.add', { delta: -7 })).ok, true);
    await win.waitForFunction(() => document.getElementById('score').textContent === '-2');
    assert.equal(await win.evaluate(() => getComputedStyle(document.getElementById('score')).color), 'rgb(255, 0, 0)');
    await win.screenshot({ path: path.join(screenshotDir(), 'overlay-win-live.png'), omitBackground: true });

    const { page: top, errors: topErrors } = await open('coinTop.html', { width: 420, height: 620 });
    await top.waitForFunction(() => document.documentElement.dataset.feed === 'open');
    assert.equal((await cmd('config', { preset: { id: 'p1', name: 'P', coinTop: { enabled: true, theme: 'style1' } }, settings: {} })).ok, true);
    for (const [who, count] of [['small', 2], ['big', 30], ['middle', 9], ['small', 1]]) {
      assert.equal((await cmd('simulate', { type: 'gift', giftId: 5655, count, uniqueId: who, nickname: who.toUpperCase() })).ok, true);
    }
    await top.waitForFunction(() => document.querySelectorAll('.top-row').length === 3);
    const names = await top.evaluate(() => [...document.querySelectorAll('.top-name')].map((n) => n.textContent));
    assert.deepEqual(names, ['BIG', 'MIDDLE', 'SMALL']);
    await top.screenshot({ path: path.join(screenshotDir(), 'overlay-coinTop-live.png'), omitBackground: true });
    assert.deepEqual([...winErrors, ...topErrors], []);
  });
});
