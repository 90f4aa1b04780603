// Measures, with a 300-game catalogue served by torvex-devserver and the pages on the serve shell:
//  1. library answer -> home grid painted (the boot awaits one local poll of every game first),
//     and the home render alone -> painted;
//  2. one 4-second poll tick: main-thread time (Chromium's TaskDuration) of Games.pollLocal()
//     with one games_local call for the 300 games, and how many cards it redrew (none changed,
//     then one changed); and, as the peer in the same run, the tick asking game by game.
import { startDevServer, startLauncher, launchBrowser, stopAll } from '../../tests/browser/lib/harness.mjs';

const RUNS = Number(process.env.TVX_BENCH_RUNS || 10);
const median = (xs) => { const s = xs.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)}, n=${xs.length})`;

try {
  const server = await startDevServer();
  const gen = await server.admin(['generate-catalog', '--count', '294']);
  if (gen.code !== 0) throw new Error(gen.output);
  const user = await server.admin(['add-user', '--username', 'benchhome', '--password', 'bench-home-1', '--tiktok', 'benchhome']);
  if (user.code !== 0) throw new Error(user.output);
  const app = await startLauncher({ server });
  const browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1360, height: 860 } });
  await page.goto(app.url);
  await page.waitForSelector('#authCard input[name="identifier"]', { timeout: 30_000 });
  await page.evaluate(() => { setSetting('reduceMotion', true); applyMotion(); });
  await page.fill('#authCard input[name="identifier"]', 'benchhome');
  await page.fill('#authCard input[name="password"]', 'bench-home-1');
  await page.locator('#authCard button[type="submit"]').click();
  await page.waitForFunction(() => S.loaded && document.querySelectorAll('.page-home .grid .card').length === 300, null, { timeout: 60_000 });

  // 1. First paint of the grid after the library answer.
  await page.evaluate(() => {
    window.__bench = { runs: [] };
    const origApi = window.api;
    window.api = (path, body) => origApi(path, body).then((r) => {
      if (path === '/tvx/library') window.__bench.answer = performance.now();
      return r;
    });
    const home = Pages.home;
    const origRender = home.render;
    home.render = (box, opts) => {
      const start = performance.now();
      origRender(box, opts);
      const rendered = performance.now();
      const answer = window.__bench.answer;
      // Runs after the frame that carries the new grid has been painted.
      let first = 0;
      requestAnimationFrame(() => { first = box.querySelectorAll('.grid .card').length; setTimeout(() => {
        const painted = performance.now();
        const run = { total: painted - answer, render: rendered - start, paint: painted - start, first };
        // The remaining cards arrive a batch per frame; note when the last one is in.
        const done = () => {
          run.cards = box.querySelectorAll('.grid .card').length;
          if (run.cards >= 300) { run.all = performance.now() - start; window.__bench.runs.push(run); } else requestAnimationFrame(done);
        };
        done();
      }, 0); });
    };
  });
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(async (i) => { await App.reloadLibrary(); }, i);
    await page.waitForFunction((n) => window.__bench.runs.length >= n, i + 1);
  }
  const runs = await page.evaluate(() => window.__bench.runs);
  if (runs.some((r) => r.cards !== 300)) throw new Error('grid did not show 300 cards');

  // 2. One poll tick.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async (name) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  await page.evaluate(() => {
    window.__redrawn = new Set();
    window.__gridSwaps = 0;
    const grid = document.querySelector('.page-home .grid');
    new MutationObserver((list) => {
      for (const m of list) {
        if (m.target === grid) { window.__gridSwaps++; continue; }
        const card = m.target.closest && m.target.closest('.card');
        if (card && m.target === card) window.__redrawn.add(card.dataset.id);
      }
    }).observe(grid, { childList: true, subtree: true });
  });
  const tick = async (changeOne) => {
    for (;;) {
      const before = { task: await metric('TaskDuration'), script: await metric('ScriptDuration') };
      const r = await page.evaluate(async (changeOne) => {
        window.__redrawn.clear(); window.__gridSwaps = 0;
        if (changeOne) { const g = S.games[150]; S.local[g.id] = Object.assign({}, S.local[g.id], { version: 'stale' }); }
        const t = performance.now();
        const changed = await Games.pollLocal();
        return { skipped: changed === undefined, wall: performance.now() - t, changed: changed ? changed.length : 0,
          redrawn: window.__redrawn.size, gridSwaps: window.__gridSwaps };
      }, changeOne);
      if (r.skipped) continue; // the app's own 4-second tick was polling; take the next one
      const after = { task: await metric('TaskDuration'), script: await metric('ScriptDuration') };
      return { ...r, task: (after.task - before.task) * 1000, script: (after.script - before.script) * 1000 };
    }
  };
  const quiet = [];
  for (let i = 0; i < RUNS; i++) quiet.push(await tick(false));
  // The page's own background work over an idle stretch as long as a tick, for comparison.
  const idle = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = await metric('TaskDuration');
    await page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), median(quiet.map((r) => r.wall)));
    idle.push((await metric('TaskDuration') - t0) * 1000);
  }
  const one = [];
  for (let i = 0; i < RUNS; i++) one.push(await tick(true));
  // The peer, in the same run: the same tick asking game by game (one game_local per game), as
  // the page does when the host has no batched command.
  const perGameOn = await page.evaluate(() => {
    const off = (name, args, orig) => (name === 'games_local' ? Promise.reject('bench: per game') : orig(name, args));
    const b = window.__TVX_HOST__;
    const before = b.invoke;
    const orig = before.bind(b);
    try { b.invoke = (n, a) => off(n, a, orig); } catch (_) { /* frozen */ }
    if (b.invoke === before) {
      const o = host.invoke.bind(host);
      host.invoke = (n, a) => off(n, a, o);
    }
    return true;
  });
  const perGame = [];
  if (perGameOn) for (let i = 0; i < RUNS; i++) perGame.push(await tick(false));

  console.log('Pages: home grid and poll tick (300 games, serve shell, Chromium headless)');
  console.log(`  library answer -> grid painted (incl. the awaited local poll): ${fmt(runs.map((r) => r.total))}`);
  console.log(`  home render -> grid painted:                                   ${fmt(runs.map((r) => r.paint))}`);
  console.log(`  home render (script only):                                     ${fmt(runs.map((r) => r.render))}`);
  console.log(`  cards in the first paint: ${runs[0].first}; home render -> all 300 cards in the grid: ${fmt(runs.map((r) => r.all))}`);
  const load = (await import('node:os')).loadavg();
  console.log(`  machine load average during the run: ${load.map((x) => x.toFixed(1)).join(' / ')} (2 cores)`);
  console.log(`  poll tick, nothing changed: main thread ${fmt(quiet.map((r) => r.task))}; script ${fmt(quiet.map((r) => r.script))}; wall ${fmt(quiet.map((r) => r.wall))}; cards redrawn ${Math.max(...quiet.map((r) => r.redrawn))}, grid swaps ${Math.max(...quiet.map((r) => r.gridSwaps))}`);
  console.log(`  idle page over the same wall time: main thread ${fmt(idle)}`);
  console.log(`  poll tick, one game changed: main thread ${fmt(one.map((r) => r.task))}; cards redrawn ${Math.max(...one.map((r) => r.redrawn))}, grid swaps ${Math.max(...one.map((r) => r.gridSwaps))}`);
  console.log(`  peer: poll tick asking game by game (300 game_local), nothing changed: main thread ${fmt(perGame.map((r) => r.task))}; script ${fmt(perGame.map((r) => r.script))}; wall ${fmt(perGame.map((r) => r.wall))}`);
} finally {
  await stopAll();
}
