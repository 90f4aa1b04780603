// The boot's main-thread tasks, from a Chromium trace of navigation -> usable sign-in card: each
// task over 15 ms (wall or thread time) with what it ran (scripts by file, parsing, style,
// layout), and the page's JavaScript by self time (a V8 CPU profile of the same window).
// Reduced motion, as the boot figures' long-task count; RUNS fresh contexts.
import { startDevServer, startLauncher, launchBrowser, stopAll } from '../../tests/browser/lib/harness.mjs';
import { profileSelf } from '../trace-sums.mjs';

const RUNS = Number(process.env.RUNS || 2);
const KINDS = ['EvaluateScript', 'v8.compile', 'ParseHTML', 'ParseAuthorStyleSheet', 'UpdateLayoutTree', 'Layout', 'Paint', 'FunctionCall', 'TimerFire', 'FireAnimationFrame', 'EventDispatch', 'v8.evaluateModule', 'v8.parseOnBackground', 'MajorGC', 'MinorGC', 'ResourceReceivedData'];

function tasks(events) {
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const on = events.filter((e) => e.ph === 'X' && mains.has(`${e.pid}:${e.tid}`));
  const runs = on.filter((e) => e.name === 'RunTask').sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const tops = [];
  for (const e of runs) { const p = tops[tops.length - 1]; if (!p || e.ts >= p.ts + p.dur || e.pid !== p.pid || e.tid !== p.tid) tops.push(e); }
  return tops.map((t) => {
    const inner = on.filter((e) => e !== t && e.ts >= t.ts && e.ts + (e.dur || 0) <= t.ts + t.dur && KINDS.includes(e.name));
    const what = inner.filter((e) => e.dur >= 3000).map((e) => {
      const d = e.args && e.args.data;
      const url = d && (d.url || (d.stackTrace && d.stackTrace[0] && d.stackTrace[0].url) || '');
      return `${e.name}${url ? ' ' + url.split('/').slice(-2).join('/') : ''} ${(e.dur / 1000).toFixed(1)}`;
    });
    return { wall: t.dur / 1000, cpu: (t.tdur || 0) / 1000, what };
  });
}

async function main() {
  const server = await startDevServer();
  const app = await startLauncher({ server });
  const browser = await launchBrowser();
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 780 }, ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'en', reduceMotion: true })));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
    await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'blink'] });
    await page.goto(app.url);
    await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
    const { profile } = await cdp.send('Profiler.stop');
    const self = profileSelf(profile);
    const list = tasks(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
    console.log(`run ${i + 1}: ${list.length} tasks, ${list.filter((x) => x.wall > 50).length} over 50 ms wall`);
    for (const x of list.filter((y) => y.wall > 15 || y.cpu > 15)) console.log(`  task ${x.wall.toFixed(1)} ms wall, ${x.cpu.toFixed(1)} ms cpu: ${x.what.join('; ')}`);
    console.log('  JavaScript by self time (ms, sampled wall):');
    for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`    ${v.toFixed(1).padStart(8)}  ${k}`);
    await context.close();
  }
  await stopAll();
}

main().catch(async (e) => { console.error(e); await stopAll(); process.exit(1); });
