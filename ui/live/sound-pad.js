'use strict';
// Live module: Sound Pad playback — a pad plays on a click or its system-wide shortcut, stops
// the others first when cut-off is on, and reports its progress every animation frame.
(function (M) {
  const isObj = M.isObj;
  const S = M.sound;
  const P = S.pads = { playing: new Map() }; // pad id -> {audio, trim, stop}

  const padSettings = () => { const d = M.activeData(); return d && isObj(d.soundPad) ? d.soundPad : null; };
  const padById = (id) => { const sp = padSettings(); return sp && Array.isArray(sp.pads) ? sp.pads.find((p) => isObj(p) && String(p.id) === String(id)) || null : null; };

  // Progress of a playing pad in 0..1.
  S.padProgress = function (pos, trim, duration) {
    const start = trim ? trim.start : 0;
    const end = trim ? trim.end : duration;
    if (!(end > start)) return 0;
    return Math.min(1, Math.max(0, (pos - start) / (end - start)));
  };

  S.stopPads = function () {
    const list = Array.from(P.playing.values());
    P.playing.clear();
    for (const p of list) p.stop();
    M.refresh('pads');
  };
  S.playPad = function (pad) {
    const url = S.urlOf(pad);
    if (!url) { M.toastErr(M.t('ไม่พบไฟล์เสียงของปุ่มนี้')); return false; }
    const sp = padSettings();
    if (!sp || sp.cutoff !== false) S.stopPads();
    const id = String(pad.id);
    const old = P.playing.get(id);
    if (old) { P.playing.delete(id); old.stop(); }
    const rec = S.playOnce(url, pad, () => {
      if (P.playing.get(id) === rec) P.playing.delete(id);
      M.refresh('pads');
    });
    P.playing.set(id, rec);
    M.refresh('pads');
    tick();
    return true;
  };

  // Progress bars while anything plays; painters register themselves on S.onProgress.
  let frame = 0;
  S.onProgress = null;
  function tick() {
    if (frame) return;
    const step = () => {
      frame = 0;
      if (!P.playing.size) return;
      if (typeof S.onProgress === 'function') {
        try { S.onProgress(); } catch (e) { console.error('[TVXLive] pad progress failed:', e); }
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
  }

  M.on('pad-play', (id) => { const p = padById(id); if (p) S.playPad(p); });
  M.on('pad-stop', () => S.stopPads());
  M.on('silence', () => S.stopPads());
})(window.TVXLive._);
