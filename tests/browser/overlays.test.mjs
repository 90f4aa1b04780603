// The overlay pages in Chromium against the real helper `tvx-live` from the build: every page
// with ?preview=1 draws its demonstration without script errors on a transparent background, in
// its shipped fonts and unclipped;
// with live data the WIN counter follows win.add and Top Gift orders senders by coins.
// Screenshots of every page (and the Top list themes) go to test-results/screenshots.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { helperBin, launchBrowser, repoRoot, screenshotDir, startHelper, stopAll } from './lib/harness.mjs';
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

  // The live studio's overlay cards show a part of each page (its "view"); what they show is
  // whole: every text, card and drawing of the demonstration lies wholly inside the view or
  // wholly outside it.
  const VIEWS = [...fs.readFileSync(path.join(repoRoot, 'ui/live/page-overlays.js'), 'utf8')
    .matchAll(/file: '([\w.]+)'.*?size: \[(\d+), (\d+)\], view: \[([\d, ]+)\]/g)]
    .map((m) => ({ file: m[1], size: { width: Number(m[2]), height: Number(m[3]) }, view: m[4].split(',').map(Number) }));
  test('the overlay cards\' miniatures cut nothing', async () => {
    assert.ok(VIEWS.length >= 4, 'the views are still found');
    const cuts = {};
    for (const { file, size, view } of VIEWS) {
      const { page, errors } = await open(`${file}?preview=1`, size);
      const shows = (PAGES.find((p) => p[0] === file) || [null, () => document.fonts.status === 'loaded'])[1];
      await page.waitForFunction(shows, null, { timeout: 15_000 });
      await page.evaluate(() => document.fonts.ready);
      const cut = await page.evaluate(([x, y, w, h]) => {
        const parts = [];
        for (const el of document.body.querySelectorAll('*')) {
          const text = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
          const card = /(^|\s)(stack-card|top-row|wish-row)(\s|$)/.test(el.className);
          if (!text && !card && el.tagName !== 'CANVAS') continue;
          if (!el.getClientRects().length || getComputedStyle(el).visibility === 'hidden') continue;
          let r = el.getBoundingClientRect();
          if (el.tagName === 'CANVAS') {
            // What is drawn: the box of the painted pixels.
            const d = el.getContext('2d').getImageData(0, 0, el.width, el.height).data;
            let [l, t, rr, b] = [Infinity, Infinity, -1, -1];
            for (let py = 0; py < el.height; py++) for (let px = 0; px < el.width; px++) {
              if (d[(py * el.width + px) * 4 + 3] > 16) { l = Math.min(l, px); t = Math.min(t, py); rr = Math.max(rr, px); b = Math.max(b, py); }
            }
            if (rr < 0) continue;
            r = { left: r.left + l, top: r.top + t, right: r.left + rr + 1, bottom: r.top + b + 1 };
          }
          const inside = r.left >= x - 1 && r.top >= y - 1 && r.right <= x + w + 1 && r.bottom <= y + h + 1;
          const outside = r.right <= x || r.left >= x + w || r.bottom <= y || r.top >= y + h;
          if (!inside && !outside) parts.push(`${el.tagName.toLowerCase()}.${el.className}: ${text.slice(0, 20)}`);
        }
        return parts;
      }, view);
      if (cut.length) cuts[`${file} [${view}]`] = cut;
      assert.deepEqual(errors, []);
      await page.close();
    }
    assert.deepEqual(cuts, {});
  });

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
