'use strict';
// Live module: the public object window.TVXLive (the contract for the launcher's pages) and the
// start-up retries. Loaded last of the module's files (see index.html).
(function (M) {
  const L = window.TVXLive;
  const st = M.st;
  const TAB_IDS = ['tts', 'sai', 'alert', 'pad'];

  const api = {
    mount(el, page, ctx) { M.mount(el, page, ctx); },
    unmount() { M.unmount(); },
    beatInfo() { return M.beatInfo(); },
    exportAll() { return M.exportAll(); },
    importAll(doc) { return M.importAll(doc); },
    mountServerTap(el) {
      M.start();
      if (typeof M.buildServerTap === 'function' && el instanceof Element) M.buildServerTap(el);
    },
    health() { return M.ask('health', {}, 'health'); },
    probe(username) { return M.ask('tiktok.probe', { username: username != null ? String(username) : M.tiktokName() }, 'probe'); },
    testLive(targets) { return M.ask('tiktok.testLive', { targets: Array.isArray(targets) ? targets.map(String).slice(0, 20) : [] }, 'testLive'); },
    connectNow() { return M.connectNow(); },
    ttsTab(id) {
      if (TAB_IDS.indexOf(id) < 0) return;
      st.settings.ttsTab = id;
      M.saveSettings();
      M.refresh('all');
    },
    beforeLogout() { M.signOutCleanup(); },
  };
  for (const k of Object.keys(api)) L[k] = api[k];
  Object.defineProperty(L, 'authed', { get: () => st.authed, enumerable: true });

  // Start as soon as the document is ready, then once a second until an account exists; every
  // fifth second without one, see whether the server is only unreachable (see startOffline).
  let tries = 0;
  function tryStart() {
    if (M.start()) return;
    if (++tries >= 600) return;
    if (tries % 5 === 0) M.startOffline();
    setTimeout(tryStart, 1000);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', tryStart, { once: true });
  else tryStart();
})(window.TVXLive._);
