// Pages: sign-in and boot, measured in Chromium through the serve shell against the devserver.
//   - navigation to a usable sign-in screen (the card drawn), with the 700 ms splash and
//     without it (reduced motion skips the splash minimum);
//   - a successful password sign-in (submit) to the painted application with its library;
//   - long tasks (> 50 ms) that start between navigation and the sign-in card (the `tvx:auth`
//     mark), and from the submit until the application is painted; counted in runs without a
//     trace, since tracing slows the browser process the page's font lookups wait on;
//   - the pages loaded after the card (`tvx:pages`, App.ready): how long after it they are in,
//     and the long tasks in between (with the splash; a launcher that loads every script before
//     the card has no such mark);
//   - the boot's main-thread tasks by CPU time, from a traced run of its own, which the
//     machine's load inflates far less.
// Every run uses a fresh browser context (empty cache and storage).
import { startDevServer, startLauncher, launchBrowser, stopAll } from '../../tests/browser/lib/harness.mjs';

const RUNS = Number(process.env.RUNS || 12);

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * (s.length - 1) + 0.5))];
  return { n: s.length, median: q(0.5), p90: q(0.9), min: s[0], max: s[s.length - 1] };
};
const longs = (runs) => {
  const all = runs.flat();
  const free = runs.filter((r) => r.length === 0).length;
  return `${all.length} in ${runs.length} runs (${free} runs without any); longest ${all.length ? Math.max(...all).toFixed(0) : 0} ms`;
};
const fmt = (st) => `median ${st.median.toFixed(0)} ms, p90 ${st.p90.toFixed(0)} ms (min ${st.min.toFixed(0)}, max ${st.max.toFixed(0)}, n=${st.n})`;

// CPU time (ms) of each task of the page's main thread in a trace.
function mainThreadCpu(events) {
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  return events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && mains.has(`${e.pid}:${e.tid}`)).map((e) => (e.tdur || 0) / 1000);
}

async function main() {
  const server = await startDevServer();
  const added = await server.admin(['add-user', '--username', 'bench_user', '--password', 'bench-password', '--tiktok', 'bench.user']);
  if (added.code !== 0) throw new Error(added.output);
  const app = await startLauncher({ server });
  const browser = await launchBrowser();

  const results = { authSplash: [], authNoSplash: [], bootToAuth: [], login: [], bootLong: [], splashLong: [], appLong: [], bootCpu: [], rest: [], restLong: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const [reduce, traced] of [[false, false], [true, false], [true, true]]) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 780 }, ignoreHTTPSErrors: true });
      const page = await context.newPage();
      await page.addInitScript((rm) => {
        localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'en', reduceMotion: rm }));
        window.__long = [];
        try {
          new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__long.push([e.startTime, e.duration]); })
            .observe({ type: 'longtask', buffered: true });
        } catch (_) { /* not offered */ }
      }, reduce);
      // The main thread's tasks by their own CPU time (thread time), which preemption on a busy
      // machine does not inflate the way it inflates wall times.
      if (traced) await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
      await page.goto(app.url);
      await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
      if (traced) {
        results.bootCpu.push(mainThreadCpu(JSON.parse((await browser.stopTracing()).toString()).traceEvents));
        await context.close();
        continue;
      }
      const t = await page.evaluate(() => ({
        auth: performance.getEntriesByName('tvx:auth')[0].startTime,
        boot: performance.getEntriesByName('tvx:boot')[0].startTime,
      }));
      (reduce ? results.authNoSplash : results.authSplash).push(t.auth);
      if (reduce) results.bootToAuth.push(t.auth - t.boot);
      const beforeCard = (await page.evaluate(() => window.__long.splice(0))).filter(([start]) => start < t.auth).map(([, d]) => d);
      (reduce ? results.bootLong : results.splashLong).push(beforeCard);
      if (!reduce) {
        const pages = await page.evaluate(async () => {
          if (!window.App || !App.ready) return null;
          await App.ready;
          return performance.getEntriesByName('tvx:pages')[0].startTime;
        });
        if (pages != null) {
          results.rest.push(pages - t.auth);
          results.restLong.push((await page.evaluate(() => window.__long.splice(0))).filter(([start]) => start < pages).map(([, d]) => d));
        }
      }
      if (reduce) {
        await page.evaluate(() => {
          document.querySelector('#authCard form').addEventListener('submit', () => { window.__submitAt = performance.now(); }, true);
        });
        await page.fill('input[name=identifier]', 'bench_user');
        await page.fill('input[name=password]', 'bench-password');
        await page.click('#authCard button[type=submit]');
        await page.waitForFunction(() => performance.getEntriesByName('tvx:library').length > 0, null, { timeout: 30_000 });
        const painted = await page.evaluate(() => new Promise((resolve) => {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - window.__submitAt), 0));
        }));
        results.login.push(painted);
        results.appLong.push((await page.evaluate(() => window.__long.splice(0))).map(([, d]) => d));
        await page.evaluate(() => App.logout(true));
        await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
      }
      await context.close();
    }
  }
  await stopAll();

  const lines = [
    `Runs: ${RUNS} per figure, fresh browser context each, 1280 × 780, serve shell + devserver on loopback, Chromium headless.`,
    '',
    `| Figure | Result |`,
    `|---|---|`,
    `| Navigation → sign-in card usable (with the 700 ms splash minimum) | ${fmt(stats(results.authSplash))} |`,
    `| Navigation → sign-in card usable (reduced motion: no splash minimum) | ${fmt(stats(results.authNoSplash))} |`,
    `| Boot start (main.js) → sign-in card, no splash minimum | ${fmt(stats(results.bootToAuth))} |`,
    `| Password sign-in submitted → application painted with its library | ${fmt(stats(results.login))} |`,
    `| Long tasks (> 50 ms), navigation → sign-in card (reduced motion) | ${longs(results.bootLong)} |`,
    `| Long tasks (> 50 ms), navigation → sign-in card (with the splash) | ${longs(results.splashLong)} |`,
    `| Long tasks (> 50 ms), sign-in submitted → application painted | ${longs(results.appLong)} |`,
    `| Sign-in card → the rest of the pages loaded (with the splash) | ${results.rest.length ? fmt(stats(results.rest)) : 'none loaded after the card'} |`,
    `| Long tasks (> 50 ms), sign-in card → the rest of the pages loaded (with the splash) | ${results.restLong.length ? longs(results.restLong) : '-'} |`,
    `| Main-thread tasks over 50 ms of CPU time (thread time), navigation → sign-in card | ${longs(results.bootCpu.map((r) => r.filter((x) => x > 50)))}; largest per run ${fmt(stats(results.bootCpu.map((r) => Math.max(0, ...r))))} |`,
  ];
  console.log(lines.join('\n'));
}

main().catch(async (e) => {
  console.error(e);
  await stopAll();
  process.exit(1);
});
