// The Windows launcher under Wine for the end-to-end suites: torvex.exe --serve from the
// Windows build, in a fresh Wine prefix of the suite's own, against the Linux devserver.
//
//   const wine = await freshPrefix('serve');      // {prefix, home, env, toUnix(winPath), toWindows(unixPath), reg(args), stop()}
//   const app = await startWindowsLauncher({ wine, server, configPatch });   // as harness.startLauncher: {url, origin, output(), stop()}
//
// windowsBuildDir()  TVX_WINDOWS_BUILD_DIR, else <repo>/build-windows.
// The prefix lives under the Windows build folder and is made anew for every suite (wineboot -i);
// Wine's home folder (HOME) is inside it, so nothing reaches the user's own folders. A suite's
// programs share one wineserver, ended (wineserver -k) when the prefix stops, and the prefix is
// removed then.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { repoRoot, spawnUntil } from '../../browser/lib/harness.mjs';

// A loopback port free at this moment (for a program that must be told its port).
export const freePort = () => new Promise((resolve, reject) => {
  const s = net.createServer();
  s.once('error', reject);
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});

// Polls a condition on this side (files and processes of the prefix); the deadline only bounds
// a hang.
export async function until(what, fn, deadline = 90_000) {
  const end = Date.now() + deadline;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 200));
  }
}

export function windowsBuildDir() {
  return path.resolve(repoRoot, process.env.TVX_WINDOWS_BUILD_DIR || 'build-windows');
}

// A Unix path as Windows programs under Wine see it (drive Z: is the Unix root).
export function toWindows(unixPath) {
  return 'Z:' + path.resolve(unixPath).replace(/\//g, '\\');
}

export async function freshPrefix(name) {
  const root = path.join(windowsBuildDir(), 'wine-e2e', name);
  fs.rmSync(root, { recursive: true, force: true });
  const prefix = path.join(root, 'prefix');
  const home = path.join(root, 'home');
  fs.mkdirSync(prefix, { recursive: true });
  fs.mkdirSync(home, { recursive: true });
  const env = {
    ...process.env,
    WINEPREFIX: prefix,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    WINEDEBUG: process.env.WINEDEBUG || '-all',
    // No Mono or Gecko installer prompts while the prefix is made, and no menu entries of ours
    // on this machine from the Start-menu entries installers make.
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
  };
  execFileSync('wineboot', ['-i'], { env, stdio: 'ignore' });
  execFileSync('wineserver', ['-w'], { env, stdio: 'ignore' });
  const driveC = path.join(prefix, 'drive_c');
  return {
    prefix,
    home,
    env,
    // A Windows path of this prefix as a Unix one (C: and Z: are the drives Wine makes).
    toUnix(winPath) {
      const m = /^([A-Za-z]):\\?(.*)$/.exec(winPath);
      if (!m) throw new Error(`not a Windows path: ${winPath}`);
      const rest = m[2].split('\\').filter(Boolean);
      const drive = m[1].toUpperCase();
      if (drive === 'Z') return path.join('/', ...rest);
      if (drive === 'C') return path.join(driveC, ...rest);
      throw new Error(`drive ${drive}: is not one Wine made`);
    },
    toWindows,
    // `reg` of this prefix: {code, output}.
    reg(args) {
      try {
        return { code: 0, output: execFileSync('wine', ['reg', ...args], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }) };
      } catch (e) {
        return { code: e.status ?? 1, output: String(e.stdout || '') + String(e.stderr || '') };
      }
    },
    // Ends the prefix's programs and removes the prefix (some 700 MB) unless TVX_KEEP_PREFIX=1
    // keeps it for a look after a failure.
    stop() {
      try { execFileSync('wineserver', ['-k'], { env, stdio: 'ignore' }); } catch { /* none running */ }
      try { execFileSync('wineserver', ['-w'], { env, stdio: 'ignore' }); } catch { /* gone */ }
      if (process.env.TVX_KEEP_PREFIX !== '1') fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// The server's launcher configuration with its file paths as Windows paths.
function windowsConfig(server, configPatch) {
  const base = JSON.parse(fs.readFileSync(server.config, 'utf8'));
  if (base.caFile) base.caFile = toWindows(base.caFile);
  return { ...base, ...configPatch };
}

export async function startWindowsLauncher({ wine, server, configPatch = {} }) {
  const config = path.join(wine.home, 'torvex-config.json');
  fs.writeFileSync(config, JSON.stringify(windowsConfig(server, configPatch), null, 2));
  const exe = path.join(windowsBuildDir(), 'host', 'torvex.exe');
  const proc = spawnUntil('wine', [exe, '--serve', '127.0.0.1:0'], {
    env: { ...wine.env, TORVEX_CONFIG: toWindows(config) },
    what: 'torvex.exe --serve under Wine',
    match: (line) => line.match(/serve: (http\S+)/)?.[1],
  });
  const started = Date.now();
  const url = await proc.ready;
  const u = new URL(url);
  return {
    url,
    origin: u.origin,
    token: u.searchParams.get('token'),
    startedMs: Date.now() - started,
    pid: proc.child.pid,
    output: proc.output,
    stop: proc.stop,
  };
}

// The demo game's Windows installer for one seeded game, built by makensis as the Windows
// build's own default one is, then published for Windows and signed by the server.
export function publishWindowsDemo(server, { id, product, exe, version = '1.0.0' }) {
  const dir = path.join(windowsBuildDir(), 'wine-e2e', 'installers');
  fs.mkdirSync(dir, { recursive: true });
  const out = path.join(dir, `${exe}-Setup.exe`);
  execFileSync('makensis', ['-V2', `-DPRODUCT=${product}`, `-DEXE=${exe}`, `-DVERSION=${version}`,
    `-DGAME=${path.join(windowsBuildDir(), 'demo-game', 'torvex-demo-game.exe')}`, `-DOUTFILE=${out}`,
    path.join(repoRoot, 'demo-game', 'installer.nsi')], { stdio: 'pipe' });
  return server.admin(['publish', '--game', id, '--version', version, '--file', out, '--platform', 'windows-x86_64']);
}
