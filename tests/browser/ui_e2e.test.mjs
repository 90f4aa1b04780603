// End to end through the serve shell against torvex-devserver: register with the TikTok step,
// sign out and in, forgot and reset with the code from the devserver's outbox, Discord through
// the stand-in page, a ban seen at the next heartbeat, and auto login off.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startDevServer, startLauncher, launchBrowser, stopAll, tempDir } from './lib/harness.mjs';
import { waitFor, watchErrors } from './ui_support.mjs';

let server;
let app;
let browser;
let linkFile;

before(async () => {
  server = await startDevServer();
  linkFile = path.join(tempDir('tvx-links-'), 'opened.txt');
  app = await startLauncher({ server, configPatch: { linkOpener: 'record:' + linkFile } });
  browser = await launchBrowser();
});
after(stopAll);

// The launcher's page with a 1-second heartbeat (the page's test-only stored setting).
async function openLauncher({ settings = { lang: 'en', reduceMotion: true } } = {}) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 680 }, ignoreHTTPSErrors: true });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.addInitScript((s) => {
    if (!localStorage.getItem('tvx.settings')) localStorage.setItem('tvx.settings', JSON.stringify(s));
    localStorage.setItem('tvx.beatMs', '1000');
  }, settings);
  await page.goto(app.url);
  await page.waitForSelector('#auth:not([hidden]) #authCard h2, #app:not([hidden])');
  return { page, context, errors };
}

async function signInWithPassword(page, identifier, password) {
  await page.waitForSelector('input[name=identifier]');
  await page.fill('input[name=identifier]', identifier);
  await page.fill('input[name=password]', password);
  await page.click('#authCard button[type=submit]');
  await page.waitForSelector('#app:not([hidden])');
  await page.waitForFunction(() => performance.getEntriesByName('tvx:library').length > 0 || S.loaded);
}

async function signOutByMenu(page) {
  await page.waitForFunction(() => S.loaded);
  await page.click('#userChip');
  await page.click('.menu:not(.leaving) button.danger');
  await page.click('.modal:not(.leaving) .btn-danger');
  await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
}

const toastTexts = (page) => page.$$eval('#toasts .toast', (l) => l.map((t) => t.textContent));

test('register, TikTok step, welcome; sign out and in; forgot and reset with the mailed code', async () => {
  const { page, context, errors } = await openLauncher();
  assert.equal(await page.evaluate(() => window.__TVX_HOST__.mock), undefined, 'the preview bridge steps aside');
  await page.click('.auth-tabs button:nth-of-type(2)');
  await page.fill('input[name=username]', 'e2e_player');
  await page.fill('input[name=email]', 'e2e@player.test');
  await page.fill('input[name=password]', 'first-pass-1');
  await page.click('#authCard button[type=submit]');
  await page.waitForSelector('input[name=tiktok]');
  await page.fill('input[name=tiktok]', '@@e2e.live');
  await page.click('#authCard button[type=submit]');
  await page.waitForSelector('#app:not([hidden])');
  await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Welcome, e2e_player!'));
  assert.equal(await page.$eval('#chipName', (e) => e.textContent), 'e2e_player');
  assert.equal(await page.evaluate(() => S.account.tiktok), 'e2e.live');
  await page.waitForFunction(() => S.loaded && Array.isArray(S.games) && S.games.length > 0);

  await signOutByMenu(page);
  assert.equal(await page.evaluate(() => invoke('tvx_has_session')), false);
  await signInWithPassword(page, 'e2e@player.test', 'first-pass-1');
  assert.equal(await page.$eval('#chipName', (e) => e.textContent), 'e2e_player');
  await signOutByMenu(page);

  await page.click('.auth-forgot');
  await page.fill('input[name=email]', 'e2e@player.test');
  await page.click('#authCard button[type=submit]');
  await page.waitForSelector('.code-inputs input');
  const outbox = await waitFor(async () => {
    const { output } = await server.admin(['outbox']);
    const lines = output.trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((m) => m.email === 'e2e@player.test');
    return lines.length ? lines[lines.length - 1] : null;
  }, { what: 'the reset code in the outbox' });
  assert.match(outbox.code, /^\d{6}$/);
  await page.waitForFunction(() => document.activeElement === document.querySelector('.code-inputs input'));
  await page.keyboard.type(outbox.code);
  assert.equal(await page.$$eval('.code-inputs input', (l) => l.map((i) => i.value).join('')), outbox.code);
  await page.fill('input[name=password]', 'second-pass-2');
  await page.fill('input[name=password2]', 'second-pass-2');
  await page.click('#authCard button[type=submit]');
  await page.waitForSelector('input[name=identifier]');
  await signInWithPassword(page, 'e2e_player', 'second-pass-2');
  assert.deepEqual(errors, []);
  await signOutByMenu(page);
  await context.close();
});

test('Discord sign-in through the stand-in page', async () => {
  const { page, context } = await openLauncher();
  const before = fs.existsSync(linkFile) ? fs.readFileSync(linkFile, 'utf8').split('\n').filter(Boolean).length : 0;
  await page.click('.btn-discord');
  await page.waitForSelector('#authCard .waiting');
  const url = await waitFor(() => {
    if (!fs.existsSync(linkFile)) return null;
    const lines = fs.readFileSync(linkFile, 'utf8').split('\n').filter(Boolean);
    return lines.length > before ? lines[lines.length - 1] : null;
  }, { what: 'the Discord address opened by the launcher' });
  const consent = await context.newPage();
  await consent.goto(url);
  await consent.click('#approve');
  // A new Discord user has no TikTok name yet: the TikTok step, then the app.
  await page.waitForSelector('input[name=tiktok]', { timeout: 20_000 });
  await page.fill('input[name=tiktok]', 'discord.live');
  await page.click('#authCard button[type=submit]');
  await page.waitForSelector('#app:not([hidden])');
  assert.ok(await page.evaluate(() => !!(S.account && S.account.discord)));
  await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => /^Welcome, /.test(t.textContent)));
  await signOutByMenu(page);
  await context.close();
});

test('a ban signs the user out at the next heartbeat with the server message', async () => {
  const added = await server.admin(['add-user', '--username', 'banned_one', '--password', 'ban-me-please', '--tiktok', 'banned.one']);
  assert.equal(added.code, 0, added.output);
  const { page, context } = await openLauncher();
  await signInWithPassword(page, 'banned_one', 'ban-me-please');
  assert.equal(await page.evaluate(() => App.beatMs), 1000);
  const banned = await server.admin(['ban', '--username', 'banned_one', '--reason', 'ทดสอบ']);
  assert.equal(banned.code, 0, banned.output);
  await page.waitForSelector('#auth:not([hidden]) input[name=identifier]', { timeout: 15_000 });
  await page.waitForSelector('#toasts .toast.err');
  assert.ok((await toastTexts(page)).includes('บัญชีนี้ถูกระงับการใช้งาน: ทดสอบ'), JSON.stringify(await toastTexts(page)));
  assert.equal(await page.evaluate(() => [S.account, App.signedIn]).then(JSON.stringify), '[null,false]');
  await context.close();
});

test('with auto login off, a saved session is signed out at start without an error toast', async () => {
  const added = await server.admin(['add-user', '--username', 'no_auto', '--password', 'no-auto-login', '--tiktok', 'no.auto']);
  assert.equal(added.code, 0, added.output);
  const first = await openLauncher();
  await signInWithPassword(first.page, 'no_auto', 'no-auto-login');
  assert.equal(await first.page.evaluate(() => invoke('tvx_has_session')), true);
  await first.context.close();

  const { page, context } = await openLauncher({ settings: { lang: 'en', reduceMotion: true, autoLogin: false } });
  await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  assert.deepEqual(await toastTexts(page), []);
  assert.equal(await page.evaluate(() => invoke('tvx_has_session')), false);
  await context.close();
});
