// The window bridge script (host/shell/bridge_window.js, as the build embeds it) over WebView2's
// transport: what it posts through window.chrome.webview and how it takes the answers. The Wine
// suite's stand-in runtime sends messages of this form to the real WebView2 shell and reads its
// answers in it; this pins the page's side of the same form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const script = fs.readFileSync(path.join(root, 'host/shell/bridge_window.js'), 'utf8')
  .replace('/*TVX_SHORTCUTS*/null', fs.readFileSync(path.join(root, 'host/shell/bridge_shortcuts.js'), 'utf8'));

// A document with WebView2's page object: what the page posts, and a way to answer it.
function page({ top = true } = {}) {
  const posted = [];
  const listeners = [];
  const window = {
    chrome: {
      webview: {
        postMessage(data) { posted.push(data); },
        addEventListener(type, fn) { if (type === 'message') listeners.push(fn); },
      },
    },
  };
  window.top = top ? window : {};
  const context = vm.createContext({ window, console, JSON, Promise, Map, Set, Object, Array, Number, String });
  vm.runInContext(script, context, { filename: 'bridge_window.js' });
  const answer = (data) => { for (const fn of listeners) fn({ data }); };
  return { host: window.__TVX_HOST__, posted, answer };
}

test('calls go out as "<id>|<message>" and each answer settles the call of its id', async () => {
  const { host, posted, answer } = page();
  const version = host.invoke('app_version');
  const missing = host.invoke('no_such_command', { x: 1 });
  const minimized = host.window.minimize();
  assert.deepEqual(posted, ['1|c{"n":"app_version","a":{}}', '2|c{"n":"no_such_command","a":{"x":1}}', '3|wminimize']);
  // Out of order, with strays that match no call.
  answer('3|onull');
  answer('9|o1');
  answer('x|o1');
  answer({ not: 'text' });
  answer('2|eunknown command');
  answer('1|o"1.1.0"');
  assert.equal(await version, '1.1.0');
  await assert.rejects(missing, (e) => e === 'unknown command');
  assert.equal(await minimized, null);
  // An id is answered once.
  const again = host.invoke('app_version');
  answer('1|o"stale"');
  answer('4|o"1.1.0"');
  assert.equal(await again, '1.1.0');
});

test('host events and size changes reach the listeners', async () => {
  const { host } = page();
  const seen = [];
  await host.listen('tvx://deep-link', (p) => seen.push(p));
  host.window.onResized((size) => seen.push(size));
  host.__emit('tvx://deep-link', null);
  host.__emit('tvx://other', 1);
  host.__resized({ width: 1280, height: 780 });
  assert.deepEqual(seen, [null, { width: 1280, height: 780 }]);
});

test('a frame inside the page gets no bridge', () => {
  assert.equal(page({ top: false }).host, undefined);
});
