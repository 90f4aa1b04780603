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
