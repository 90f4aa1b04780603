// The host bridge of the window shells, added before any page script runs. Every message is
// answered with a text: "o" + JSON result, or "e" + the rejection text exactly as the command
// gave it. The transport is the shell's:
//   WebKitGTK: one script message handler whose reply is that text;
//   WebView2: web messages "<id>|<message>", each answered by a web message "<id>|<answer>".
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tvx;
  const webview = window.chrome && window.chrome.webview;
  let post;
  if (handler) {
    post = handler.postMessage.bind(handler);
  } else if (webview && window.top === window) {
    const waiting = new Map();
    let nextId = 1;
    webview.addEventListener('message', (event) => {
      const text = event.data;
      if (typeof text !== 'string') return;
      const bar = text.indexOf('|');
      const id = Number(text.slice(0, bar));
      const done = waiting.get(id);
      if (bar < 1 || !done) return;
      waiting.delete(id);
      done(text.slice(bar + 1));
    });
    post = (text) => new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      webview.postMessage(id + '|' + text);
    });
  } else {
    return;
  }

  function unwrap(reply) {
    if (typeof reply !== 'string' || reply.length === 0) return Promise.reject('bad reply');
    if (reply[0] === 'o') return JSON.parse(reply.slice(1));
    return Promise.reject(reply.slice(1));
  }

  function send(text) {
    return post(text).then(unwrap);
  }

  const listeners = new Map();
  const resizeHandlers = new Set();

  function addTo(map, key, fn) {
    let set = map.get(key);
    if (!set) map.set(key, (set = new Set()));
    const entry = { fn };
    set.add(entry);
    return () => { set.delete(entry); };
  }

  function safeCall(fn, value) {
    try { fn(value); } catch (e) { console.error(e); }
  }

  const host = {
    // Settings the pages need from the host; filled in by the shell when it injects this.
    config: Object.freeze(/*TVX_PAGE_CONFIG*/{}),
    invoke(name, args) {
      let text;
      try {
        text = JSON.stringify({ n: String(name), a: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject('bad request');
      }
      return send('c' + text);
    },
    listen(event, handlerFn) {
      if (typeof handlerFn !== 'function') return Promise.reject('bad request');
      return Promise.resolve(addTo(listeners, String(event), handlerFn));
    },
    window: Object.freeze({
      minimize() { return send('wminimize'); },
      toggleMaximize() { return send('wtoggleMaximize'); },
      close() { return send('wclose'); },
      startDrag() { return send('wstartDrag'); },
      isMaximized() { return send('wisMaximized'); },
      onResized(fn) {
        if (typeof fn !== 'function') return () => {};
        const entry = { fn };
        resizeHandlers.add(entry);
        return () => { resizeHandlers.delete(entry); };
      },
    }),
    // Called by the shell.
    __emit(event, payload) {
      const set = listeners.get(event);
      if (set) for (const entry of Array.from(set)) safeCall(entry.fn, payload);
    },
    __resized(size) {
      for (const entry of Array.from(resizeHandlers)) safeCall(entry.fn, size);
    },
  };

  // Filled in at build time from bridge_shortcuts.js.
  const makeShortcuts = /*TVX_SHORTCUTS*/null;
  host.shortcuts = makeShortcuts(host.invoke, host.listen);

  Object.defineProperty(window, '__TVX_HOST__', {
    value: Object.freeze(host), writable: false, configurable: false, enumerable: false,
  });
})();
