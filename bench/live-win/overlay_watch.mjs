// Opens one overlay page in headless Chromium and prints "READY <score>" once its feed is open,
// then "S <score> <epoch ms>" for every score it draws: the time is taken in the page after the
// animation frame that follows the change (the frame the new number is painted in). Runs until
// its standard input closes.
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from '../../tests/browser/lib/harness.mjs';

const url = process.argv[2];
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
const page = await browser.newPage();
page.on('console', (m) => { if (m.text().startsWith('S ')) process.stdout.write(m.text() + '\n'); });
await page.goto(url);
await page.waitForFunction(() => document.documentElement.dataset.feed === 'open', null, { timeout: 30000 });
const first = await page.evaluate(() => {
  const score = document.getElementById('score');
  const drawn = () => {
    const s = score.textContent;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => console.log('S ' + s + ' ' + (performance.timeOrigin + performance.now()).toFixed(3));
      ch.port2.postMessage(0);
    });
  };
  new MutationObserver(drawn).observe(score, { childList: true, characterData: true, subtree: true });
  return score.textContent;
});
process.stdout.write('READY ' + first + '\n');
process.stdin.resume();
process.stdin.on('end', async () => { await browser.close(); process.exit(0); });
