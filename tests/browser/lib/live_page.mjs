// Opening the pages with the live module for the live suites: the preview server (with the
// shells' loopback WebSocket rule), a signed-in mock account or the module's own TVX_LIVE_DEV
// harness, a fake helper and, when asked, a frozen clock for the module's timers.
import { before, after } from 'node:test';
import { serveUi, PAGE_CSP } from '../ui_support.mjs';
import { launchBrowser, stopAll } from './harness.mjs';
import { startFakeHelper } from './fake_helper.mjs';

// The shells allow the helper's control channel on loopback; the preview does the same.
export const LIVE_CSP = PAGE_CSP.replace("connect-src 'self'", "connect-src 'self' ws://127.0.0.1:*")
  .replace("img-src 'self' data: blob:", "img-src 'self' data: blob: https:")
  + "; frame-src 'self' http://127.0.0.1:*";

export function liveSuite() {
  const suite = { srv: null, browser: null };
  before(async () => {
    suite.srv = await serveUi({}, { csp: LIVE_CSP });
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await stopAll();
    await suite.srv.close();
  });
  return suite;
}

// helper(opts) starts a fake helper; all of them are closed when the suite ends.
export function helperPool() {
  const made = [];
  after(async () => { for (const h of made) await h.close(); });
  return async (opts) => {
    const h = await startFakeHelper(opts);
    made.push(h);
    return h;
  };
}

// Runs in the page before its scripts: settings, mock session, helper info, frozen clock.
function prepare(o) {
  if (window !== window.top) return; // overlay frames are pages of their own
  // A reload is a restart of the launcher: what the first load stored stays as it was left.
  // The server's reachability after a reload: sessionStorage "tvxtest.offline" (JSON) when set.
  const restart = sessionStorage.getItem('tvxtest.started') === '1';
  sessionStorage.setItem('tvxtest.started', '1');
  if (!restart) {
    localStorage.setItem('tvx.settings', JSON.stringify({ lang: o.lang, reduceMotion: true }));
    if (o.signedIn) localStorage.setItem('tvxmock.state', JSON.stringify(Object.assign({ session: 1 }, o.mockState || {})));
    for (const [k, v] of Object.entries(o.storage || {})) localStorage.setItem(k, JSON.stringify(v));
    for (const [k, v] of Object.entries(o.rawStorage || {})) localStorage.setItem(k, v);
  }
  const offline = restart && sessionStorage.getItem('tvxtest.offline') != null ? JSON.parse(sessionStorage.getItem('tvxtest.offline')) : o.offline;
  if (o.dev) window.TVX_LIVE_DEV = o.dev;
  window.addEventListener('DOMContentLoaded', () => {
    const host = window.__TVX_HOST__;
    if (host && host.mock) {
      if (o.helper) host.mockLive = { running: true, ready: true, ctrlPort: o.helper.port, token: o.helper.token };
      if (offline) host.mockOffline = offline;
      if (o.targets) host.mockTargets = o.targets;
    }
  });
  // The live module loads after the sign-in card, past DOMContentLoaded: the clock goes in once
  // its first file has run, before live/live.js starts it.
  if (!o.clock) return;
  document.addEventListener('load', (e) => {
    if (!(e.target instanceof HTMLScriptElement) || !/\/live\/base\.js$/.test(e.target.src)) return;
    // The module's timers on a clock that moves only when the test says so.
    const c = window.__clock = { now: Date.now(), seq: 0, timers: [], log: [] };
    c.advance = (ms) => {
      const end = c.now + ms;
      for (;;) {
        c.timers.sort((a, b) => a.at - b.at || a.id - b.id);
        const next = c.timers[0];
        if (!next || next.at > end) break;
        c.timers.shift();
        c.now = next.at;
        next.fn();
      }
      c.now = end;
    };
    window.TVXLive._.time = {
      set(fn, ms) { const id = ++c.seq; c.timers.push({ id, at: c.now + ms, fn, ms }); c.log.push(ms); return id; },
      clear(id) { c.timers = c.timers.filter((x) => x.id !== id); },
      now: () => c.now,
    };
  }, true);
}

// {page, errors}: the app open (signed in) or just the page with the harness.
export async function openLive(browser, srv, o = {}) {
  const opts = { lang: 'th', signedIn: true, ...o };
  const context = await browser.newContext({ viewport: opts.viewport || { width: 1400, height: 900 }, timezoneId: 'Asia/Bangkok' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/.test(m.text())) errors.push('csp: ' + m.text());
  });
  const plain = { ...opts, helper: opts.helper ? { port: opts.helper.port, token: opts.helper.token } : null };
  await page.addInitScript(prepare, plain);
  await page.goto(srv.origin + '/index.html');
  if (opts.signedIn && !o.noWait) await page.waitForSelector('#app:not([hidden])', { timeout: 30_000 });
  else if (!opts.signedIn) await page.evaluate(() => App.ready); // the live module comes after the card
  return { page, context, errors };
}

export const waitIn = (page, fn, arg, timeout = 15_000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });
