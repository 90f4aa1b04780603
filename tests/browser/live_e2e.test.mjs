// The live studio end to end: the serve shell, the devserver (with its TikTok stand-in) and the
// real live helper `tvx-live` from the build. Skipped, with the reason printed, when the build
// has no helper or the host has no live commands yet.
//   sign in with a TikTok name -> the live page connects by itself; test buttons reach the log
//   and the figures; the helper killed -> the page reconnects and pushes `config` again;
//   sign-out disconnects; the pre-game check runs against the real helper.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, startDevServer, startLauncher, launchBrowser, stopAll, screenshotDir } from './lib/harness.mjs';

const HELPER_PATHS = ['live-helper/tvx-live', 'host/tvx-live', 'tvx-live'].map((p) => path.join(buildDir(), p));
const helperBin = HELPER_PATHS.find((p) => fs.existsSync(p));
const skip = helperBin ? false : `tvx-live is not in the build dir (looked for ${HELPER_PATHS.join(', ')})`;
if (skip) console.log('# live_e2e skipped: ' + skip);
after(stopAll);

const STREAMER = { username: 'streamer1', password: 'password123', tiktok: 'standin.one' };

// Every frame the page sends on the control channel, for the test to read.
function recordFrames() {
  window.__sent = [];
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (!/\/__tvx\//.test(this.url)) { try { window.__sent.push(JSON.parse(data)); } catch (_) { /* not JSON */ } }
    return send.call(this, data);
  };
}
const sent = (page, cmd) => page.evaluate((c) => window.__sent.filter((f) => f.t === 'cmd' && f.cmd === c).length, cmd);

describe('live studio end to end', { skip }, () => {
  test('connects by itself, shows events, survives a helper crash, disconnects on sign-out', async (t) => {
    const server = await startDevServer();
    const add = await server.admin(['add-user', '--username', STREAMER.username, '--password', STREAMER.password, '--tiktok', STREAMER.tiktok]);
    assert.equal(add.code, 0, add.output);
    // The streamer's stand-in stream is live before the launcher starts.
    const live = await server.admin(['tiktok-start', '--user', STREAMER.tiktok]);
    assert.equal(live.code, 0, live.output);
    const app = await startLauncher({ server, configPatch: {} });
    const browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript(recordFrames);
    await page.addInitScript(() => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'th', reduceMotion: true })));
    await page.goto(app.url);
    await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
    const probe = await page.evaluate(() => window.__TVX_HOST__.invoke('live_info', {}).then(() => '', (e) => String(e)));
    if (/not found|unknown/i.test(probe)) { t.skip('the host has no live commands yet: ' + probe); return; }
    await page.fill('input[name=identifier]', STREAMER.username);
    await page.fill('input[name=password]', STREAMER.password);
    await page.click('#authCard button[type=submit]');
    await page.waitForSelector('#app:not([hidden])');
    await page.evaluate(() => go('live'));
    await page.waitForFunction(() => window.TVXLive.authed === true, null, { timeout: 60_000 });
    assert.ok(await sent(page, 'config') >= 1);
    await page.waitForFunction(() => window.__sent.some((f) => f.cmd === 'connect' && f.args.username === 'standin.one'));
    await page.waitForFunction(() => window.TVXLive._.st.status.state === 'connected', null, { timeout: 60_000 });
    // Test buttons reach the log and the figures.
    await page.click('.tvxl-test-btns .tvxl-btn:nth-child(1)');
    await page.waitForFunction(() => document.querySelector('.tvxl-log .t-like') && Number(document.querySelector('.tvxl-f-likes .tvxl-fig-n').textContent.replace(/\D/g, '')) >= 10, null, { timeout: 30_000 });
    await page.fill('.tvxl-test .tvxl-row:last-child input', '!jump');
    await page.click('.tvxl-test .tvxl-row:last-child .tvxl-btn');
    await page.waitForFunction(() => document.querySelector('.tvxl-log .t-chat'), null, { timeout: 30_000 });
    await page.screenshot({ path: path.join(screenshotDir(), 'live-e2e-connected.png') });

    // The helper dies: the page reconnects (a new helper) and pushes `config` again.
    const info = await page.evaluate(() => window.__TVX_HOST__.invoke('live_info', {}));
    const configs = await sent(page, 'config');
    process.kill(info.pid, 'SIGKILL');
    await page.waitForFunction(() => window.TVXLive.authed === false, null, { timeout: 30_000 });
    await page.waitForFunction((n) => window.TVXLive.authed === true
      && window.__sent.filter((f) => f.cmd === 'config').length > n, configs, { timeout: 60_000 });
    const again = await page.evaluate(() => window.__TVX_HOST__.invoke('live_info', {}));
    assert.notEqual(again.pid, info.pid);

    // The pre-game check against the real helper: the live row passes.
    await page.evaluate(() => { window.__pf = 'waiting'; Games.preflight({ id: 'x', name: 'Demo', productName: 'Demo', exe: 'Demo.exe' }, { token: 't' }).then((v) => { window.__pf = v; }); });
    await page.waitForFunction(() => ['ok', 'fail'].includes(document.querySelector('.pf-row[data-row="live"]').dataset.state), null, { timeout: 60_000 });
    // The helper row settles. Its game bridge uses the default port here, which a neighbour's run
    // may hold, so the row is only logged; game_bridge_e2e checks the pass on a port of its own.
    const liveRow = await page.$eval('.pf-row[data-row="live"]', (r) => ({ state: r.dataset.state, text: r.textContent }));
    console.log('# pre-game check, live row: ' + liveRow.state + ' — ' + liveRow.text);
    await page.waitForFunction(() => /^(ผ่านทุกข้อ|ทดสอบไม่ผ่าน)/.test(document.querySelector('.pf-head').textContent), null, { timeout: 60_000 });
    await page.screenshot({ path: path.join(screenshotDir(), 'live-e2e-preflight.png') });
    if (await page.$('.pf-acts .btn-ghost')) await page.click('.pf-acts .btn-ghost');

    // Sign-out disconnects TikTok.
    const disconnects = await sent(page, 'disconnect');
    await page.evaluate(() => App.logout(true));
    await page.waitForFunction((n) => window.__sent.filter((f) => f.cmd === 'disconnect').length > n, disconnects, { timeout: 30_000 });
    await context.close();
  });
});
