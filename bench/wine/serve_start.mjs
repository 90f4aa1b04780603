// torvex --serve start to its first answer: the Linux build against the Windows build under
// Wine, alternating, each start with fresh folders (the Wine prefix is made once and its
// wineserver kept running, as on a desktop where Wine is already up). A start is timed from the
// spawn to the first answer (the redirect that sets the session) of the page URL it prints. Prints each side's median and the ratio.
//   node bench/wine/serve_start.mjs LINUX_BUILD WINDOWS_BUILD [STARTS]
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [linuxBuild, windowsBuild, startsArg] = process.argv.slice(2);
const starts = Number(startsArg || 7);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tvx-serve-start-'));
const prefix = path.join(work, 'prefix');
const wineEnv = { ...process.env, WINEPREFIX: prefix, HOME: path.join(work, 'wine-home'), WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
fs.mkdirSync(wineEnv.HOME, { recursive: true });
execFileSync('wineboot', ['-i'], { env: wineEnv, stdio: 'ignore' });
const server = spawn('wineserver', ['-f', '-p'], { env: wineEnv, stdio: 'ignore' });

function once(cmd, args, env) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', async (d) => {
      out += d;
      const url = out.match(/serve: (http\S+)/)?.[1];
      if (!url || child.asked) return;
      child.asked = true;
      for (;;) {
        try {
          // The token URL answers with a redirect that sets the session cookie.
          const r = await fetch(url, { redirect: 'manual' });
          if (r.status === 302 || r.status === 200) break;
          throw new Error(`${cmd} answered ${r.status}`);
        } catch (e) {
          if (/answered/.test(e.message)) { child.kill('SIGKILL'); return reject(e); }
          await new Promise((r) => setTimeout(r, 5));  // not listening yet
        }
      }
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      child.kill('SIGKILL');
      resolve(ms);
    });
    child.on('exit', () => { if (!child.asked) reject(new Error(`${cmd} ended before it answered`)); });
  });
}

function linuxEnv(i) {
  const home = path.join(work, `linux-${i}`);
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_RUNTIME_DIR: path.join(home, 'run'), TORVEX_REGISTRY: path.join(home, 'registry') };
  for (const k of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'TORVEX_REGISTRY']) fs.mkdirSync(env[k], { recursive: true, mode: 0o700 });
  return env;
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const linux = [], wine = [];
for (let i = 0; i < starts; ++i) {
  linux.push(await once(path.join(linuxBuild, 'host', 'torvex'), ['--serve', '127.0.0.1:0'], linuxEnv(i)));
  // A fresh user folder inside the prefix for every start.
  fs.rmSync(path.join(prefix, 'drive_c', 'users', os.userInfo().username, 'AppData', 'Roaming', 'com.quillon.torvex'), { recursive: true, force: true });
  wine.push(await once('wine', [path.join(windowsBuild, 'host', 'torvex.exe'), '--serve', '127.0.0.1:0'], wineEnv));
}
console.log(`starts ${starts} each; load ${fs.readFileSync('/proc/loadavg', 'utf8').trim()}`);
console.log(`Linux torvex --serve:           median ${median(linux).toFixed(0)} ms  (${linux.map((x) => x.toFixed(0)).join(' ')})`);
console.log(`torvex.exe --serve under Wine:  median ${median(wine).toFixed(0)} ms  (${wine.map((x) => x.toFixed(0)).join(' ')})`);
console.log(`ratio Wine / Linux: ${(median(wine) / median(linux)).toFixed(2)}`);
execFileSync('wineserver', ['-k'], { env: wineEnv, stdio: 'ignore' });
server.kill();
fs.rmSync(work, { recursive: true, force: true });
