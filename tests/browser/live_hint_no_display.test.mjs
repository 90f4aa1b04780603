// The serve shell on a machine without a display: the shell offers no system-wide shortcuts, so
// the live studio's registry binds nothing and its pages show the hint instead.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDevServer, startLauncher, launchBrowser, stopAll } from './lib/harness.mjs';

after(stopAll);

test('without a display the registry binds nothing and the pages show the hint', async () => {
  const server = await startDevServer();
  const add = await server.admin(['add-user', '--username', 'nodisplay', '--password', 'NoDisplay#2026', '--tiktok', 'nodisplay']);
  assert.equal(add.code, 0, add.output);
  // No helper program: this is about the shortcuts alone.
  const app = await startLauncher({ server, configPatch: { liveHelperPath: '/nonexistent/tvx-live' }, env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.addInitScript(() => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'th', reduceMotion: true })));
  await page.goto(app.url);
  await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
  await page.fill('input[name=identifier]', 'nodisplay');
  await page.fill('input[name=password]', 'NoDisplay#2026');
  await page.click('#authCard button[type=submit]');
  await page.waitForSelector('#app:not([hidden])');
  await page.waitForFunction(() => window.TVXLive._.st.presetsLoaded && window.TVXLive._.activePreset(), null, { timeout: 60_000 });
  const state = await page.evaluate(async () => {
    const M = window.TVXLive._;
    M.edit((d) => { d.soundPad.pads = [{ id: 'one', name: 'One', hotkey: 'Ctrl+Alt+KeyK' }]; }, { hotkeys: true });
    await M.registerHotkeys();
    return { available: await window.__TVX_HOST__.shortcuts.isAvailable(), registered: M.hk.registered, unavailable: M.hk.unavailable };
  });
  assert.deepEqual(state, { available: false, registered: [], unavailable: true });
  await page.evaluate(() => go('tts'));
  await page.waitForSelector('.tvxl-hk-hint');
  const hint = await page.$eval('.tvxl-hk-hint', (e) => e.textContent);
  assert.match(hint, /^ปุ่มลัดทั้งเครื่องยังใช้ไม่ได้ในโปรแกรมนี้ \(.+\)$/);
});
