// The timer overlays (countdown, coin mission, special event, gift jar, wheel) in Chromium:
// each loads with ?preview=1 without script errors and draws its demonstration in its shipped
// fonts, unclipped, on a transparent page; the wheel
// lands on the slot it is told to.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, repoRoot, screenshotDir, stopAll } from './lib/harness.mjs';
import { overlayLook } from './lib/overlay_look.mjs';

const PAGES = path.join(repoRoot, 'live-helper', 'overlays', 'pages');
let server, base, browser;

before(async () => {
  // The pages are plain files; a minimal static server stands in for the helper's.
  server = http.createServer((req, res) => {
    // A page name, or a font beside them (fonts/<name>).
    const name = new URL(req.url, 'http://x').pathname.slice(1);
    const types = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html; charset=utf-8', '.woff2': 'font/woff2' };
    if (name === 'favicon.ico') { res.writeHead(204); return res.end(); }
    const file = path.join(PAGES, name);
    if (!/^(fonts\/)?[\w.-]+$/.test(name) || !fs.existsSync(file)) { res.writeHead(404); return res.end(); }
    // The helper's policy: scripts and styles from this origin only, so inline ones would fail here.
    res.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream',
                         'content-security-policy': "default-src 'self'; img-src * data:; connect-src 'self' ws://127.0.0.1:*" });
    res.end(fs.readFileSync(file));
  });
  // The live feed's socket is accepted and stays silent: the test drives the page itself.
  server.on('upgrade', (req, socket) => {
    const accept = crypto.createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    socket.on('error', () => {});
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  server?.closeAllConnections?.();
  server?.close();
  await stopAll();
});

// The recommended browser-source sizes.
const SIZES = { 'countdown.html': [600, 260], 'mission1.html': [900, 420], 'auction.html': [900, 560], 'giftJar.html': [800, 600], 'spin.html': [1280, 420] };

async function open(file, query = '?preview=1') {
  const [width, height] = SIZES[file];
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(base + file + query);
  return { page, errors };
}

const previews = [
  ['countdown.html', '?preview=1', () => Number(document.body.dataset.timeLeft) > 0],
  ['countdown.html', '?preview=1&style=style2', () => document.querySelector('#s2.on') !== null],
  ['countdown.html', '?preview=1&style=style3', () => document.querySelector('#s3.on') !== null],
  ['mission1.html', '?preview=1', () => document.getElementById('title').textContent.length > 0],
  ['auction.html', '?preview=1', () => document.querySelectorAll('#rows .row').length === 3],
  ['giftJar.html', '?preview=1', () => Number(document.body.dataset.pieces) >= 40],
  ['spin.html', '?preview=1', () => document.body.dataset.landed !== undefined],
];

for (const [file, query, shown] of previews) {
  test(`${file}${query} shows its demonstration without script errors`, async () => {
    const { page, errors } = await open(file, query);
    await page.waitForFunction(shown, null, { timeout: 20_000 });
    const look = await overlayLook(page);
    assert.deepEqual(look.background, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    assert.deepEqual(look.unloadedFonts, [], 'texts in a font that is not the page\'s own');
    assert.deepEqual(look.overflowing, [], 'clipped texts');
    assert.deepEqual(look.overlapping, [], 'texts over each other');
    await page.screenshot({ path: path.join(screenshotDir(), `overlay-${file.replace('.html', '')}${query.replace(/\W+/g, '-')}.png`), omitBackground: true });
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the wheel lands on the slot it was told, for every slot', async () => {
  const { page, errors } = await open('spin.html', '');
  const wheel = { id: 'w', name: 'Seven', items: Array.from({ length: 7 }, (_, i) => ({ kind: 'win', value: i + 1, label: `+${i + 1} Win` })) };
  for (let index = 0; index < 7; index++) {
    await page.evaluate(([w, i]) => window.TimersOverlay.apply({ type: 'state', wheel: w, spin: { seq: i + 1, wheel: w, index: i, spinMs: 250 } }), [wheel, index]);
    await page.waitForFunction((i) => document.body.dataset.spinning === '0' && document.body.dataset.expected === String(i), index);
    assert.equal(await page.evaluate(() => document.body.dataset.landed), String(index));
    assert.equal(await page.textContent('#result'), `+${index + 1} Win`);
  }
  // A turn of 0 ms lands within the same call.
  const landed = await page.evaluate((w) => {
    window.TimersOverlay.apply({ type: 'state', wheel: w, spin: { seq: 99, wheel: w, index: 3, spinMs: 0 } });
    return [document.body.dataset.spinning, document.body.dataset.landed];
  }, wheel);
  assert.deepEqual(landed, ['0', '3']);
  assert.deepEqual(errors, []);
  await page.close();
});

// The longest texts the helper lets through (a 120-character topic, an 80-character title, a
// 40-character wheel name, a 24-character viewer name, 99:59:59) stay inside their boxes.
const TOPIC = 'ประมูลเสื้อทีมชาติไทยพร้อมลายเซ็นนักเตะทุกคน '.repeat(3).slice(0, 120);
const LONG_WHEEL = { id: 'w', name: 'วงล้อนำโชคสุดพิเศษประจำไลฟ์คืนวันศุกร์นี้'.slice(0, 40),
  items: [{ kind: 'action', label: 'เพิ่มศัตรูบอสใหญ่สิบตัวพร้อมกันทันทีเลยนะ' }, { kind: 'win', value: -1000000, label: '-1000000 Win' }] };
const LONGEST = [
  ['auction.html', { type: 'state', active: true, topic: TOPIC, timeLeft: 5999,
    top: [{ name: 'ชื่อยาวมากมากมากมากมากมาก_viewer_name_x', coins: 123456789 }, { name: 'b', coins: 5 }, { name: 'c', coins: 1 }] }],
  ['mission1.html', { type: 'state', active: true, title: TOPIC.slice(0, 80), goal: 999999999, coins: 123456789, duration: 86400, timeLeft: 86399 }],
  ['spin.html', { type: 'state', wheel: LONG_WHEEL, spin: { seq: 1, wheel: LONG_WHEEL, index: 0, spinMs: 250, viewer: 'a_very_long_tiktok_name24' } }],
  ...['style1', 'style2', 'style3'].map((style) => ['countdown.html', { type: 'state', running: true, timeLeft: 99 * 3600 + 59 * 60 + 59, style }]),
];

test('the longest texts stay inside their boxes', async () => {
  for (const [file, state] of LONGEST) {
    const { page, errors } = await open(file, '');
    await page.evaluate((s) => window.TimersOverlay.apply(s, false), state);
    if (file === 'spin.html') await page.waitForFunction(() => document.body.dataset.spinning === '0' && document.getElementById('result').classList.contains('show'));
    const look = await overlayLook(page);
    const name = `overlay-longest-${file.replace('.html', '')}${state.style ? '-' + state.style : ''}.png`;
    await page.screenshot({ path: path.join(screenshotDir(), name), omitBackground: true });
    assert.deepEqual(look.overflowing, [], `${name}: clipped texts`);
    assert.deepEqual(look.overlapping, [], `${name}: texts over each other`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});
