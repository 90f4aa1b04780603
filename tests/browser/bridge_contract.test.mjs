// contract/bridge.json is the one list of what crosses the bridge: host commands and events,
// and the live helper's control commands and events. The C++ tables are checked against it by
// bridge_contract_tests (host) and live_helper_tests (helper); this suite checks the pages'
// side: every command a page calls and every event it listens to is in the contract, and the
// preview mock (ui/mock.js) answers exactly contract commands, including every one the pages call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const contract = JSON.parse(fs.readFileSync(path.join(root, 'contract/bridge.json'), 'utf8'));

function filesUnder(dir, ext) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...filesUnder(p, ext));
    else if (e.name.endsWith(ext)) out.push(p);
  }
  return out;
}

// Every `re` match's group 1 in the files, with where it was found.
function uses(files, re) {
  const found = new Map();
  for (const f of files) {
    const text = fs.readFileSync(f, 'utf8');
    for (const m of text.matchAll(re)) {
      if (!found.has(m[1])) found.set(m[1], path.relative(root, f));
    }
  }
  return found;
}

const pageFiles = filesUnder(path.join(root, 'ui'), '.js').filter((f) => !f.endsWith('mock.js'));
const hostCommands = new Set(Object.keys(contract.host.commands));
const hostEvents = new Set(Object.keys(contract.host.events));
const helperCommands = new Set(Object.keys(contract.helper.commands));
const helperEvents = new Set(Object.keys(contract.helper.events));

// The wrappers the pages use for host commands: core.js's invoke, home.js's hx, the live
// module's hostInvoke.
const hostCalls = uses(pageFiles, /\b(?:invoke|hostInvoke|hx)\(\s*'([a-z0-9_]+)'/g);
// The live module's requests to the helper: request (raw), run (user actions), quiet.
const helperCalls = uses(pageFiles, /\b(?:request|run|quiet)\(\s*'([a-z][A-Za-z]*(?:\.[A-Za-z]+)?)'/g);

test('the contract is well formed', () => {
  for (const [name, c] of Object.entries(contract.host.commands)) {
    assert.ok(['immediate', 'async', 'blocking'].includes(c.mode), name);
    assert.equal(typeof c.result, 'string', name);
  }
  for (const [name, c] of Object.entries(contract.helper.commands)) assert.equal(typeof c.result, 'string', name);
});

test('every host command the pages call is in the contract', () => {
  assert.ok(hostCalls.size > 10, 'the call pattern still finds the pages\' calls');
  for (const [name, where] of hostCalls) assert.ok(hostCommands.has(name), `${where} calls ${name}`);
});

test('every host event the pages listen to is in the contract', () => {
  const listened = uses(pageFiles, /\blisten\(\s*'(tvx:\/\/[a-z-]+)'/g);
  assert.ok(listened.size > 2);
  for (const [name, where] of listened) assert.ok(hostEvents.has(name), `${where} listens to ${name}`);
});

test('every host event the host emits is in the contract', () => {
  const sources = filesUnder(path.join(root, 'host'), '.cpp').concat(filesUnder(path.join(root, 'host'), '.h'));
  const emitted = uses(sources, /"(tvx:\/\/[a-z-]+)"/g);
  for (const [name, where] of emitted) {
    assert.ok(hostEvents.has(name), `${where} names ${name}`);
  }
});

test('the mock answers contract commands only, and every one the pages call', () => {
  const stored = new Map();
  const window = {
    localStorage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v), removeItem: (k) => stored.delete(k) },
    location: { search: '', hash: '', href: 'http://127.0.0.1/' },
    addEventListener() {},
  };
  window.window = window;
  const context = vm.createContext({ window, setTimeout, clearTimeout, console, Date, Math, JSON, Promise, URLSearchParams });
  vm.runInContext(fs.readFileSync(path.join(root, 'ui/mock.js'), 'utf8'), context, { filename: 'mock.js' });
  const mocked = new Set(window.__TVX_HOST__.commandNames());
  for (const name of mocked) assert.ok(hostCommands.has(name), `the mock answers ${name}, which the host does not have`);
  for (const [name, where] of hostCalls) assert.ok(mocked.has(name), `${where} calls ${name}, which the mock does not answer`);
});

test('every helper command the live pages send is in the contract', () => {
  assert.ok(helperCalls.size > 3, 'the request pattern still finds the live pages\' requests');
  for (const [name, where] of helperCalls) assert.ok(helperCommands.has(name), `${where} sends ${name}`);
});

test('every helper event the live pages handle, and every one the helper emits, is in the contract', () => {
  const channel = fs.readFileSync(path.join(root, 'ui/live/channel.js'), 'utf8');
  const block = channel.slice(channel.indexOf('const EVENTS = {'));
  const handled = [...block.slice(0, block.indexOf('\n  };')).matchAll(/^ {4}'?([a-z][a-zA-Z-]*)'?(?:\(|:)/gm)].map((m) => m[1]);
  assert.ok(handled.length > 5, 'the event table is still found');
  for (const name of handled) assert.ok(helperEvents.has(name), `the live module handles ${name}`);
  const sources = filesUnder(path.join(root, 'live-helper'), '.cpp').concat(filesUnder(path.join(root, 'live-helper'), '.h'));
  const emitted = uses(sources, /\bemit\(\s*"([a-z][a-z-]*)"/g);
  assert.ok(emitted.size > 3, 'the emit pattern still finds the helper\'s events');
  for (const [name, where] of emitted) assert.ok(helperEvents.has(name), `${where} emits ${name}`);
});
