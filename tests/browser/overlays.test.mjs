// The overlay pages in Chromium against the real helper `tvx-live` from the build: every page
// with ?preview=1 draws its demonstration without script errors on a transparent background, in
// its shipped fonts and unclipped;
// with live data the WIN counter follows win.add and Top Gift orders senders by coins.
// Screenshots of every page (and the Top list themes) go to test-results/screenshots.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { helperBin, launchBrowser, screenshotDir, startHelper, stopAll } from './lib/harness.mjs';
import { openControl } from './lib/helper_control.mjs';
import { overlayLook } from './lib/overlay_look.mjs';

const skip = fs.existsSync(helperBin()) ? false : `no helper at ${helperBin()}`;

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
  after(stopAll);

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
      const look = await overlayLook(page);
      assert.deepEqual(look.background, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
      assert.deepEqual(look.unloadedFonts, [], 'texts in a font that is not the page\'s own');
      assert.deepEqual(look.overflowing, [], 'clipped texts');
      assert.deepEqual(look.overlapping, [], 'texts over each other');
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
    const ctrl = await openControl(browser, helper);
    const cmd = (name, args) => ctrl.cmd(name, args);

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
