// Play with the pre-game check in Chromium: the check's steps and texts against a fake live
// module and the mock host (table), cancel never launches, "test again" takes a fresh pass, a
// passed check launches the game with its pass. Screenshots of the check in both languages.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './lib/harness.mjs';
import { liveSuite, openLive, waitIn } from './lib/live_page.mjs';

const ui = liveSuite();

const IDLE = { bridgeOk: true, bridgePort: 21213, overlayOk: true, games: 0, tiktok: { state: 'idle', username: '' } };
const PROBE_OFF = { api: { ok: true }, user: { ok: true, live: false }, sign: { ok: true } };
const NOT_LIVE = '@demo.live ยังไม่ได้ไลฟ์ — จะเชื่อมต่อเองเมื่อเริ่มไลฟ์';
const SKIPPED = ['skip', 'ยังไม่ได้ทดสอบ'];

// Each case: the helper info, the fake module's answers, test targets, and the rows expected
// as [state, reason] for server, files, live, tiktok.
const CASES = [
  { name: 'already connected', health: [{ ...IDLE, tiktok: { state: 'connected', username: 'demo.live' } }],
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['ok', 'เชื่อมต่อไลฟ์แล้ว · @demo.live']] },
  { name: 'not live, real test through the backup route', probe: { ...PROBE_OFF, sign: { ok: false } }, targets: ['streamer.one'],
    test: { ok: true, via: 'euler', ms: 1234 },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'],
      ['warn', 'ทดสอบเชื่อมต่อไลฟ์จริงผ่าน (1.2 วินาที) · เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — ใช้ช่องทางสำรองแทน · ' + NOT_LIVE]],
    tested: ['streamer.one'] },
  { name: 'not live, real test passes', targets: ['streamer.one'], test: { ok: true, via: 'sign', ms: 800 },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['ok', 'ทดสอบเชื่อมต่อไลฟ์จริงผ่าน (0.8 วินาที) · ' + NOT_LIVE]] },
  { name: 'quota out', targets: ['streamer.one'], test: { ok: false, why: 'signlimit' },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['fail', 'ช่องทางเชื่อมต่อไลฟ์ถูกจำกัดชั่วคราว (โควตารายวันหมด) — แจ้งแอดมิน TORVEX']] },
  { name: 'no channel to test on, sign server down', probe: { ...PROBE_OFF, sign: { ok: false } }, targets: [],
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'],
      ['warn', 'ระบบพร้อม (ตอนนี้ไม่มีช่องที่กำลังไลฟ์ให้ทดสอบเชื่อมต่อจริง) · เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — จะใช้ช่องทางสำรองแทน · ' + NOT_LIVE]] },
  { name: 'test target ended', targets: ['gone'], test: { ok: false, why: 'ended' },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['warn', 'ระบบพร้อม (ตอนนี้ไม่มีช่องที่กำลังไลฟ์ให้ทดสอบเชื่อมต่อจริง) · ' + NOT_LIVE]] },
  { name: 'helper file missing', info: { running: false, ready: false, lastError: 'program not found (os error 2)' },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['fail', 'ไฟล์ระบบไลฟ์ (tvx-live.exe) หายไป — อาจโดนโปรแกรมสแกนไวรัสลบ · เพิ่ม TORVEX เป็นข้อยกเว้นแล้วติดตั้ง TORVEX ใหม่'], SKIPPED] },
  { name: 'game port taken', health: [{ ...IDLE, bridgeOk: false, bridgePort: 21213 }],
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['fail', 'พอร์ตเกม 21213 ถูกโปรแกรมอื่นใช้อยู่ (เช่น KX-FORGE / TORV-Relay) — ปิดโปรแกรมนั้นแล้วทดสอบอีกครั้ง'], SKIPPED] },
  { name: 'game port taken by a program the system names', health: [{ ...IDLE, bridgeOk: false, bridgePort: 21213, bridgeHolder: 'kx-forge' }],
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['fail', 'พอร์ตเกม 21213 ถูกโปรแกรม kx-forge ใช้อยู่ — ปิดโปรแกรมนั้นแล้วทดสอบอีกครั้ง'], SKIPPED] },
  { name: 'TikTok DNS', probe: { api: { ok: false, why: 'dns' } },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['fail', 'หาเซิร์ฟเวอร์ TikTok ไม่เจอ (DNS) — เช็คอินเทอร์เน็ต หรือเปลี่ยน DNS เป็น 1.1.1.1 / 8.8.8.8']] },
  { name: 'TikTok unreachable, other reason', probe: { api: { ok: false, why: 'other', error: 'ECONNRESET' } },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['fail', 'เครื่องนี้ติดต่อ TikTok ไม่ได้ — ECONNRESET']] },
  { name: 'channel not found', probe: { api: { ok: true }, user: { ok: false, why: 'notfound' } },
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['fail', 'ไม่พบช่อง @demo.live ใน TikTok — แก้ชื่อ TikTok ในหน้าบัญชี']] },
  { name: 'live now, connects', probe: { api: { ok: true }, user: { ok: true, live: true } },
    health: [IDLE, { ...IDLE, tiktok: { state: 'connecting' } }, { ...IDLE, tiktok: { state: 'connected', username: 'demo.live' } }],
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['ok', 'เชื่อมต่อไลฟ์ของคุณแล้ว · @demo.live']] },
  { name: 'live now, error from the seventh reading', probe: { api: { ok: true }, user: { ok: true, live: true } },
    health: [IDLE, { ...IDLE, tiktok: { state: 'error', message: 'room closed' } }],
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['ok', 'พร้อม'], ['fail', 'เชื่อมต่อไลฟ์ไม่สำเร็จ — room closed']] },
  { name: 'exe missing', verify: { ok: false, issues: ['exe_missing'] },
    rows: [['ok', 'ออนไลน์'], ['fail', 'ไม่พบไฟล์ .exe ของเกม — อาจถูกโปรแกรมสแกนไวรัสลบหรือกักไว้ · เพิ่มโฟลเดอร์เกมเป็นข้อยกเว้นแล้วติดตั้งใหม่'], SKIPPED, SKIPPED] },
  { name: 'files cannot be checked', verify: 'reject',
    rows: [['ok', 'ออนไลน์'], ['warn', 'ตรวจไฟล์ไม่ได้ — ข้ามไป'], ['ok', 'พร้อม'], ['ok', 'เชื่อมต่อไลฟ์แล้ว · @demo.live']],
    health: [{ ...IDLE, tiktok: { state: 'connected', username: 'demo.live' } }] },
  { name: 'live module never answers', authed: false,
    rows: [['ok', 'ออนไลน์'], ['ok', 'ครบ'], ['fail', 'ระบบไลฟ์ไม่ตอบ — ปิดแล้วเปิด TORVEX ใหม่'], SKIPPED] },
];

// Installs the fake live module and host answers for one case (runs in the page).
function install(c) {
  const host = window.__TVX_HOST__;
  host.mockLive = c.info || { running: true, ready: true };
  host.mockTargets = c.targets || [];
  if (!host.__invoke) host.__invoke = host.invoke.bind(host);
  host.invoke = (name, args) => {
    if (name === 'game_verify' && window.__case.verify) {
      return window.__case.verify === 'reject' ? Promise.reject('io error') : Promise.resolve(window.__case.verify);
    }
    return host.__invoke(name, args);
  };
  window.__case = c;
  window.__calls = { connectNow: 0, tested: null };
  const healths = (c.health || [{ bridgeOk: true, bridgePort: 21213, tiktok: { state: 'idle' } }]).slice();
  window.TVXLive = {
    authed: c.authed !== false,
    health: async () => (healths.length > 1 ? healths.shift() : healths[0]),
    probe: async () => c.probe || { api: { ok: true }, user: { ok: true, live: false }, sign: { ok: true } },
    testLive: async (t) => { window.__calls.tested = t; return c.test || null; },
    connectNow: async () => { window.__calls.connectNow++; return true; },
    beatInfo: () => ({ on: false }),
  };
}

const rowsOf = (page) => page.$$eval('.pf-row', (rows) => rows.map((r) => [r.dataset.state, r.querySelector('.pf-why').textContent]));
const finished = (page) => waitIn(page, () => {
  const hd = document.querySelector('.pf-head');
  return hd && /^(ผ่านทุกข้อ|ทดสอบไม่ผ่าน|All passed|Check failed)/.test(hd.textContent);
}, undefined, 40_000);

describe('pre-game check', () => {
  test('steps and texts (table); cancel; test again; launch', async () => {
    const { page, errors } = await openLive(ui.browser, ui.srv, {});
    await page.waitForFunction(() => window.Games && Games.byId('zombie-siege'));
    for (const c of CASES) {
      await page.evaluate(install, c);
      await page.evaluate(() => { window.__pf = 'waiting'; Games.preflight(Games.byId('zombie-siege'), { token: 'T0' }).then((v) => { window.__pf = v; }); });
      await finished(page);
      const rows = await rowsOf(page);
      assert.deepEqual(rows, c.rows, c.name);
      if (c.tested) assert.deepEqual(await page.evaluate(() => window.__calls.tested), c.tested, c.name);
      const failed = c.rows.some((r) => r[0] === 'fail');
      if (failed) await page.click('.pf-acts .btn-ghost');
      await waitIn(page, () => window.__pf !== 'waiting');
      const answer = await page.evaluate(() => window.__pf);
      if (failed) assert.equal(answer, false, c.name);
      else assert.deepEqual(answer, { token: 'T0' }, c.name);
      await waitIn(page, () => !document.querySelector('.pf-modal'));
    }

    // The helper's start errors (pure table).
    const reasons = await page.evaluate(() => ['program not found (os error 2)', 'os error 22', 'Access is denied. (os error 5)', 'os error 50',
      'blocked (os error 225)', 'Virus detected', 'ไม่พบไฟล์', ''].map((e) => Games.liveStartReason(e)));
    assert.deepEqual(reasons, [
      'ไฟล์ระบบไลฟ์ (tvx-live.exe) หายไป — อาจโดนโปรแกรมสแกนไวรัสลบ · เพิ่ม TORVEX เป็นข้อยกเว้นแล้วติดตั้ง TORVEX ใหม่',
      'เปิดระบบไลฟ์ไม่ได้ — os error 22',
      'Windows ไม่อนุญาตให้เปิดระบบไลฟ์ (Access denied) — เพิ่ม TORVEX เป็นข้อยกเว้นในโปรแกรมสแกนไวรัส',
      'เปิดระบบไลฟ์ไม่ได้ — os error 50',
      'โปรแกรมสแกนไวรัสบล็อกระบบไลฟ์ — เพิ่มโฟลเดอร์ TORVEX เป็นข้อยกเว้น (Exclusion)',
      'โปรแกรมสแกนไวรัสบล็อกระบบไลฟ์ — เพิ่มโฟลเดอร์ TORVEX เป็นข้อยกเว้น (Exclusion)',
      'ไฟล์ระบบไลฟ์ (tvx-live.exe) หายไป — อาจโดนโปรแกรมสแกนไวรัสลบ · เพิ่ม TORVEX เป็นข้อยกเว้นแล้วติดตั้ง TORVEX ใหม่',
      'เปิดระบบไลฟ์ไม่ได้',
    ]);

    const launched = () => page.evaluate(() => JSON.parse(localStorage.getItem('tvxmock.state')).launched || []);
    // Cancel while the live module is silent: no game starts, nothing acts later.
    await page.evaluate(install, { health: [IDLE] });
    await page.evaluate(() => { window.TVXLive.health = () => new Promise(() => {}); window.__played = Games.play(Games.byId('zombie-siege')).then(() => 'done'); });
    await page.waitForSelector('.pf-row[data-row="live"]');
    await waitIn(page, () => document.querySelector('.pf-row[data-row="files"]').dataset.state === 'ok');
    await page.click('.pf-acts .btn-ghost');
    assert.equal(await page.evaluate(() => window.__played), 'done');
    assert.deepEqual(await launched(), []);

    // A failure, then "test again" with the cause fixed: a fresh pass, and the game starts with it.
    await page.evaluate(install, CASES.find((c) => c.name === 'game port taken'));
    await page.evaluate(() => { window.__played = Games.play(Games.byId('zombie-siege')).then(() => 'done'); });
    await finished(page);
    await page.evaluate(() => { window.__case.health = null; window.TVXLive.health = async () => ({ bridgeOk: true, bridgePort: 21213, tiktok: { state: 'connected', username: 'demo.live' } }); });
    await page.click('.pf-acts .btn-primary');
    await waitIn(page, () => window.__played === 'done' || JSON.parse(localStorage.getItem('tvxmock.state')).launched, undefined, 30_000);
    await waitIn(page, () => (JSON.parse(localStorage.getItem('tvxmock.state')).launched || []).length === 1);
    const [launch] = await launched();
    assert.equal(launch.productName, 'ZombieSiege');
    assert.equal(launch.exe, 'ZombieSiege.exe');
    assert.match(launch.token, /^mock-token-\d+$/);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  for (const lang of ['th', 'en']) {
    test(`screenshots of the check, ${lang}`, async () => {
      const { page, errors } = await openLive(ui.browser, ui.srv, { lang });
      await page.waitForFunction(() => window.Games && Games.byId('zombie-siege'));
      await page.evaluate(install, CASES.find((c) => c.name === 'helper file missing'));
      await page.evaluate(() => { Games.preflight(Games.byId('zombie-siege'), { token: 'T0' }); });
      await finished(page);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(screenshotDir(), `live-preflight-fail-${lang}.png`) });
      await page.click('.pf-acts .btn-ghost');
      await waitIn(page, () => !document.querySelector('.pf-modal'));
      await page.evaluate(install, CASES.find((c) => c.name === 'game port taken by a program the system names'));
      await page.evaluate(() => { Games.preflight(Games.byId('zombie-siege'), { token: 'T0' }); });
      await finished(page);
      await page.screenshot({ path: path.join(screenshotDir(), `live-preflight-port-${lang}.png`) });
      await page.click('.pf-acts .btn-ghost');
      await waitIn(page, () => !document.querySelector('.pf-modal'));
      await page.evaluate(install, CASES.find((c) => c.name === 'not live, real test through the backup route'));
      await page.evaluate(() => { Games.preflight(Games.byId('zombie-siege'), { token: 'T0' }); });
      await finished(page);
      await page.screenshot({ path: path.join(screenshotDir(), `live-preflight-pass-${lang}.png`) });
      assert.deepEqual(errors, []);
      await page.context().close();
    });
  }
});
