'use strict';
// Live module: playing sounds (the helper's media endpoint for saved files, its proxy for
// online audio; the page may play media from loopback only), trim ranges, and Sound Alert:
// gift and follow sounds with repeats one after another, the repeat limit and the cut-off.
(function (M) {
  const st = M.st;
  const isObj = M.isObj;
  const S = M.sound = M.sound || {};
  const TRIM_EARLY = 0.05;

  // The address the page can play, or null.
  S.playableUrl = function (sound, mediaBase, proxyBase) {
    if (!isObj(sound) || typeof sound.soundUrl !== 'string' || !sound.soundUrl) return null;
    if (sound.sourceType === 'local') return mediaBase ? mediaBase + '?p=' + encodeURIComponent(sound.soundUrl) : null;
    if (/^https?:\/\//i.test(sound.soundUrl)) return proxyBase ? proxyBase + '?u=' + encodeURIComponent(sound.soundUrl) : null;
    return null;
  };
  S.urlOf = (sound) => S.playableUrl(sound, st.mediaBase, st.proxyBase);
  // {start, end} when the sound is trimmed, else null.
  S.trimOf = function (sound) {
    if (!isObj(sound)) return null;
    const start = Number.isFinite(Number(sound.trimStart)) && sound.trimStart != null ? Number(sound.trimStart) : 0;
    const end = Number.isFinite(Number(sound.trimEnd)) && sound.trimEnd != null ? Number(sound.trimEnd) : 0;
    return end > start ? { start, end } : null;
  };
  S.withFragment = (url, trim) => (trim ? url + '#t=' + trim.start.toFixed(3) + ',' + trim.end.toFixed(3) : url);
  S.volumeOf = (sound) => {
    const v = isObj(sound) && sound.volume != null ? Number(sound.volume) : 100;
    return Number.isFinite(v) ? Math.min(1, Math.max(0, v / 100)) : 1;
  };
  S.limitOf = (sound) => {
    const n = Math.floor(Number(sound && sound.limit));
    return Number.isFinite(n) && n > 0 ? n : 100;
  };

  // One play of a sound: ends on its end, at the trim end (the media fragment is not honoured
  // everywhere), or when it cannot start. Gives {audio, stop}; onEnd runs once.
  S.playOnce = function (url, sound, onEnd) {
    const trim = S.trimOf(sound);
    const audio = new Audio();
    let over = false;
    const end = () => {
      if (over) return;
      over = true;
      try { audio.pause(); } catch (_) { /* gone */ }
      if (onEnd) onEnd();
    };
    const atEnd = () => { if (trim && audio.currentTime >= trim.end - TRIM_EARLY) end(); };
    audio.addEventListener('ended', end);
    audio.addEventListener('error', end);
    audio.addEventListener('timeupdate', atEnd);
    audio.addEventListener('pause', () => { atEnd(); });
    audio.volume = S.volumeOf(sound);
    audio.src = S.withFragment(url, trim);
    const p = audio.play();
    if (p && typeof p.catch === 'function') p.catch(end);
    return { audio, trim, stop: () => { if (!over) { try { audio.currentTime = 0; } catch (_) { /* not loaded */ } } end(); }, get over() { return over; } };
  };

  // ── Sound Alert ──
  const cutRuns = new Set(); // runs started with cut-off whose audio still plays
  S.playAlert = function (sound, count, cutoff) {
    const url = S.urlOf(sound);
    if (!url) return null;
    let left = Math.min(Math.max(1, Math.floor(Number(count)) || 1), S.limitOf(sound));
    const run = { abandoned: false, cur: null };
    const next = () => {
      if (run.abandoned || left <= 0) return;
      left--;
      if (cutoff) {
        for (const r of cutRuns) { r.abandoned = true; if (r.cur) r.cur.stop(); }
        cutRuns.clear();
      }
      run.cur = S.playOnce(url, sound, () => { cutRuns.delete(run); run.cur = null; next(); });
      if (cutoff && !run.cur.over) cutRuns.add(run);
    };
    next();
    return run;
  };
  S.stopAlerts = () => { for (const r of cutRuns) { r.abandoned = true; if (r.cur) r.cur.stop(); } cutRuns.clear(); };

  S.followSound = (data) => (isObj(data) && Array.isArray(data.sounds) ? data.sounds.find((s) => isObj(s) && s.trigger === 'follow') || null : null);
  // The plays a gift event asks of a sound: each step of a streak is its own event.
  S.giftCount = (ev) => (Number(ev.giftType) === 1 ? 1 : Math.max(1, Math.floor(Number(ev.repeatCount)) || 1));

  M.on('tiktok', (raw) => {
    const d = M.voice.tiktokEvent(raw);
    const data = M.activeData();
    if (!isObj(data) || !isObj(d)) return;
    const cutoff = data.soundCutoff !== false;
    if (d.type === 'gift' && d.giftId != null) {
      const id = String(d.giftId);
      for (const s of Array.isArray(data.sounds) ? data.sounds : []) {
        if (isObj(s) && s.trigger !== 'follow' && s.giftId != null && String(s.giftId) === id) S.playAlert(s, S.giftCount(d), cutoff);
      }
    } else if (d.type === 'follow') {
      const s = S.followSound(data);
      if (s) S.playAlert(s, 1, cutoff);
    }
  });
  M.on('silence', () => S.stopAlerts());
})(window.TVXLive._);
