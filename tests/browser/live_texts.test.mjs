// Texts from the stream in the live pages: a long emoji nickname is cut by characters (code
// points), never in the middle of one, so no lone surrogate reaches the screen.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeHelper } from './lib/fake_helper.mjs';
import { liveSuite, openLive, waitIn } from './lib/live_page.mjs';

const ui = liveSuite();
const helpers = [];
after(async () => { for (const h of helpers) await h.close(); });

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

test('text cuts count characters, not UTF-16 units', async () => {
  const { page, context } = await openLive(ui.browser, ui.srv, { signedIn: true });
  await waitIn(page, () => window.TVXLive && window.TVXLive._ && window.TVXLive._.str);
  const cases = [
    ['abc', 2, 'ab'],
    ['😀😀😀', 2, '😀😀'],
    ['a😀b', 2, 'a😀'],
    ['ไทย', 2, 'ไท'],
    ['😀'.repeat(100), 80, '😀'.repeat(80)],
    ['short', 80, 'short'],
    ['no limit 😀', 0, 'no limit 😀'],
    [42, 5, ''],
  ];
  const got = await page.evaluate((list) => list.map(([v, max]) => window.TVXLive._.str(v, max)), cases);
  assert.deepEqual(got, cases.map(([, , want]) => want));
  await context.close();
});

test('a long emoji nickname is shown cut whole in Top Gift', async () => {
  const box = {};
  const h = await startFakeHelper({ token: 't', snapshot: () => ({ overlayBase: `http://127.0.0.1:${box.port}` }) });
  box.port = h.port;
  helpers.push(h);
  const nickname = 'A' + '🌸'.repeat(99);  // 199 UTF-16 units: a cut at 80 units splits an emoji
  h.ov.coinTop = [{ nickname, uniqueId: 'flowers', coins: 5 }];
  const { page, errors, context } = await openLive(ui.browser, ui.srv, { helper: h });
  await waitIn(page, () => window.TVXLive.authed);
  await page.evaluate(() => go('overlays'));
  await page.click('.tvxl-ovcard[data-ov="coinTop"] .tvxl-ov-set');
  await page.waitForSelector('.tvxl-ov-rank-r');
  const name = await page.$eval('.tvxl-ov-rank-r .tvxl-grow', (e) => e.textContent);
  assert.equal(name, 'A' + '🌸'.repeat(79));
  assert.doesNotMatch(name, LONE_SURROGATE);
  assert.deepEqual(errors, []);
  await context.close();
});
