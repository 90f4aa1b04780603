// Signs in through the serve shell twice, the way the pages do it: with a password, then with
// Discord (this script plays the browser on the devserver's stand-in Discord page). Needs a
// build with `torvex` and `torvex-devserver` (TVX_BUILD_DIR, else build/).
import fs from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import path from 'node:path';
import { startDevServer, startLauncher, launchBrowser, stopAll, tempDir } from '../tests/browser/lib/harness.mjs';

function get(url, ca) {
  return new Promise((resolve, reject) => {
    const lib = url.startsWith('https:') ? https : http;
    lib.get(url, { ca }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, location: res.headers.location, body }));
    }).on('error', reject);
  });
}

async function waitForLine(file, deadlineMs = 20_000) {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    if (fs.existsSync(file)) {
      const line = fs.readFileSync(file, 'utf8').split('\n')[0];
      if (line) return line;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the launcher did not open the Discord page');
}

async function main() {
  const server = await startDevServer();
  const ca = fs.readFileSync(JSON.parse(fs.readFileSync(server.config, 'utf8')).caFile);
  const added = await server.admin(['add-user', '--username', 'demo_player', '--password', 'Demo#2024']);
  if (added.code !== 0) throw new Error(added.output);
  const links = path.join(tempDir('tvx-signin-demo-'), 'links.txt');
  const app = await startLauncher({ server, configPatch: { linkOpener: `record:${links}` } });
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => !!window.__TVX_HOST__);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__TVX_HOST__.invoke(c, a), [cmd, args]);

  const password = await invoke('tvx_api', {
    path: '/tvx/login', body: { identifier: 'demo_player', password: 'Demo#2024' } });
  console.log('password sign-in:', JSON.stringify(password));
  console.log('session kept by the host:', await invoke('tvx_has_session', {}));
  console.log('me:', JSON.stringify(await invoke('tvx_api', { path: '/tvx/me', body: {} })));
  await invoke('tvx_api', { path: '/tvx/logout', body: {} });
  console.log('after logout:', await invoke('tvx_has_session', {}));

  const discord = invoke('tvx_discord_login', {});
  const authorize = await waitForLine(links);
  console.log('Discord page opened:', authorize);
  const consent = await get(authorize, ca);
  const href = consent.body.match(/<a[^>]*id="approve"[^>]*>/)?.[0].match(/href="([^"]+)"/)?.[1]
    .replace(/&amp;/g, '&');
  if (!href) throw new Error('no approve link on the stand-in page');
  const approve = await get(new URL(href, authorize).href, ca);
  console.log('Discord sends the browser to:', approve.location.replace(/ticket=[^&]+/, 'ticket=…'));
  const back = await get(approve.location);
  console.log('loopback page:', back.status, back.body.includes('เข้าสู่ระบบสำเร็จ') ? 'signed in' : 'failed');
  console.log('Discord sign-in:', JSON.stringify(await discord));
  console.log('session kept by the host:', await invoke('tvx_has_session', {}));
}

main().then(stopAll, async (e) => { console.error(e); await stopAll(); process.exit(1); });
