// The Windows build's HTTP client under Wine against the Linux devserver: a manifest and then a
// 1 MiB file on one kept-alive connection, round after round. The client reads TLS ahead (many
// records per receive); if the bytes it holds were not seen as pending, a response whose end
// sits in that buffer would wait on a silent socket. The devserver keeps idle connections for an
// hour here, so such a wait ends in the fetch's own 20 s bound instead of being freed by the
// server's close.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startDevServer, stopAll, buildDir } from '../browser/lib/harness.mjs';
import { freshPrefix, toWindows, windowsBuildDir } from './lib/wine_shell.mjs';

const FETCH = path.join(windowsBuildDir(), 'tests', 'wine-e2e', 'wine_http_fetch.exe');
const NEEDS = [FETCH, path.join(buildDir(), 'devserver', 'torvex-devserver')];
const missing = NEEDS.filter((f) => !fs.existsSync(f));
if (missing.length && process.env.CI) throw new Error(`not built: ${missing.join(', ')}`);
const skip = missing.length ? `not built: ${missing.join(', ')}` : false;
const ROUNDS = 8;

let server;
let wine;
let file;

before(async () => {
  if (skip) return;
  process.env.TVX_DEVSERVER_KEEP_ALIVE_SECONDS = '3600';
  server = await startDevServer();
  wine = await freshPrefix('downloads');
  file = path.join(wine.home, 'Big-Setup.exe');
  fs.writeFileSync(file, crypto.randomBytes(1 << 20));
  const published = await server.admin(['publish', '--game', 'neon-drift', '--version', '9.9.9', '--file', file,
    '--platform', 'windows-x86_64']);
  assert.equal(published.code, 0, published.output);
});

after(async () => {
  await stopAll();
  if (wine) wine.stop();
});

test('a manifest and its file, again and again on one connection, arrive whole', { skip }, async () => {
  const config = JSON.parse(fs.readFileSync(server.config, 'utf8'));
  if (config.caFile) config.caFile = toWindows(config.caFile);
  const configFile = path.join(wine.home, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));
  const manifest = `${server.origin}/releases/neon-drift/latest.json`;
  const fileUrl = `${server.origin}/releases/neon-drift/9.9.9/${path.basename(file)}`;
  const out = await new Promise((resolve) => {
    execFile('wine', [FETCH, toWindows(configFile), String(ROUNDS), manifest, fileUrl],
      { env: wine.env, timeout: 600_000, maxBuffer: 1 << 20 }, (error, stdout, stderr) =>
        resolve({ code: error ? error.code ?? 1 : 0, stdout: String(stdout), stderr: String(stderr) }));
  });
  const fetches = out.stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  assert.equal(fetches.length, 2 * ROUNDS, out.stdout + out.stderr);
  for (const f of fetches) assert.deepEqual([f.status, f.error], [200, ''], JSON.stringify(f));
  const sizes = fetches.filter((f) => f.url === fileUrl).map((f) => f.bytes);
  assert.deepEqual(sizes, Array(ROUNDS).fill(1 << 20));
  assert.equal(out.code, 0, out.stderr);
});
