// Sequential `app_version` calls from the page through window.__TVX_HOST__ (one WebSocket),
// each timed with the page clock, against plain same-origin HTTP fetches of a small file as the
// peer in the same run. Chromium rounds the page clock to 0.1 ms outside cross-origin
// isolation, so the mean is also given from the total elapsed time.
import { startLauncher, launchBrowser, stopAll } from '../../tests/browser/lib/harness.mjs';

const calls = Number(process.argv[2] || 10000);
const warmup = 500;
const peerCalls = Math.min(2000, calls);

function summary(times, total) {
  const sorted = Float64Array.from(times).sort();
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1], mean: total / times.length };
}
const ms = (v) => `${v.toFixed(3)} ms`;

try {
  const app = await startLauncher();
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => window.__TVX_HOST__ && !window.__TVX_HOST__.mock);
  const result = await page.evaluate(async ([n, w, peerN]) => {
    const host = window.__TVX_HOST__;
    for (let i = 0; i < w; i++) await host.invoke('app_version');
    const bridge = new Float64Array(n);
    let t0 = performance.now();
    for (let i = 0; i < n; i++) {
      const s = performance.now();
      const v = await host.invoke('app_version');
      bridge[i] = performance.now() - s;
      if (v !== '1.1.0') throw new Error('unexpected answer ' + v);
    }
    const bridgeTotal = performance.now() - t0;
    const peer = new Float64Array(peerN);
    for (let i = 0; i < 100; i++) await (await fetch('/__tvx/bridge.js')).text();
    t0 = performance.now();
    for (let i = 0; i < peerN; i++) {
      const s = performance.now();
      await (await fetch('/__tvx/bridge.js')).text();
      peer[i] = performance.now() - s;
    }
    const peerTotal = performance.now() - t0;
    return { bridge: Array.from(bridge), bridgeTotal, peer: Array.from(peer), peerTotal };
  }, [calls, warmup, peerCalls]);
  const b = summary(result.bridge, result.bridgeTotal);
  const p = summary(result.peer, result.peerTotal);
  const { loadavg } = await import('node:os');
  console.log(`serve shell bridge round trip, app_version, ${calls} sequential calls from Chromium ` +
              `(after ${warmup} warm-up calls); load average ${loadavg()[0].toFixed(1)}`);
  console.log(`  median ${ms(b.median)}  p99 ${ms(b.p99)}  max ${ms(b.max)}  mean ${ms(b.mean)}`);
  console.log(`peer: same-origin fetch of /__tvx/bridge.js, ${peerCalls} sequential requests`);
  console.log(`  median ${ms(p.median)}  p99 ${ms(p.p99)}  max ${ms(p.max)}  mean ${ms(p.mean)}`);
} finally {
  await stopAll();
}
