// Drives the demo game through its whole life from the serve shell, the way the pages do it:
// sign in, install (with progress), launch with a launch token, close, verify, uninstall.
// Needs a build with torvex, torvex-devserver and the demo game (TVX_BUILD_DIR, else build/).
import { execFileSync } from 'node:child_process';
import { startDevServer, startLauncher, launchBrowser, stopAll, buildDir, repoRoot } from '../tests/browser/lib/harness.mjs';
import path from 'node:path';

async function main() {
  const server = await startDevServer();
  execFileSync(path.join(repoRoot, 'scripts/publish-demo-game'), [buildDir(), server.data], { stdio: 'inherit' });
  const added = await server.admin(['add-user', '--username', 'game_player', '--password', 'Game#2024', '--tiktok', 'gameplayer']);
  if (added.code !== 0) throw new Error(added.output);
  const app = await startLauncher({ server });
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => !!window.__TVX_HOST__);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__TVX_HOST__.invoke(c, a), [cmd, args]);
  await page.evaluate(() => {
    window.__progress = [];
    window.__TVX_HOST__.listen('tvx://progress', (p) => window.__progress.push(p.phase));
  });

  const login = await invoke('tvx_api', { path: '/tvx/login', body: { identifier: 'game_player', password: 'Game#2024' } });
  if (!login.success) throw new Error('sign-in failed: ' + JSON.stringify(login));
  const catalog = await invoke('tvx_get', { path: '/tvx/catalog' });
  const game = catalog.games.find((g) => g.id === 'neon-drift');
  const which = { productName: game.productName, exe: game.exe };

  const installed = await invoke('game_install', { gameId: game.id, ...which, updater: game.updater, pubkey: game.pubkey, folder: null });
  const phases = [...new Set(await page.evaluate(() => window.__progress))];
  console.log('installed:', JSON.stringify(installed), 'phases:', phases.join(' → '));

  const launch = await invoke('tvx_api', { path: '/tvx/launch', body: { game: game.id } });
  if (!launch.success) throw new Error('no launch token: ' + JSON.stringify(launch));
  await invoke('game_launch', { ...which, token: launch.token });
  for (let i = 0; i < 100 && !(await invoke('game_local', which)).running; i++) await new Promise((r) => setTimeout(r, 100));
  console.log('running after launch:', (await invoke('game_local', which)).running);
  console.log('closed:', await invoke('game_close', which));
  console.log('verify:', JSON.stringify(await invoke('game_verify', { ...which, updater: game.updater })));
  console.log('after uninstall:', JSON.stringify(await invoke('game_uninstall', which)));
  await browser.close();
}

main().then(() => stopAll(), async (e) => { console.error(e); await stopAll(); process.exit(1); });
