// The host bridge of the serve shell: the same calls as in the window, over one WebSocket.
// Frames: page -> host {id, cmd, args}; host -> page {id, ok, value | error} or
// {event, payload}. Calls made before the socket opens wait in a queue. Window operations
// do nothing here: there is no window.
(function () {
  'use strict';
  if (window.__TVX_HOST__) return;

  let socket = null;
  let open = false;
  let nextId = 1;
  const queue = [];
  const pending = new Map();
  const listeners = new Map();

  function failAll(text) {
    for (const p of pending.values()) p.reject(text);
    pending.clear();
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/__tvx/ws');
    socket.onopen = () => {
      open = true;
      while (queue.length) socket.send(queue.shift());
    };
    socket.onmessage = (msg) => {
      let frame;
      try { frame = JSON.parse(msg.data); } catch (e) { return; }
      if (frame && typeof frame.event === 'string') {
        const set = listeners.get(frame.event);
        if (set) for (const entry of Array.from(set)) {
          try { entry.fn(frame.payload); } catch (e) { console.error(e); }
        }
        return;
      }
      const p = frame && pending.get(frame.id);
      if (!p) return;
      pending.delete(frame.id);
      if (frame.ok) p.resolve(frame.value === undefined ? null : frame.value);
      else p.reject(String(frame.error));
    };
    socket.onclose = () => {
      open = false;
      socket = null;
      queue.length = 0;
      failAll('host bridge closed');
    };
  }

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let text;
      try {
        text = JSON.stringify({ id, cmd: String(name), args: args === undefined ? {} : args });
      } catch (e) {
        reject('bad request');
        return;
      }
      pending.set(id, { resolve, reject });
      if (!socket) connect();
      if (open) socket.send(text);
      else queue.push(text);
    });
  }

  function listen(event, fn) {
    if (typeof fn !== 'function') return Promise.reject('bad request');
    const key = String(event);
    let set = listeners.get(key);
    if (!set) listeners.set(key, (set = new Set()));
    const entry = { fn };
    set.add(entry);
    if (!socket) connect();  // events reach only a connected page
    return Promise.resolve(() => { set.delete(entry); });
  }

  // Filled in at build time from bridge_shortcuts.js.
  const makeShortcuts = /*TVX_SHORTCUTS*/null;

  window.__TVX_HOST__ = Object.freeze({
    shortcuts: makeShortcuts(invoke, listen),
    // Settings the pages need from the host; filled in by the shell when it serves this.
    config: Object.freeze(/*TVX_PAGE_CONFIG*/{}),
    invoke,
    listen,
    window: Object.freeze({
      minimize() {},
      toggleMaximize() {},
      close() {},
      startDrag() {},
      isMaximized() { return Promise.resolve(false); },
      onResized() { return () => {}; },
    }),
  });
  if (!socket) connect();
})();
