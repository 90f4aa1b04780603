'use strict';
// Live module: the shortcut registry, the one owner of the live studio's system-wide shortcuts
// (Sound Pad keys, WIN +1 / -1, voice skip and clear) on the shell's shortcut facility
// (window.__TVX_HOST__.shortcuts). Runs are queued so two never register or drop each other's keys.
(function (M) {
  const st = M.st;
  const R = M.hk = {
    registered: [], // accelerators registered by the last run
    failed: new Set(), // ids whose registration failed
    unavailable: false,
    paused: false,
    signature: null,
  };
  let queue = Promise.resolve();

  const facility = () => {
    const b = window.__TVX_HOST__;
    const s = b && b.shortcuts;
    return s && typeof s.register === 'function' && typeof s.unregister === 'function' ? s : null;
  };

  // The wanted bindings, in their fixed order: [{acc, id, run}]
  M.wantedHotkeys = function () {
    const out = [];
    const add = (acc, id, run) => { if (typeof acc === 'string' && acc.trim()) out.push({ acc: acc.trim(), id, run }); };
    const data = M.activeData ? M.activeData() : null;
    const pad = data && M.isObj(data.soundPad) ? data.soundPad : null;
    if (pad) {
      for (const p of Array.isArray(pad.pads) ? pad.pads : []) {
        if (M.isObj(p)) add(p.hotkey, String(p.id), () => M.emit('pad-play', p.id));
      }
      add(pad.stopHotkey, 'stop', () => M.emit('pad-stop'));
    }
    const win = st.win || {};
    add(win.hotkeyPlus, 'win+', () => M.quiet('win.add', { delta: 1 }));
    add(win.hotkeyMinus, 'win-', () => M.quiet('win.add', { delta: -1 }));
    add(st.settings.voiceSkipKey, 'voice-skip', () => M.emit('voice-skip'));
    add(st.settings.voiceClearKey, 'voice-clear', () => M.emit('voice-clear'));
    return out;
  };

  async function dropAll(f) {
    const list = R.registered;
    R.registered = [];
    if (f && list.length) { try { await f.unregister(list); } catch (_) { /* already gone */ } }
  }

  // The shell may offer the object but no shortcuts (no display, Wayland): asked once.
  let availability = null;
  async function usable() {
    const f = facility();
    if (!f) return null;
    if (typeof f.isAvailable !== 'function') return f;
    if (availability === null) {
      try { availability = (await f.isAvailable()) === true; } catch (_) { availability = false; }
    }
    return availability ? f : null;
  }

  async function apply() {
    const f = await usable();
    if (R.paused) {
      await dropAll(f);
      R.signature = null;
      return;
    }
    const wanted = M.wantedHotkeys();
    const sig = JSON.stringify(wanted.map((w) => [w.acc, w.id]));
    if (sig === R.signature) return;
    if (!f) {
      R.unavailable = wanted.length > 0;
      R.signature = sig;
      M.refresh('hotkeys');
      return;
    }
    R.unavailable = false;
    await dropAll(f);
    R.failed = new Set();
    const taken = new Set();
    for (const w of wanted) {
      if (taken.has(w.acc)) { R.failed.add(w.id); continue; }
      try {
        await f.register(w.acc, (ev) => {
          if (ev && ev.state && ev.state !== 'Pressed') return;
          try { w.run(); } catch (e) { console.error('[TVXLive] shortcut ' + w.id + ' failed:', e); }
        });
        taken.add(w.acc);
        R.registered.push(w.acc);
      } catch (_) {
        R.failed.add(w.id);
      }
    }
    R.signature = sig;
    M.refresh('hotkeys');
  }

  M.registerHotkeys = function () {
    queue = queue.then(apply).catch(() => {});
    return queue;
  };
  M.pauseHotkeys = function (on) {
    R.paused = !!on;
    return M.registerHotkeys();
  };
  // After a change of account: from scratch.
  M.resetHotkeys = function () {
    R.signature = null;
    availability = null;
    return M.registerHotkeys();
  };
  // The hint the pages show when the shell offers no system-wide shortcuts.
  M.hotkeysHint = () => (R.unavailable
    ? M.t('ปุ่มลัดทั้งเครื่องยังใช้ไม่ได้ในโปรแกรมนี้') + ' (' + M.t('โปรแกรมยังไม่ได้รับสิทธิ์ใช้ปุ่มลัดทั้งเครื่อง') + ')'
    : '');
})(window.TVXLive._);
