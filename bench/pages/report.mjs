// Pages: the usage report with a year of daily stats — from the stats answer's arrival in the
// page to the charts painted (the page's own marks `tvx:report:data` and `tvx:report:painted`,
// the frame after both charts were drawn). Same run, same page: a 7-day report as the peer.
import { startDevServer, startLauncher, launchBrowser, stopAll } from '../../tests/browser/lib/harness.mjs';

const RUNS = Number(process.env.RUNS || 15);
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * (s.length - 1) + 0.5))];
  return { n: s.length, median: q(0.5), p90: q(0.9), min: s[0], max: s[s.length - 1] };
};
const fmt = (st) => `median ${st.median.toFixed(1)} ms, p90 ${st.p90.toFixed(1)} ms (min ${st.min.toFixed(1)}, max ${st.max.toFixed(1)}, n=${st.n})`;

async function main() {
  const server = await startDevServer();
  for (const args of [['add-user', '--username', 'bench_report', '--password', 'bench-password', '--tiktok', 'bench.report'],
    ['seed-usage', '--username', 'bench_report', '--days', '400']]) {
    const r = await server.admin(args);
    if (r.code !== 0) throw new Error(r.output);
  }
  const app = await startLauncher({ server });
  const browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1280, height: 780 } });
  await page.addInitScript(() => localStorage.setItem('tvx.settings', JSON.stringify({ lang: 'en', reduceMotion: true })));
  await page.goto(app.url);
  await page.waitForSelector('#auth:not([hidden]) input[name=identifier]');
  await page.fill('input[name=identifier]', 'bench_report');
  await page.fill('input[name=password]', 'bench-password');
  await page.click('#authCard button[type=submit]');
  await page.waitForFunction(() => S.loaded, null, { timeout: 30_000 });

  const year = await page.evaluate(() => {
    const to = new Date(); to.setHours(23, 59, 59, 0);
    const from = new Date(to.getTime() - 364 * 86400000); from.setHours(0, 0, 0, 0);
    return { from: from.toISOString(), to: to.toISOString() };
  });
  const measure = (range) => page.evaluate(async (r) => {
    store.set('reportRange', r);
    performance.clearMarks();
    go('report', { force: true, silent: true });
    for (let i = 0; i < 600 && !performance.getEntriesByName('tvx:report:painted').length; i++) await new Promise((res) => setTimeout(res, 10));
    const at = (n) => performance.getEntriesByName(n)[0].startTime;
    return { painted: at('tvx:report:painted') - at('tvx:report:data'), drawn: at('tvx:report:drawn') - at('tvx:report:data'),
      points: document.querySelectorAll('.page-report .rp-line .chart-line').length ? document.querySelector('.page-report .rp-line .chart-line').getAttribute('d').split('C').length : 0 };
  }, range);
  const res = { year: [], yearScript: [], week: [] };
  let points = 0;
  for (let i = 0; i < RUNS; i++) {
    const y = await measure(year);
    res.year.push(y.painted); res.yearScript.push(y.drawn); points = y.points;
    res.week.push((await measure({ days: 7 })).painted);
  }
  await stopAll();
  console.log(`Runs: ${RUNS} each, alternating; ${points} points in the year's line, 31 bars; serve shell + devserver, Chromium headless, 1280 × 780, reduced motion.`);
  console.log('');
  console.log('| Figure | Result |');
  console.log('|---|---|');
  console.log(`| A year of daily stats: answer in the page → charts painted | ${fmt(stats(res.year))} |`);
  console.log(`| A year: answer → both charts drawn (script, before the frame) | ${fmt(stats(res.yearScript))} |`);
  console.log(`| Peer, 7 days: answer → charts painted | ${fmt(stats(res.week))} |`);
}

main().catch(async (e) => { console.error(e); await stopAll(); process.exit(1); });
