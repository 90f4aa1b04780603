// Stream pictures never make the streamer's machine request its own services: viewers'
// avatars and gift pictures that point at loopback (http or https) are not loaded by the
// launcher's live pages nor by the overlay pages, while TikTok's picture hosts still are. A
// loopback server of the test counts every connection made to it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { serveUi } from './ui_support.mjs';
import { LIVE_CSP, openLive, waitIn } from './lib/live_page.mjs';
import { buildDir, launchBrowser, startHelper, stopAll } from './lib/harness.mjs';
import { startFakeHelper, GIFTS } from './lib/fake_helper.mjs';

const HELPER = path.join(buildDir(), 'host/tvx-live');
const TIKTOK_AVATAR = 'https://p16-sign-sg.tiktokcdn.com/avatar/ok.webp';
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

let trap;
let connections = 0;
let browser;
before(async () => {
  trap = net.createServer((s) => { connections++; s.destroy(); });
  await new Promise((r) => trap.listen(0, '127.0.0.1', r));
  browser = await launchBrowser();
});
after(async () => {
  await stopAll();
  await new Promise((r) => trap.close(r));
});

// Addresses a crafted profile could carry: every one reaches the trap if it is loaded.
function loopbackPictures() {
  const port = trap.address().port;
  return [`http://127.0.0.1:${port}/a.png`, `https://127.0.0.1:${port}/b.png`, `http://localhost:${port}/c.png`,
    `https://localhost:${port}/d.png`, `http://[::ffff:127.0.0.1]:${port}/e.png`, `https://127.0.0.1.:${port}/f.png`];
}

// Every picture of the page has loaded or failed (a refused one is not there at all).
const settled = () => [...document.images].every((i) => i.complete);

describe('stream pictures in the launcher live pages', () => {
  let srv;
  // The shells' policy lets pictures come from loopback over http (the helper's own pages):
  // the page's filter is what keeps stream pictures away from it.
  const csp = LIVE_CSP.replace("img-src 'self' data: blob: https:", "img-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:*");
  before(async () => { srv = await serveUi({}, { csp }); });
  after(async () => { await srv.close(); });

  test('avatars, gift pictures and log icons on loopback are never requested', async (t) => {
    const bad = loopbackPictures();
    const gifts = GIFTS.map((g, i) => ({ ...g, icon: bad[i % bad.length] }));
    gifts[0] = { ...gifts[0], icon: 'https://p16-webcast.tiktokcdn.com/img/rose.png' };
    const box = {};
    const h = await startFakeHelper({ token: 't', gifts, snapshot: () => ({ overlayBase: `http://127.0.0.1:${box.port}` }) });
    box.port = h.port;
    h.ov.coinTop = [...bad.map((avatar, i) => ({ nickname: 'v' + i, uniqueId: 'v' + i, coins: 100 - i, avatar })),
      { nickname: 'ok', uniqueId: 'ok', coins: 1, avatar: TIKTOK_AVATAR }];
    h.ov.cards = bad.map((u, i) => ({ uniqueId: 'c' + i, giftId: 5655, nickname: 'c' + i, profilePictureUrl: u, giftName: 'Rose', count: 1, totalCoins: 100 }));
    const before = connections;
    const { page, errors, context } = await openLive(browser, srv, { helper: h });
    t.after(async () => { await context.close(); await h.close(); });
    // TikTok's pictures load (a tiny PNG here, no network); a failed one would give way to its
    // fallback and leave nothing to look at.
    await context.route(/^https:\/\/[^/]*\.tiktokcdn\.com\//, (r) => r.fulfill({ status: 200, contentType: 'image/png', body: PNG }));
    await waitIn(page, () => window.TVXLive.authed && window.TVXLive._.st.gifts.length > 0);
    await page.evaluate(() => go('live'));
    await waitIn(page, () => document.querySelector('.tvxl-page-live .tvxl-log'));
    for (const icon of bad) h.emit('log', { type: 'gift', user: 'x', text: 'gift', icon, ts: Date.now() });
    h.emit('log', { type: 'gift', user: 'y', text: 'ok', icon: TIKTOK_AVATAR, ts: Date.now() });
    await waitIn(page, (n) => document.querySelectorAll('.tvxl-log-row').length >= n, bad.length + 1);
    assert.deepEqual(await page.$$eval('img.tvxl-log-img', (l) => l.map((i) => i.src)), [TIKTOK_AVATAR]);

    await page.evaluate(() => go('overlays'));
    await page.waitForSelector('.tvxl-ovcard');
    await page.click('.tvxl-ovcard[data-ov="coinTop"] .tvxl-ov-set');
    await page.waitForSelector('.tvxl-ov-rank-r');
    assert.deepEqual(await page.$$eval('.tvxl-ov-rank-r img', (l) => l.map((i) => i.src)), [TIKTOK_AVATAR]);
    await page.evaluate(() => window.TVXLive._.kit.closeAll(true));
    await page.click('.tvxl-ovcard[data-ov="giftStack"] .tvxl-ov-set');
    await waitIn(page, (n) => document.querySelectorAll('.tvxl-ov-card').length === n, bad.length);
    assert.equal(await page.$$eval('.tvxl-ov-card img.tvxl-ov-av', (l) => l.length), 0);
    // Gift labels and the picker draw the catalogue's pictures: only Rose's is TikTok's.
    const labels = await page.evaluate(() => {
      const K = window.TVXLive._.kit;
      const box = document.createElement('div');
      document.body.append(box);
      for (const g of window.TVXLive._.st.gifts) box.append(K.giftLabel(g, g.id));
      return [...box.querySelectorAll('img')].map((i) => i.src);
    });
    assert.deepEqual(labels, ['https://p16-webcast.tiktokcdn.com/img/rose.png']);

    await waitIn(page, settled);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    assert.equal(connections - before, 0, 'the page connected to a loopback address from the stream');
    assert.deepEqual(errors, []);
  });

  test('the filter keeps TikTok picture hosts and refuses the rest', async (t) => {
    const { page, context } = await openLive(browser, srv, { signedIn: true });
    t.after(() => context.close());
    await waitIn(page, () => window.TVXLive && window.TVXLive._ && window.TVXLive._.kit);
    const cases = [
      ['https://p16-sign-va.tiktokcdn.com/x.webp', true],
      ['https://p77-sign.tiktokcdn-us.com/x.jpeg', true],
      ['https://p16.tiktokcdn-eu.com/x', true],
      ['https://lf16-webcast.ibyteimg.com/x.png', true],
      ['https://p16.muscdn.com/x.png', true],
      ['HTTPS://P16-SIGN-VA.TIKTOKCDN.COM/x.webp', true],
      ['http://p16-sign-va.tiktokcdn.com/x.webp', false],
      ['https://tiktokcdn.com.evil.example/x.png', false],
      ['https://eviltiktokcdn.com/x.png', false],
      ['https://user@p16.tiktokcdn.com/x.png', false],
      ['https://p16.tiktokcdn.com:8443/x.png', false],
      ['https://127.0.0.1/x.png', false],
      ['https://192.168.1.1/x.png', false],
      ['https://[::1]/x.png', false],
      ['javascript:alert(1)', false],
      ['data:image/svg+xml,<svg/>', false],
      ['//p16.tiktokcdn.com/x.png', false],
      ['https://p16.tiktokcdn.com/' + 'x'.repeat(2049), false],
      [42, false],
    ];
    const got = await page.evaluate((list) => list.map(([u]) => !!window.TVXLive._.kit.safeImg(u)), cases);
    assert.deepEqual(got, cases.map(([, ok]) => ok));
  });
});

describe('stream pictures in the overlay pages', { skip: fs.existsSync(HELPER) ? false : 'tvx-live not built' }, () => {
  test('a page never requests a loopback picture, and its policy names only TikTok picture hosts', async (t) => {
    const helper = await startHelper();
    t.after(() => helper.stop());
    const res = await fetch(`${helper.base}/coinTop.html`);
    const policy = res.headers.get('content-security-policy');
    const img = policy.split(';').map((d) => d.trim()).find((d) => d.startsWith('img-src'));
    assert.match(img, /https:\/\/\*\.tiktokcdn\.com/);
    assert.doesNotMatch(img, /(^| )https?:( |$)/, img);
    const context = await browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(`${helper.base}/coinTop.html`);
    const before = connections;
    const shown = await page.evaluate((urls) => {
      const out = [];
      for (const u of urls) {
        const fallback = document.createElement('span');
        const node = window.TVXFeed.image(u, 'probe', fallback);
        document.body.append(node);
        out.push(node === fallback);
        const raw = new Image();  // past the page's filter: the policy still refuses it
        raw.src = u;
        document.body.append(raw);
      }
      return out;
    }, loopbackPictures());
    assert.deepEqual(shown.slice(0, 1), [true], 'an http picture shows the fallback at once');
    await waitIn(page, settled);
    assert.equal(connections - before, 0, 'the overlay connected to a loopback address from the stream');
  });
});
