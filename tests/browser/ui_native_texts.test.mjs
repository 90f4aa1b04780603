// The host's and the live helper's texts on the English pages: composed texts read back into
// English (a table, as the programs compose them), English plurals, and the real helper
// `tvx-live` from the build driven by the English live pages (test events, action failures):
// the log lines and toasts carry no Thai, and a gift is named as the picker names it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { helperBin, screenshotDir, startHelper } from './lib/harness.mjs';
import { liveSuite, openLive, waitIn } from './lib/live_page.mjs';

const ui = liveSuite();
const THAI = /[\u0E00-\u0E7F]/;

test('texts the programs compose read back into English; English plurals', async () => {
  const { page, errors } = await openLive(ui.browser, ui.srv, { lang: 'en' });
  const out = await page.evaluate(() => {
    const composed = [
      // host
      'เปิดเกมไม่ได้: Permission denied',
      'ปิด Sky Forge ไม่ได้ — ปิดเกมนั้นเองก่อนแล้วลองใหม่',
      'พื้นที่ว่างไม่พอสำหรับติดตั้ง — ต้องการ 1.2 GB ที่ /home/player/Games (ว่างอยู่ 300 MB)',
      'ดาวน์โหลดไม่สำเร็จ (HTTP 503)',
      'ติดตั้งไม่สำเร็จ (รหัส 2)',
      'ระบบไลฟ์หยุดทำงาน (code 3)',
      'หาโปรแกรมระบบไลฟ์ไม่เจอ: /usr/lib/torvex/tvx-live',
      'ปุ่มลัดนี้ถูกโปรแกรมอื่นใช้อยู่: Ctrl+Alt+F5',
      'กดปุ่มไม่ได้: แป้นพิมพ์ตอนนี้ไม่มีปุ่มนี้ (vk 124)',
      'เปิดเบราว์เซอร์ไม่ได้: xdg-open: not found',
      // helper
      'กดปุ่มไม่สำเร็จ (Action "Jump"): ตัวเรียกใช้งานไม่ตอบ (timeout)',
      'คำสั่งปุ่มของ Action "Jump" ใช้ไม่ได้: ไม่พบรูปแบบปุ่ม — ใส่ {} ครอบปุ่ม เช่น {1}',
      'ไม่รู้จักปุ่ม: {zz}, {qq} (Action "Jump")',
      'ServerTap ไม่ตอบภายใน 8 วินาที — เซิร์ฟเวอร์ Minecraft อาจค้างหรือช้าเกินไป',
      'เชื่อมต่อ ServerTap ไม่ได้ — ตรวจว่าเซิร์ฟเวอร์ Minecraft เปิดอยู่และ URL ถูกต้อง (Action "Creeper")',
      'พอร์ตเกม 21213 ถูกโปรแกรมอื่นใช้อยู่ (bind: Address already in use)',
      'พอร์ต Overlay 8687 ถูกโปรแกรมอื่นใช้งานอยู่ — ใช้พอร์ต 8688 แทน',
      'คำสั่ง tts.edge ทำงานผิดพลาด: bad_alloc',
      'กำลังเชื่อมต่อ TikTok LIVE ของ @demo.live',
      'ไลฟ์ของ @demo.live จบแล้ว — รอไลฟ์ครั้งถัดไป',
      'การเชื่อมต่อไลฟ์หลุด — กำลังเชื่อมต่อใหม่ (closed)',
      'วงล้อ Lucky (ann): +5 Win',
      'ยังไม่ได้เชื่อมระบบ Action — ข้าม 3 Action',
    ].map((s) => window.TVX.t(s));
    const t = (s, v) => window.TVX.t(s, v);
    const plurals = [
      t('ของขวัญ {a} ชิ้น', { a: 1 }), t('ของขวัญ {a} ชิ้น', { a: '1,234' }), t('{a} เหรียญ', { a: '1' }), t('{a} เหรียญ', { a: 0 }),
      t('แชร์ {a} · เข้าห้อง {b}', { a: 1, b: 1 }), t('มีอัปเดต {n} รายการ', { n: 1 }), t('มีอัปเดต {n} รายการ', { n: 2 }),
      t('ไลฟ์ {n} ครั้ง · คนดูสูงสุด', { n: 1 }), t('{a} เกม · พอร์ต {b}', { a: 1, b: 21213 }),
    ];
    // A host error shown as it comes, in a toast.
    const toast = window.TVX.toast('เปิดตัวติดตั้งไม่ได้: Exec format error', 'error');
    // A text that matches nothing stays as it came.
    return { composed, plurals, unknown: window.TVX.t('ข้อความที่ไม่มีในตาราง: x'), toast: document.querySelector('#toasts .toast:last-child .toast-text').textContent };
  });
  assert.deepEqual(out.composed, [
    'Cannot start the game: Permission denied',
    'Cannot close Sky Forge — close that game yourself, then try again',
    'Not enough free space to install — 1.2 GB needed on /home/player/Games (300 MB free)',
    'The download failed (HTTP 503)',
    'The install failed (code 2)',
    'The live system stopped (code 3)',
    'Cannot find the live system program: /usr/lib/torvex/tvx-live',
    'Another program uses this shortcut: Ctrl+Alt+F5',
    'Cannot press keys: the current keyboard has no such key (vk 124)',
    'Cannot open the browser: xdg-open: not found',
    'Pressing keys failed (action "Jump"): The launcher did not answer (timeout)',
    'The key command of action "Jump" is not usable: No key found — put keys in {}, e.g. {1}',
    'Unknown key: {zz}, {qq} (action "Jump")',
    'ServerTap did not answer within 8 seconds — the Minecraft server may be stuck or too slow',
    'Cannot reach ServerTap — check that the Minecraft server is running and the URL is right (Action "Creeper")',
    'Game port 21213 is used by another program (bind: Address already in use)',
    'Overlay port 8687 is used by another program — port 8688 is used instead',
    'The command tts.edge failed: bad_alloc',
    "Connecting to @demo.live's TikTok LIVE",
    "@demo.live's LIVE has ended — waiting for the next one",
    'The LIVE connection dropped — reconnecting (closed)',
    'Wheel Lucky (ann): +5 WIN',
    'Actions are not connected yet — 3 skipped',
  ]);
  assert.deepEqual(out.plurals, [
    '1 gift', '1,234 gifts', '1 coin', '0 coins', '1 share · 1 joined', '1 new update', '2 new updates',
    '1 LIVE · peak viewers', '1 game · port 21213',
  ]);
  assert.equal(out.unknown, 'ข้อความที่ไม่มีในตาราง: x');
  assert.equal(out.toast, 'Cannot start the installer: Exec format error');
  assert.deepEqual(errors, []);
  await page.context().close();
});

const skip = fs.existsSync(helperBin()) ? false : `no helper at ${helperBin()}`;

test('the real helper on the English live pages: no Thai in the log or the toasts', { skip }, async () => {
  const helper = await startHelper();
  const { page, errors } = await openLive(ui.browser, ui.srv, { lang: 'en', dev: { ctrlPort: helper.ctrl, token: helper.token } });
  await waitIn(page, () => window.TVXLive.authed && window.TVXLive._.st.presetsLoaded && window.TVXLive._.st.gifts.length > 0);
  // An action whose key command is unusable, run by follows; a ServerTap action nobody answers.
  await page.evaluate(() => window.TVXLive._.edit((d) => {
    d.actions = [{ id: 'a1', type: 'key', name: 'Jump', command: 'jump' }, { id: 'a2', type: 'mc', name: 'Creeper', command: '/say hi' }];
    d.events = [{ id: 'e1', type: 'follow', immediateActions: ['a1'] }];
  }));
  await page.evaluate(() => { window.TVXLive._.st.settings.serverTapUrl = 'http://127.0.0.1:9/v1/server/exec'; window.TVXLive._.pushConfig(true); });
  await page.evaluate(() => go('live'));
  await page.waitForSelector('.tvxl-test');
  await waitIn(page, () => !window.TVXLive._.repaintPending());
  await page.evaluate(() => {
    const rose = window.TVXLive._.st.gifts.find((g) => g.id === '5655');
    window.TVXLive._.ls.set('testGift', rose.id);
  });
  // The page's own test buttons, as a streamer presses them.
  await page.evaluate(() => go('actions'));
  await page.evaluate(() => go('live'));
  await page.waitForSelector('.tvxl-test');
  for (const sel of ['.tvxl-test-gift .tvxl-btn', '.tvxl-test-btns .tvxl-btn:nth-child(1)', '.tvxl-test-btns .tvxl-btn:nth-child(2)',
    '.tvxl-test-btns .tvxl-btn:nth-child(3)', '.tvxl-test-btns .tvxl-btn:nth-child(4)', '.tvxl-test .tvxl-row:last-child .tvxl-btn']) await page.click(sel);
  // Test runs of both actions, answered with the helper's failures.
  await page.evaluate(async () => {
    const M = window.TVXLive._;
    for (const a of M.activeData().actions) await M.fireAction(a);
  });
  await waitIn(page, () => [...document.querySelectorAll('.tvxl-log-row')].some((r) => r.classList.contains('t-error')) && document.querySelectorAll('#toasts .toast').length >= 2, null, 30_000);
  await waitIn(page, () => document.querySelectorAll('.tvxl-log-row.t-gift, .tvxl-log-row.t-like, .tvxl-log-row.t-follow, .tvxl-log-row.t-share, .tvxl-log-row.t-join, .tvxl-log-row.t-chat').length >= 6);
  const seen = await page.evaluate(() => ({
    log: [...document.querySelectorAll('.tvxl-log-row .tvxl-log-text')].map((x) => x.textContent),
    toasts: [...document.querySelectorAll('#toasts .toast')].map((x) => x.textContent),
  }));
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(screenshotDir(), 'live-helper-texts-en.png') });
  const thai = [...seen.log, ...seen.toasts].filter((s) => THAI.test(s));
  assert.deepEqual(thai, []);
  assert.ok(seen.log.some((s) => /^Tester: sent Rose x1$/.test(s)), seen.log.join('\n'));
  assert.ok(seen.log.some((s) => /^Tester: Hello!$/.test(s)), seen.log.join('\n'));
  assert.ok(seen.toasts.some((s) => /key command of action "Jump" is not usable/.test(s)), seen.toasts.join('\n'));
  assert.ok(seen.toasts.some((s) => /ServerTap/.test(s)), seen.toasts.join('\n'));
  assert.deepEqual(errors, []);
  await page.context().close();
  await helper.stop();
});
