(function makeShortcuts(invoke, listen) {
  // System-wide shortcuts, the same in every shell: the host holds the keys and reports each
  // press and release as `tvx://shortcut` {accelerator, state}; handlers get {shortcut, state}.
  const handlers = new Map();
  let listening = null;
  function ensureListening() {
    if (!listening) {
      listening = listen('tvx://shortcut', (p) => {
        const fn = p && handlers.get(p.accelerator);
        if (!fn) return;
        try { fn({ shortcut: p.accelerator, state: p.state }); } catch (e) { console.error(e); }
      });
    }
    return listening;
  }
  return Object.freeze({
    isAvailable() { return invoke('shortcut_available', {}).then((v) => v === true, () => false); },
    register(accelerator, handler) {
      if (typeof handler !== 'function') return Promise.reject('bad request');
      const a = String(accelerator);
      return ensureListening()
        .then(() => invoke('shortcut_register', { accelerator: a }))
        .then(() => { handlers.set(a, handler); });
    },
    unregister(accelerators) {
      const list = (Array.isArray(accelerators) ? accelerators : [accelerators]).map(String);
      for (const a of list) handlers.delete(a);
      return invoke('shortcut_unregister', { accelerators: list }).then(() => undefined);
    },
  });
})
