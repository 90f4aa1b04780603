// The live suites' page opener without node:test hooks, for the benchmark.
import { serveUi } from '../../tests/browser/ui_support.mjs';
import { launchBrowser, stopAll } from '../../tests/browser/lib/harness.mjs';
import { LIVE_CSP, openLive } from '../../tests/browser/lib/live_page.mjs';

export { openLive };
export async function liveSuiteless() {
  const srv = await serveUi({}, { csp: LIVE_CSP });
  const browser = await launchBrowser();
  return { srv, browser, close: async () => { await stopAll(); await srv.close(); } };
}

// Main-thread busy time (ms) in each of `seconds` seconds, from a reader of the cumulative
// TaskDuration (seconds); also the time it really took.
export async function busyPerSecond(task, seconds) {
  const perSecond = [];
  let last = await task();
  const t0 = Date.now();
  for (let s = 0; s < seconds; s++) {
    await new Promise((r) => setTimeout(r, 1000));
    const now = await task();
    perSecond.push((now - last) * 1000);
    last = now;
  }
  return { perSecond, elapsed: (Date.now() - t0) / 1000 };
}
