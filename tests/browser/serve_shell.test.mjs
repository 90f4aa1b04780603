// The serve shell from a real Chromium: the bridge, its refusals and the pages' policy header.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { buildDir, startLauncher, launchBrowser, stopAll } from './lib/harness.mjs';

let app;
let browser;
let page;

before(async () => {
  app = await startLauncher({ configPatch: { apiOrigin: 'https://127.0.0.1:9', discordCdn: 'https://cdn.test', tiktokImageHosts: ['https://*.pictures.test'] } });
  browser = await launchBrowser();
  page = await browser.newPage();
});
after(stopAll);

const invoke = (name, args) =>
  page.evaluate(([n, a]) => window.__TVX_HOST__.invoke(n, a).then(
    (value) => ({ value }), (error) => ({ error })), [name, args]);

// A WebSocket upgrade by hand, to choose the Origin header; resolves with the status code.
function upgradeStatus(origin, cookie) {
  return new Promise((resolve, reject) => {
    const u = new URL(app.origin);
    const req = http.request({
      host: u.hostname, port: u.port, path: '/__tvx/ws',
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: origin, Cookie: cookie,
      },
    });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', reject);
    req.end();
  });
}

test('the printed URL trades its token for a cookie and lands on the start page', async () => {
  const res = await page.goto(app.url);
  assert.equal(res.status(), 200);
  assert.equal(new URL(page.url()).pathname, '/index.html');
  assert.equal(new URL(page.url()).search, '', 'the token does not stay in the address bar');
  const cookies = await page.context().cookies();
  const c = cookies.find((x) => x.name === 'tvx_serve');
  assert.ok(c && c.httpOnly && c.sameSite === 'Strict');
  await page.waitForFunction(() => window.__TVX_HOST__ && !window.__TVX_HOST__.mock);
  // The configured origins reach the pages with the bridge.
  assert.deepEqual(await page.evaluate(() => ({ ...window.__TVX_HOST__.config })),
    { apiOrigin: 'https://127.0.0.1:9', discordCdn: 'https://cdn.test', tiktokImageHosts: ['https://*.pictures.test'] });
});

test('the pages carry the policy header', async () => {
  const res = await page.goto(`${app.origin}/index.html`);
  const csp = res.headers()['content-security-policy'];
  assert.ok(csp, 'policy header present');
  assert.match(csp, /^default-src 'self'; base-uri 'self'; script-src 'self'; style-src /);
  assert.match(csp, /connect-src 'self' ws:\/\/127\.0\.0\.1:\d+ \S+ http:\/\/127\.0\.0\.1:\* ws:\/\/127\.0\.0\.1:\*;/);
  assert.match(csp, /object-src 'none'; form-action 'none'$/);
  // The bridge script passed the policy and ran before mock.js.
  await page.waitForFunction(() => window.__TVX_HOST__ && !window.__TVX_HOST__.mock);
});

test('app_version answers through the bridge', async () => {
  assert.deepEqual(await invoke('app_version', {}), { value: '1.1.0' });
  const many = await page.evaluate(() =>
    Promise.all(Array.from({ length: 50 }, () => window.__TVX_HOST__.invoke('app_version'))));
  assert.deepEqual(many, Array(50).fill('1.1.0'));
  assert.equal(await page.evaluate(() => window.__TVX_HOST__.window.isMaximized()), false);
});

test('calls made before the socket is open wait for it', async () => {
  const context = await browser.newContext();
  try {
    const early = await context.newPage();
    // Call from the very moment the bridge object appears, before its socket can be open.
    await early.addInitScript(() => {
      let bridge;
      Object.defineProperty(window, '__TVX_HOST__', {
        configurable: true,
        get() { return bridge; },
        set(value) { bridge = value; window.__early = value.invoke('app_version'); },
      });
    });
    await early.goto(app.url);
    assert.equal(await early.evaluate(() => window.__early), '1.1.0');
  } finally {
    await context.close();
  }
});

test('assets come from the scope only', async () => {
  fs.mkdirSync(path.join(app.appData, 'live'), { recursive: true });
  fs.writeFileSync(path.join(app.appData, 'live', 'hello.txt'), 'hello');
  fs.writeFileSync(path.join(app.appData, 'tvx_session.json'), 'secret');
  const statuses = await page.evaluate(async () => {
    const get = async (p) => { const r = await fetch(p); return [r.status, await r.text()]; };
    return Promise.all(['/__tvx/asset/live/hello.txt', '/__tvx/asset/tvx_session.json',
      '/__tvx/asset/live/%2e%2e/tvx_session.json'].map(get));
  });
  assert.deepEqual(statuses[0], [200, 'hello']);
  for (const [status, body] of statuses.slice(1)) {
    assert.equal(status, 403);
    assert.ok(!body.includes('secret'));
  }
});

test('an unknown command and a wrong argument type reject with a text', async () => {
  assert.deepEqual(await invoke('no_such_command', {}), { error: 'command no_such_command not found' });
  const bad = await invoke('game_remote', { updater: 5 });
  assert.equal(typeof bad.error, 'string');
  assert.match(bad.error, /updater/);
  assert.ok(!('value' in bad));
});

test('a request without the token is refused', async () => {
  const res = await fetch(`${app.origin}/index.html`);
  assert.equal(res.status, 403);
  assert.match(await res.text(), /access token/);
  const wrong = await fetch(`${app.origin}/?token=${'0'.repeat(64)}`, { redirect: 'manual' });
  assert.equal(wrong.status, 403);
  // A fresh browser profile has no cookie either.
  const other = await browser.newContext();
  try {
    const p = await other.newPage();
    const r = await p.goto(`${app.origin}/index.html`);
    assert.equal(r.status(), 403);
  } finally {
    await other.close();
  }
});

test('a foreign Origin on the WebSocket is refused', async () => {
  const cookie = `tvx_serve=${app.token}`;
  assert.equal(await upgradeStatus(app.origin, cookie), 101);
  assert.equal(await upgradeStatus('http://evil.example', cookie), 403);
  assert.equal(await upgradeStatus(app.origin, 'tvx_serve=nope'), 403);
});

// A later start, as a desktop would run it for a link, but with no display at all.
function secondStart(args) {
  const env = { ...app.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return spawnSync(path.join(buildDir(), 'host', 'torvex'), args,
    { env, encoding: 'utf8', timeout: 60_000 });
}

test('a second start without a display hands its link to the running serve shell', async () => {
  // Only the recording page may take the link: the suite's own page leaves the shell meanwhile.
  await page.goto('about:blank');
  const context = await browser.newContext();
  try {
    // The pages take a link as soon as they hear of it: record what is taken, by anyone.
    const linked = await context.newPage();
    await linked.addInitScript(() => {
      window.__taken = [];
      window.__links = 0;
      let bridge;
      Object.defineProperty(window, '__TVX_HOST__', {
        configurable: true,
        get() { return bridge; },
        set(value) {
          bridge = Object.freeze({
            ...value,
            invoke: async (name, args) => {
              const result = await value.invoke(name, args);
              if (name === 'deep_link_take' && result) window.__taken.push(result);
              return result;
            },
          });
          value.listen('tvx://deep-link', (e) => {
            window.__links += 1;
            const link = e && typeof e === 'object' && 'payload' in e ? e.payload : e;
            if (link && typeof link === 'object') window.__taken.push(link);
          });
        },
      });
    });
    await linked.goto(app.url);
    await linked.waitForFunction(() => window.__TVX_HOST__ && !window.__TVX_HOST__.mock);
    await linked.evaluate(() => window.__TVX_HOST__.invoke('app_version'));  // socket registered
    // The link reaches the page with the event or through deep_link_take, whichever comes first.
    const takeAll = async () => {
      await linked.evaluate(() => window.__TVX_HOST__.invoke('deep_link_take'));
      const seen = await linked.evaluate(() => window.__taken);
      return [...new Map(seen.map((l) => [JSON.stringify(l), l])).values()];
    };

    const second = secondStart(['torvex://open?game=abc']);
    assert.equal(second.status, 0, second.stderr);
    await linked.waitForFunction(() => window.__links === 1, null, { timeout: 30_000 });
    assert.deepEqual(await takeAll(), [{ action: 'open', game: 'abc' }]);

    // Another serve start is a second start too: it hands over instead of serving.
    const third = secondStart(['--serve', '127.0.0.1:0', 'torvex://open?game=xyz']);
    assert.equal(third.status, 0, third.stderr);
    assert.doesNotMatch(third.stdout, /serve: http/);
    await linked.waitForFunction(() => window.__links === 2, null, { timeout: 30_000 });
    assert.deepEqual(await takeAll(), [{ action: 'open', game: 'abc' }, { action: 'open', game: 'xyz' }]);
    assert.equal(await linked.evaluate(() => window.__TVX_HOST__.invoke('app_version')), '1.1.0');
  } finally {
    await context.close();
    await page.goto(app.url);
    await page.waitForFunction(() => window.__TVX_HOST__ && !window.__TVX_HOST__.mock);
  }
});

test('a host event reaches a listener, and unlisten stops it', async () => {
  await page.evaluate(async () => {
    window.__seen = { kept: 0, dropped: 0 };
    await window.__TVX_HOST__.listen('tvx://exit', () => { window.__seen.kept += 1; });
    const unlisten = await window.__TVX_HOST__.listen('tvx://exit', () => { window.__seen.dropped += 1; });
    unlisten();
    await window.__TVX_HOST__.invoke('app_version');  // the socket is open and registered
  });
  await app.stop();  // SIGTERM: the host says `tvx://exit` to every page before it closes
  await page.waitForFunction(() => window.__seen.kept === 1, null, { timeout: 10_000 });
  assert.deepEqual(await page.evaluate(() => window.__seen), { kept: 1, dropped: 0 });
});
