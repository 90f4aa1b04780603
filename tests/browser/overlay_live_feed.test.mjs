// The overlay pages fed live by the real helper `tvx-live`, connected to the devserver's TikTok
// stand-in: a countdown started over the control channel moves with the gifts its rules name;
// a trigger gift spins the wheel and every wheel page lands on the item the helper drew; Top
// Gift orders the stand-in's senders by coins; every page draws live data on a transparent
// background in its shipped fonts without clipped texts (screenshots in test-results/screenshots).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  buildDir, helperBin, launchBrowser, screenshotDir, startDevServer, startHelper, stopAll, tempDir,
} from './lib/harness.mjs';
import { openControl } from './lib/helper_control.mjs';
import { overlayLook } from './lib/overlay_look.mjs';

const NEEDS = [helperBin(), path.join(buildDir(), 'devserver', 'torvex-devserver')];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.join(', ')}` : false;

const STREAMER = 'feed.streamer';
const ROSE = 5655, FINGER_HEART = 5487, PERFUME = 5658, DOUGHNUT = 5879, GALAXY = 11046;
const WHEEL = {
  id: 'wheel1', name: 'วงล้อนำโชค',
  triggers: [{ id: 't1', type: 'gift', giftId: String(DOUGHNUT) }],
  items: [1, 2, 3, 5, -1, -2].map((value, i) => ({ id: `i${i}`, type: 'win', value })),
};
const PRESET = {
  id: 'feed', name: 'Feed', actions: [], events: [],
  coinTop: { enabled: true, theme: 'style1', align: 'center' },
  heartTop: { theme: 'style2', align: 'center' },
  giftStack: { enabled: true, baseThreshold: 1, cols: 6, rows: 3 },
  giftJar: { enabled: true, scale: 1, bar: 'top', barPos: 'top' },
  specialEvent: { enabled: true },
  heartFx: { colorMode: 'random' },
  countdown: {
    style: 'style1',
    giftRules: [
      { giftId: String(ROSE), mode: 'add', seconds: 30 },
      { giftId: String(FINGER_HEART), mode: 'subtract', seconds: 20 },
      { giftId: String(GALAXY), mode: 'subtract', seconds: 86400 },
    ],
  },
  wishBoard: {
    rows: 6, secs: 5, align: 'left', bg: true, clear: 30, bar: true, barClear: 20,
    items: [
      { id: 'a', gift: String(ROSE), text: '↑ เพิ่มศัตรู x10', kind: 'troll', color: '', hidden: false },
      { id: 'b', gift: String(DOUGHNUT), text: 'ฮีลเต็มหลอด', kind: 'help', color: '', hidden: false },
      { id: 'c', gift: String(GALAXY), text: 'เต้นท่าพิเศษ 1 นาที', kind: 'other', color: '#f59e0b', hidden: false },
    ],
  },
  spinRoulettes: [WHEEL],
};
// Senders with Thai and Latin names; coins: carol 1000, dan 30, alice 3 + 20, bob 10.
const VIEWERS = { alice: 'อลิซ', bob: 'Bobby_TH', carol: 'แครอล ✨', dan: 'แดน GG', erin: 'เอริน', frank: 'Frank' };

let server, helper, browser, context, reduced, ctrl;

async function push(events) {
  const file = path.join(tempDir('tvx-feed-script-'), 'events.jsonl');
  fs.writeFileSync(file, events.map((e) => JSON.stringify({ nickname: VIEWERS[e.user], ...e })).join('\n'));
  const r = await server.admin(['tiktok-push', '--user', STREAMER, '--script', file]);
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  assert.equal(r.code, 0, r.output);
}

async function ok(name, args) {
  const res = await ctrl.cmd(name, args);
  assert.equal(res.ok, true, `${name}: ${JSON.stringify(res)}`);
  return res.data;
}

// A live overlay page at its recommended size, connected to the feed.
async function openLive(file, [width, height], ctx = context) {
  const page = await ctx.newPage();
  await page.setViewportSize({ width, height });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${helper.base}/${file}`);
  await page.waitForFunction(() => document.documentElement.dataset.feed === 'open');
  return { page, errors };
}

const timeLeft = (page) => page.evaluate(() => Number(document.body.dataset.timeLeft));

before(async () => {
  if (skip) return;
  server = await startDevServer();
  const live = await server.admin(['tiktok-start', '--user', STREAMER]);
  assert.equal(live.code, 0, live.output);
  const devConfig = JSON.parse(fs.readFileSync(server.config, 'utf8'));
  helper = await startHelper({ config: devConfig });
  browser = await launchBrowser();
  // Avatars and gift pictures come from the stand-in's HTTPS origin (its own authority).
  context = await browser.newContext({ ignoreHTTPSErrors: true });
  reduced = await browser.newContext({ ignoreHTTPSErrors: true, reducedMotion: 'reduce' });
  ctrl = await openControl(browser, helper);
  await ok('config', { preset: PRESET, settings: {} });
  const mark = await ctrl.mark();
  await ok('connect', { username: STREAMER });
  await ctrl.waitEvent('status', (d) => d.state === 'connected', null, mark);
});
after(stopAll);

test('the countdown moves with the gifts its rules name and ends at zero', { skip }, async () => {
  const { page, errors } = await openLive('countdown.html', [600, 260]);
  const started = await ok('countdown.start', { hours: 0, minutes: 10, seconds: 0 });
  assert.deepEqual(started, { running: true, timeLeft: 600 });
  await page.waitForFunction(() => Number(document.body.dataset.timeLeft) > 500);
  assert.match(await page.textContent('#s1 .time'), /^(10:00|9:5\d)$/);

  // Every check below allows for the seconds that tick away between two reads (at most `SLACK`);
  // a rule's change is far larger.
  const SLACK = 25;
  // Perfume has no rule; three Roses add 30 s each.
  let before = await timeLeft(page);
  await push([{ type: 'gift', user: 'alice', giftId: PERFUME }, { type: 'streak', user: 'alice', giftId: ROSE, steps: 3 }]);
  await page.waitForFunction(([b, slack]) => Number(document.body.dataset.timeLeft) > b + 90 - slack, [before, SLACK]);
  let now = await timeLeft(page);
  assert.ok(now <= before + 90, `${before} -> ${now}: more than three Roses' 90 s`);

  // Two Finger Hearts take off 20 s each.
  before = now;
  await push([{ type: 'streak', user: 'bob', giftId: FINGER_HEART, steps: 2 }]);
  await page.waitForFunction((b) => Number(document.body.dataset.timeLeft) <= b - 40, before);
  now = await timeLeft(page);
  assert.ok(now > before - 40 - SLACK, `${before} -> ${now}: more than two Finger Hearts' 40 s`);
  await page.screenshot({ path: path.join(screenshotDir(), 'overlay-live-countdown.png'), omitBackground: true });

  // A Galaxy takes off more than is left: the countdown ends at once.
  const mark = await ctrl.mark();
  await push([{ type: 'gift', user: 'carol', giftId: GALAXY }]);
  const done = await ctrl.waitEvent('countdown-done', () => true, null, mark);
  assert.deepEqual(done.d, { running: false, timeLeft: 0 });
  await page.waitForFunction(() => document.querySelector('#s1.done') && document.body.dataset.timeLeft === '0');
  assert.equal(await page.textContent('#s1 .time'), '0:00');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a trigger gift spins the wheel; every wheel page lands on the item the helper drew', { skip }, async () => {
  // One page animates the whole turn, one takes the reduced-motion path and lands at once.
  const pages = [await openLive('spin.html', [1280, 420]), await openLive('spin.html', [1280, 420], reduced)];
  for (const { page } of pages) await page.waitForFunction((n) => document.getElementById('name').textContent === n, WHEEL.name);
  const score = (await ctrl.snapshot()).win.currentScore || 0;
  const mark = await ctrl.mark();
  await push([{ type: 'streak', user: 'dan', giftId: DOUGHNUT, steps: 1 }]);

  // The helper's log names the drawn item when its turn ends, and the WIN score moves by it.
  const log = await ctrl.waitEvent('log', (d) => /^วงล้อ /.test(d.text), null, mark);
  const drawn = /: ([+-]\d+ Win)$/.exec(log.d.text);
  assert.ok(drawn, log.d.text);
  assert.match(log.d.text, new RegExp(`^วงล้อ ${WHEEL.name} \\(dan\\): `));
  const value = Number(drawn[1].split(' ')[0]);
  const win = await ctrl.waitEvent('win', (d, s) => d.currentScore !== s, score, mark);
  assert.equal(win.d.currentScore, score + value);

  for (const [i, { page, errors }] of pages.entries()) {
    await page.waitForFunction(() => document.body.dataset.spinning === '0' && document.body.dataset.landed !== undefined);
    const shown = await page.evaluate(() => ({ ...document.body.dataset, result: document.getElementById('result').textContent }));
    assert.equal(shown.landed, shown.expected, 'the slot under the pointer is the one the helper sent');
    assert.equal(shown.result, drawn[1]);
    assert.equal(shown.landed, String(WHEEL.items.findIndex((it) => it.value === value)));
    await page.screenshot({ path: path.join(screenshotDir(), `overlay-live-spin-${i ? 'reduced' : 'animated'}.png`), omitBackground: true });
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('Top Gift orders the stand-in senders by coins; Top Like by taps', { skip }, async () => {
  await ok('coinTop.reset', {});
  await ok('heartTop.reset', {});
  // carol a Galaxy (1000), dan a Doughnut (30), alice Perfume and three Roses (23), bob two
  // Finger Hearts (10); likes: erin 120, frank 45.
  await push([
    { type: 'streak', user: 'alice', giftId: ROSE, steps: 3 },
    { type: 'streak', user: 'bob', giftId: FINGER_HEART, steps: 2 },
    { type: 'gift', user: 'carol', giftId: GALAXY },
    { type: 'gift', user: 'alice', giftId: PERFUME },
    { type: 'streak', user: 'dan', giftId: DOUGHNUT, steps: 1 },
    { type: 'like', user: 'frank', count: 45 },
    { type: 'like', user: 'erin', count: 120 },
  ]);
  // The pictures the stand-in hands out fail to load, as a failing picture host's do.
  assert.equal((await server.admin(['tiktok-pictures', '--mode', 'missing'])).code, 0);
  const { page: gifts, errors: e1 } = await openLive('coinTop.html', [420, 620]);
  // Every gift counted (1,063 coins in all), whatever the order: then the order is checked.
  const total = (sum) => [...document.querySelectorAll('.top-amount')].reduce((n, a) => n + Number(a.textContent.replace(/\D/g, '')), 0) === sum;
  await gifts.waitForFunction(total, 1063);
  const rows = await gifts.$$eval('.top-row', (list) => list.map((r) => [r.querySelector('.top-name').textContent, r.querySelector('.top-amount').textContent]));
  assert.deepEqual(rows, [[VIEWERS.carol, '1,000'], [VIEWERS.dan, '30'], [VIEWERS.alice, '23'], [VIEWERS.bob, '10']]);
  // The avatar links answer 404: each row falls back to the name's first letter (a Thai vowel
  // written before its consonant is passed over).
  await gifts.waitForFunction(() => document.querySelectorAll('.top-avatar-none').length === 4 && document.images.length === 0);
  assert.deepEqual(await gifts.$$eval('.top-avatar-none', (list) => list.map((a) => a.textContent)), ['ค', 'ด', 'อ', 'B']);
  // Served as the stand-in serves them by default, every row shows its viewer's picture.
  assert.equal((await server.admin(['tiktok-pictures', '--mode', 'ok'])).code, 0);
  await gifts.reload();
  await gifts.waitForFunction(() => document.images.length === 4 && [...document.images].every((i) => i.complete && i.naturalWidth > 0));
  const { page: likes, errors: e2 } = await openLive('heartTop.html', [420, 620]);
  await likes.waitForFunction(total, 165);
  assert.deepEqual(await likes.$$eval('.top-name', (list) => list.map((n) => n.textContent)), [VIEWERS.erin, VIEWERS.frank]);
  assert.deepEqual([...e1, ...e2], []);
  await gifts.close();
  await likes.close();
});

// Every page at its recommended size; `live` waits until the page shows the helper's data.
const PAGES = [
  ['overlay.html', [600, 300], () => document.getElementById('win').dataset.score !== undefined],
  ['coinTop.html', [420, 620], () => document.querySelectorAll('.top-row').length >= 4],
  ['heartTop.html', [420, 620], () => document.querySelectorAll('.top-row').length >= 2],
  ['giftJar.html', [800, 600], () => Number(document.body.dataset.pieces) > 0],
  ['wishBoard.html', [440, 330], () => document.querySelectorAll('.wish-row').length === 3],
  ['giftStack.html', [1280, 720], () => document.querySelectorAll('.stack-card').length >= 4],
  ['mission1.html', [900, 420], () => document.getElementById('title').textContent === 'ภารกิจเก็บเหรียญ 2,000'],
  ['auction.html', [900, 560], () => document.querySelectorAll('#rows .row').length >= 3],
  ['countdown.html', [600, 260], () => Number(document.body.dataset.timeLeft) > 0],
  ['heartFx.html', [1280, 720], () => Number(document.getElementById('sky').dataset.hearts || 0) > 0,
    () => push([{ type: 'like', user: 'erin', count: 30 }, { type: 'like', user: 'frank', count: 12 }])],
  ['spin.html', [1280, 420], () => document.getElementById('name').textContent !== ''],
];

test('every overlay page draws live data in its fonts, within its size, on a transparent page', { skip }, async () => {
  await ok('mission.start', { title: 'ภารกิจเก็บเหรียญ 2,000', goal: 2000, minutes: 5, seconds: 0, successActions: [], failActions: [] });
  await ok('auction.start', { topic: 'ประมูลเสื้อทีม', imagePath: '', minutes: 5, seconds: 0 });
  await push([
    { type: 'streak', user: 'alice', giftId: ROSE, steps: 4 },
    { type: 'gift', user: 'carol', giftId: GALAXY },
    { type: 'streak', user: 'bob', giftId: DOUGHNUT, steps: 2 },
    { type: 'streak', user: 'erin', giftId: PERFUME, steps: 3 },
  ]);
  // After the gifts: a Galaxy would end it.
  await ok('countdown.start', { hours: 1, minutes: 30, seconds: 0 });
  for (const [file, size, live, drive] of PAGES) {
    const { page, errors } = await openLive(file, size);
    if (drive) await drive();
    await page.waitForFunction(live, null, { timeout: 30_000 }).catch(async (e) => {
      await page.screenshot({ path: path.join(screenshotDir(), `overlay-live-${file.replace('.html', '')}-timeout.png`) });
      throw new Error(`${file}: ${e.message}`);
    });
    // A picture that fails (the stand-in has no avatars, as expired TikTok links) leaves no
    // broken-picture icon behind.
    await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0))
      .catch(() => assert.fail(`${file}: broken pictures stay on the page`));
    const look = await overlayLook(page);
    await page.screenshot({ path: path.join(screenshotDir(), `overlay-live-${file.replace('.html', '')}.png`), omitBackground: true });
    assert.deepEqual(look.background, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'], file);
    assert.deepEqual(look.unloadedFonts, [], `${file}: texts in a font that is not the page's own`);
    assert.deepEqual(look.overflowing, [], `${file}: clipped texts`);
    assert.deepEqual(look.overlapping, [], `${file}: texts over each other`);
    assert.deepEqual(errors, [], file);
    await page.close();
  }
});
