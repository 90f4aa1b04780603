// Support for the ui_* browser suites: a static server for ui/ (the pages with the mock bridge,
// under the same script policy as the shells) and small page helpers.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { before, after } from 'node:test';
import { repoRoot, launchBrowser, stopAll } from './lib/harness.mjs';

export const uiRoot = path.join(repoRoot, 'ui');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.png': 'image/png', '.ogg': 'audio/ogg', '.woff2': 'font/woff2', '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
};
export const PAGE_CSP = "default-src 'self'; base-uri 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
  + "font-src 'self' data:; connect-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; "
  + "object-src 'none'; form-action 'none'";

// Serves ui/ on 127.0.0.1 (port 0). `extra` maps a URL path to {type, body} served before ui/
// (test fixtures, e.g. a page that runs a case table); `csp` replaces PAGE_CSP. Resolves with
// {origin, close()}.
export function serveUi(extra = {}, { csp = PAGE_CSP } = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    let p = decodeURIComponent(url.pathname);
    if (extra[p]) {
      res.writeHead(200, { 'content-type': extra[p].type, 'content-security-policy': csp });
      return res.end(extra[p].body);
    }
    if (p === '/') p = '/index.html';
    const file = path.normalize(path.join(uiRoot, p));
    if (!file.startsWith(uiRoot + path.sep)) { res.writeHead(403); return res.end(); }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); return res.end('not found'); }
      res.writeHead(200, {
        'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
        'content-security-policy': csp,
        'cache-control': 'no-store',
      });
      res.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(() => r())) });
    });
  });
}

// Polls `fn` (in node) until it returns a truthy value or the deadline passes.
export async function waitFor(fn, { timeout = 10_000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try { last = await fn(); } catch (e) { last = undefined; }
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Collects page errors and CSP violations so a suite can assert there were none.
export function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/.test(m.text())) errors.push('csp: ' + m.text());
  });
  return errors;
}

// One preview server and one browser for a whole suite, started before its tests and stopped
// after them. Read `srv` and `browser` from the returned object inside the tests.
export function previewSuite() {
  const suite = { srv: null, browser: null };
  before(async () => {
    suite.srv = await serveUi();
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await stopAll();
    await suite.srv.close();
  });
  return suite;
}

// A fresh page of the preview (`ui` from previewSuite) at the sign-in screen; every bridge call
// is recorded in window.__calls and a command can be replaced through
// window.__override[name] = fn(args) (undefined: the preview bridge answers); host events can
// be played with window.__fire(event, payload).
export async function bridgePage(ui, { init, arg, route, viewport = { width: 1100, height: 680 }, settings = { lang: 'en', reduceMotion: true }, ready = '#auth:not([hidden]) #authCard h2' } = {}) {
  const context = await ui.browser.newContext({ viewport, timezoneId: 'UTC' });
  if (route) await context.route(route.url, route.handler);
  const page = await context.newPage();
  const errors = watchErrors(page);
  // Stored settings make the profile one that used the launcher before (null: a fresh one).
  if (settings) await page.addInitScript((s) => { localStorage.setItem('tvx.settings', JSON.stringify(s)); }, settings);
  if (init) await page.addInitScript(init, arg);
  await page.addInitScript(() => {
    window.__calls = [];
    window.__override = window.__override || {};
    let bridge;
    Object.defineProperty(window, '__TVX_HOST__', {
      configurable: true,
      get: () => bridge,
      set: (b) => {
        const real = b.invoke.bind(b);
        window.__realInvoke = real; // the preview bridge itself, for overrides that wrap it
        b.invoke = (name, args) => {
          window.__calls.push({ name, args: JSON.parse(JSON.stringify(args || {})) });
          const o = window.__override[name];
          const v = o ? o(args || {}) : undefined; // undefined: the preview bridge answers
          return v !== undefined ? Promise.resolve(v) : real(name, args);
        };
        // Handlers are kept so a test can play host events (`__fire`).
        window.__listeners = [];
        const realListen = b.listen.bind(b);
        b.listen = (event, handler) => {
          const entry = { event, handler };
          window.__listeners.push(entry);
          return realListen(event, handler).then((off) => () => {
            window.__listeners = window.__listeners.filter((x) => x !== entry);
            off();
          });
        };
        window.__fire = (event, payload) => {
          for (const l of window.__listeners) if (l.event === event) l.handler(payload);
        };
        bridge = b;
      },
    });
  });
  await page.goto(ui.srv.origin + '/index.html');
  await page.waitForSelector(ready);
  return { page, errors, context };
}
