'use strict';
// A stand-in for the host bridge so the pages can be previewed in a plain browser.
// Does nothing when a shell has injected the real bridge.
(function () {
  if (window.__TVX_HOST__) return;
  const handlers = {
    app_version: () => '1.1.0',
    deep_link_take: () => null,
    started_by_autostart: () => false,
    tvx_has_session: () => false,
  };
  window.__TVX_HOST__ = {
    mock: true,
    invoke(name, args) {
      const fn = handlers[name];
      return fn ? Promise.resolve(fn(args || {})) : Promise.reject('command ' + name + ' not found');
    },
    listen() { return Promise.resolve(() => {}); },
    window: {
      minimize() {}, toggleMaximize() {}, close() {}, startDrag() {},
      isMaximized() { return Promise.resolve(false); },
      onResized() { return () => {}; },
    },
  };
})();
