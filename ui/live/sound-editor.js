'use strict';
// Live module: the sound editor shared by Sound Alert and Sound Pad — the source (a local file
// the helper copies into its data folder, or an openly licensed sound found online), the
// waveform trimmer with its range, volume and repeats. Pure range arithmetic apart from drawing.
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const S = M.sound;
  const isObj = M.isObj;
  const t = (s, v) => M.t(s, v);
  const FILE_MAX = 20 * 1024 * 1024;
  const FETCH_MAX = 80 * 1024 * 1024;
  const PEAKS = 600;
  const MIN_LEN = 0.2;
  const META_WAIT_MS = 8000;
  const ACCEPT = 'audio/*,.mp3,.wav,.ogg,.m4a,.aac,.webm,.flac';

  // ── range arithmetic (pure) ──
  const T = S.trim = {};
  T.peaks = function (data, n) {
    const count = n || PEAKS;
    const out = new Array(count).fill(0);
    if (!data || !data.length) return out;
    const size = data.length / count;
    let max = 0;
    for (let i = 0; i < count; i++) {
      const from = Math.floor(i * size);
      const to = Math.min(data.length, Math.floor((i + 1) * size));
      const k = Math.max(1, Math.floor((to - from) / 256));
      let p = 0;
      for (let j = from; j < to; j += k) { const a = Math.abs(data[j]); if (a > p) p = a; }
      out[i] = p;
      if (p > max) max = p;
    }
    return max > 0 ? out.map((p) => p / max) : out;
  };
  const minLen = (dur) => Math.min(MIN_LEN, dur);
  T.initial = function (sound, dur, fresh) {
    const tr = S.trimOf(sound);
    if (tr && !fresh) {
      let start = Math.min(Math.max(0, tr.start), dur);
      let end = Math.min(Math.max(0, tr.end), dur);
      const m = minLen(dur);
      if (end - start < m - 1e-9) { end = Math.min(dur, start + m); if (end - start < m - 1e-9) start = Math.max(0, end - m); }
      return { start, end };
    }
    if (fresh && sound.sourceType === 'local') return { start: 0, end: Math.min(10, dur) };
    return { start: 0, end: dur };
  };
  // What a pointer press at `at` seconds grabs: 'start' | 'end' | 'move' | 'jump-start' | 'jump-end'.
  T.grab = function (sel, at, handleSec) {
    if (Math.abs(at - sel.start) <= handleSec) return 'start';
    if (Math.abs(at - sel.end) <= handleSec) return 'end';
    if (at > sel.start && at < sel.end) return 'move';
    return Math.abs(at - sel.start) <= Math.abs(at - sel.end) ? 'jump-start' : 'jump-end';
  };
  // The selection after dragging `mode` to `at` (offset: where in the range a move grabbed it).
  T.drag = function (sel, mode, at, dur, offset) {
    const m = minLen(dur);
    const x = Math.min(dur, Math.max(0, at));
    if (mode === 'move') {
      const len = sel.end - sel.start;
      const start = Math.min(dur - len, Math.max(0, x - (offset || 0)));
      return { start, end: start + len };
    }
    if (mode === 'start' || mode === 'jump-start') return { start: Math.min(x, sel.end - m), end: sel.end };
    return { start: sel.start, end: Math.max(x, sel.start + m) };
  };
  // The trim to store: the old one without a duration, none for the whole sound.
  T.saved = function (sel, dur, sound) {
    if (!(dur > 0) || !sel) return { trimStart: sound.trimStart == null ? null : sound.trimStart, trimEnd: sound.trimEnd == null ? null : sound.trimEnd };
    if (sel.start <= 0.01 && sel.end >= dur - 0.01) return { trimStart: null, trimEnd: null };
    return { trimStart: Math.round(sel.start * 100) / 100, trimEnd: Math.round(sel.end * 100) / 100 };
  };
  S.fmtSec = (s) => (Math.round(s * 10) / 10).toFixed(1) + 's';
  S.fmtDuration = (sec) => { const s = Math.max(0, Math.round(Number(sec) || 0)); return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0'); };

  // ── the trimmer ──
  function trimmer(getSound) {
    const el = h('div.tvxl-trim');
    const status = h('p.tvxl-hint');
    const canvas = h('canvas.tvxl-wave');
    const box = h('div.tvxl-wave-sel');
    const head = h('div.tvxl-wave-head');
    const lane = h('div.tvxl-wave-lane', canvas, box, head);
    const label = h('span.tvxl-wave-t');
    const whole = K.btn({ label: t('ทั้งเสียง'), small: true, kind: 'ghost', onClick: () => { if (tr.dur) { tr.sel = { start: 0, end: tr.dur }; draw(); } } });
    const play = K.btn({ label: t('ฟังช่วงนี้'), icon: 'play', small: true, onClick: () => (tr.preview ? stopPreview() : startPreview()) });
    const tools = h('div.tvxl-row', whole, play, h('span.tvxl-grow'), label);
    const tr = { el, dur: 0, sel: null, peaks: null, token: 0, preview: null, drag: null };

    function draw() {
      const on = tr.dur > 0;
      lane.hidden = !on;
      tools.hidden = !on;
      if (!on) return;
      const ratio = window.devicePixelRatio || 1;
      const w = lane.clientWidth || 560;
      const hgt = lane.clientHeight || 96;
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(hgt * ratio);
      const g = canvas.getContext('2d');
      if (g) {
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        g.clearRect(0, 0, w, hgt);
        const accent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() || '#ff1f30';
        for (let x = 0; x < w; x += 3) {
          const p = tr.peaks ? tr.peaks[Math.min(PEAKS - 1, Math.floor((x / w) * PEAKS))] : 0.15;
          const bar = Math.max(2, p * (hgt - 14));
          const at = (x / w) * tr.dur;
          g.fillStyle = at >= tr.sel.start && at <= tr.sel.end ? accent : '#45454f';
          g.fillRect(x, (hgt - bar) / 2, 2, bar);
        }
      }
      box.style.left = (tr.sel.start / tr.dur) * 100 + '%';
      box.style.width = ((tr.sel.end - tr.sel.start) / tr.dur) * 100 + '%';
      label.textContent = S.fmtSec(tr.sel.start).slice(0, -1) + ' – ' + S.fmtSec(tr.sel.end) + ' (' + S.fmtSec(tr.sel.end - tr.sel.start) + ' / ' + S.fmtSec(tr.dur) + ')';
    }

    function stopPreview() {
      const p = tr.preview;
      tr.preview = null;
      if (p) p.stop();
      head.hidden = true;
      play.querySelector('span').textContent = t('ฟังช่วงนี้');
    }
    function startPreview() {
      const sound = getSound();
      const url = S.urlOf(sound);
      if (!url || !tr.sel) return;
      stopPreview();
      const trimmed = Object.assign({}, sound, { trimStart: tr.sel.start, trimEnd: tr.sel.end });
      const rec = S.playOnce(url, trimmed, () => { if (tr.preview === rec) stopPreview(); });
      tr.preview = rec;
      head.hidden = false;
      play.querySelector('span').textContent = t('หยุด');
      const follow = () => {
        if (tr.preview !== rec) return;
        head.style.left = (rec.audio.currentTime / tr.dur) * 100 + '%';
        requestAnimationFrame(follow);
      };
      requestAnimationFrame(follow);
    }

    const secAt = (e) => { const r = lane.getBoundingClientRect(); return ((e.clientX - r.left) / (r.width || 1)) * tr.dur; };
    lane.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || !tr.dur) return;
      stopPreview();
      const at = secAt(e);
      const handle = (8 / (lane.getBoundingClientRect().width || 1)) * tr.dur;
      const mode = T.grab(tr.sel, at, handle);
      tr.drag = { mode, offset: at - tr.sel.start };
      if (mode.startsWith('jump')) tr.sel = T.drag(tr.sel, mode, at, tr.dur, 0);
      draw();
      e.preventDefault();
    });
    window.addEventListener('pointermove', (e) => {
      if (!tr.drag) return;
      if (!(e.buttons & 1)) { tr.drag = null; return; }
      tr.sel = T.drag(tr.sel, tr.drag.mode, secAt(e), tr.dur, tr.drag.offset);
      draw();
    });
    window.addEventListener('pointerup', () => { tr.drag = null; });

    async function decode(url) {
      const r = await fetch(url);
      if (!r.ok) throw new Error('HTTP ' + r.status);
      if (Number(r.headers.get('content-length')) > FETCH_MAX) throw new Error('too large');
      // Read in pieces so a body without (or lying about) its length stops at the cap.
      const reader = r.body.getReader();
      const parts = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.byteLength;
        if (size > FETCH_MAX) { reader.cancel().catch(() => {}); throw new Error('too large'); }
        parts.push(value);
      }
      const buf = await new Blob(parts).arrayBuffer();
      const ctx = new OfflineAudioContext(1, 44100, 44100);
      const audio = await ctx.decodeAudioData(buf);
      return { dur: audio.duration, peaks: T.peaks(audio.getChannelData(0), PEAKS) };
    }
    function metaDuration(url) {
      return new Promise((resolve) => {
        const a = new Audio();
        const done = (v) => { clearTimeout(timer); a.removeAttribute('src'); resolve(v); };
        const timer = setTimeout(() => done(0), META_WAIT_MS);
        a.preload = 'metadata';
        a.addEventListener('loadedmetadata', () => done(Number.isFinite(a.duration) ? a.duration : 0));
        a.addEventListener('error', () => done(0));
        a.src = url;
      });
    }
    tr.load = async function (fresh) {
      const token = ++tr.token;
      stopPreview();
      const sound = getSound();
      const url = S.urlOf(sound);
      tr.dur = 0;
      tr.sel = null;
      tr.peaks = null;
      el.hidden = !sound.soundUrl;
      draw();
      if (!url) { status.textContent = sound.soundUrl ? t('อ่านไฟล์เสียงนี้ไม่ได้ — จะเล่นทั้งไฟล์') : ''; return; }
      status.textContent = t('กำลังอ่านไฟล์เสียง...');
      let got = null;
      try { got = await decode(url); } catch (_) { got = null; }
      if (token !== tr.token) return;
      if (!got || !(got.dur > 0)) {
        const dur = await metaDuration(url);
        if (token !== tr.token) return;
        got = dur > 0 ? { dur, peaks: null } : null;
      }
      if (!got) { status.textContent = t('อ่านไฟล์เสียงนี้ไม่ได้ — จะเล่นทั้งไฟล์'); return; }
      status.textContent = '';
      tr.dur = got.dur;
      tr.peaks = got.peaks;
      tr.sel = T.initial(sound, tr.dur, fresh);
      draw();
    };
    tr.hide = () => { tr.token++; stopPreview(); tr.dur = 0; el.hidden = true; };
    tr.stop = stopPreview;
    tr.saved = () => T.saved(tr.sel, tr.dur, getSound());
    K.append(el, h('span.tvxl-label', K.icon('scissors'), ' ', t('ตัดช่วงเสียง')), status, lane, tools);
    el.hidden = true;
    head.hidden = true;
    return tr;
  }

  // ── the dialog ──
  // kind: 'gift' | 'follow' | 'pad'; entry: the stored entry or null for a new one.
  S.openEditor = function (kind, entry) {
    const isNew = !entry;
    const gifts = K.sortedGifts();
    const s = Object.assign({ id: M.newId(), sourceType: 'local', soundUrl: '', soundName: '', volume: 100, trimStart: null, trimEnd: null },
      kind === 'gift' ? { giftId: gifts.length ? String(gifts[0].id) : null, limit: 100 } : {},
      kind === 'pad' ? { name: '', hotkey: '' } : {},
      M.clone(entry) || {});
    const title = kind === 'follow' ? t('เสียงเมื่อมีคนกดติดตาม')
      : kind === 'gift' ? (isNew ? t('เพิ่ม Sound Alert') : t('แก้ไข Sound Alert'))
        : (isNew ? t('เพิ่มปุ่มเสียง') : t('แก้ไขปุ่มเสียง'));
    const tr = trimmer(() => s);
    const body = h('div.tvxl-editor');
    if (kind === 'gift') body.appendChild(K.field(t('ของขวัญ'), K.giftPicker({ value: s.giftId, onPick: (g) => { s.giftId = String(g.id); } })));
    if (kind === 'pad') {
      body.appendChild(K.field(t('ชื่อปุ่ม'), K.input({ value: s.name, maxLength: 30, live: true, onChange: (v) => { s.name = v.slice(0, 30); } })));
      body.appendChild(K.field(t('ปุ่มลัด (ไม่บังคับ)'), K.hotkeyField(s.hotkey, (acc) => { s.hotkey = acc; })));
    }
    const srcBox = h('div.tvxl-src');
    const forget = () => { s.soundUrl = ''; s.soundName = ''; s.trimStart = null; s.trimEnd = null; tr.hide(); };
    const sourceSeg = K.seg([
      { value: 'local', label: [K.icon('folder'), ' ', t('ไฟล์ในเครื่อง')] },
      { value: 'api', label: [K.icon('search'), ' ', t('ค้นหาออนไลน์')] },
    ], s.sourceType === 'api' ? 'api' : 'local', (v) => { if (v === s.sourceType) return; s.sourceType = v; forget(); fillSource(); });

    let preview = null;
    const stopSearchPreview = () => { if (preview) { const p = preview; preview = null; p.rec.stop(); } };
    function fillSource() {
      K.clear(srcBox);
      if (s.sourceType !== 'api') {
        const name = h('div.tvxl-filebox', s.soundName || s.soundUrl || t('ยังไม่ได้เลือกไฟล์'));
        const pick = K.btn({
          label: t('เลือกไฟล์เสียง'), icon: 'folder',
          onClick: async () => {
            const f = await K.pickFile(ACCEPT);
            if (f) await S.saveLocalFile(f, pick, (path, fname) => { s.soundUrl = path; s.soundName = fname; s.trimStart = null; s.trimEnd = null; name.textContent = fname || path; tr.load(true); });
          },
        });
        K.append(srcBox, h('div.tvxl-row', name, pick), h('small.tvxl-hint', t('ไฟล์ถูกคัดลอกเก็บในโฟลเดอร์ข้อมูลของ TORVEX (เครื่องนี้)')));
        return;
      }
      const list = h('div.tvxl-results');
      const chosen = h('div.tvxl-chosen');
      const showChosen = () => { K.clear(chosen); if (s.soundUrl) chosen.appendChild(h('span', t('เลือกอยู่: '), h('b', s.soundName || s.soundUrl))); };
      const q = K.input({ placeholder: t('ค้นหาภาษาอังกฤษ เช่น applause, bell, laugh') });
      const go = K.btn({ label: t('ค้นหา'), icon: 'search', kind: 'primary', onClick: () => search() });
      q.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); search(); } });
      async function search() {
        const query = q.value.trim();
        if (!query) return;
        stopSearchPreview();
        K.clear(list).appendChild(h('p.tvxl-muted', t('กำลังค้นหา...')));
        let r = null;
        try { r = await M.request('sounds.search', { q: query.slice(0, 100) }); } catch (_) { r = null; }
        K.clear(list);
        const d = r && r.ok && isObj(r.data) ? r.data : null;
        if (!d || d.ok === false) {
          const rate = (d && d.error === 'rate') || (r && !r.ok && r.error === 'rate');
          list.appendChild(h('p.tvxl-error', rate ? t('ค้นหาถี่เกินไป รอสักครู่แล้วลองใหม่') : t('เชื่อมต่อคลังเสียงไม่ได้')));
          return;
        }
        const rows = (Array.isArray(d.results) ? d.results : []).filter((x) => isObj(x) && typeof x.sound === 'string' && /^https?:\/\//i.test(x.sound)).slice(0, 50);
        if (!rows.length) { list.appendChild(h('p.tvxl-muted', t('ไม่พบเสียง — ลองคำภาษาอังกฤษสั้นๆ'))); return; }
        for (const x of rows) {
          const meta = [M.str(x.creator, 80), M.str(x.source, 60), Number(x.duration) > 0 ? S.fmtDuration(x.duration) : ''].filter(Boolean).join(' · ');
          const listen = K.btn({
            icon: 'play', small: true, kind: 'ghost', title: t('ฟังตัวอย่าง'),
            onClick: (e) => {
              e.stopPropagation();
              const mine = preview && preview.url === x.sound;
              stopSearchPreview();
              if (mine) return;
              const url = S.playableUrl({ sourceType: 'api', soundUrl: x.sound }, st.mediaBase, st.proxyBase);
              if (!url) return;
              const rec = S.playOnce(url, { volume: 100 }, () => { if (preview && preview.rec === rec) preview = null; });
              preview = { url: x.sound, rec };
            },
          });
          const row = h('div.tvxl-result', { class: x.sound === s.soundUrl ? 'on' : null },
            h('div.tvxl-grow', h('b', M.str(x.name, 120) || '-'), meta ? h('small.tvxl-hint', meta) : null), listen);
          row.addEventListener('click', () => {
            for (const o of list.children) o.classList.toggle('on', o === row);
            s.soundUrl = x.sound;
            s.soundName = M.str(x.name, 120) || x.sound;
            s.trimStart = null;
            s.trimEnd = null;
            showChosen();
            M.sfx('click');
            tr.load(false);
          });
          list.appendChild(row);
        }
      }
      showChosen();
      K.append(srcBox, h('div.tvxl-row', q, go), list, h('small.tvxl-hint', t('คลังเสียงลิขสิทธิ์เปิด Openverse (จำกัด 20 ครั้ง/นาที)')), chosen);
    }
    fillSource();
    body.appendChild(K.field(t('แหล่งเสียง'), sourceSeg));
    body.appendChild(srcBox);
    body.appendChild(tr.el);
    body.appendChild(K.field(t('ระดับเสียง'), K.slider({ min: 1, max: 100, value: Math.min(100, Math.max(1, Math.round(M.num(s.volume) || 100))), format: (v) => v + '%', onChange: (v) => { s.volume = v; } })));
    if (kind === 'gift') {
      body.appendChild(K.field(t('เล่นซ้ำสูงสุดต่อครั้ง (ส่งหลายชิ้น)'), K.input({
        type: 'number', min: 1, max: 100, value: S.limitOf(s),
        onChange: (v) => { const n = Math.floor(Number(v)); s.limit = Number.isFinite(n) ? Math.min(100, Math.max(1, n)) : 100; },
      })));
    }
    const save = () => {
      if (!s.soundUrl) { M.toastErr(t('เลือกเสียงก่อน')); return; }
      if (kind === 'gift' && (s.giftId == null || s.giftId === '')) { M.toastErr(t('เลือกของขวัญก่อน')); return; }
      Object.assign(s, tr.saved());
      const common = { sourceType: s.sourceType, soundUrl: s.soundUrl, soundName: s.soundName, volume: s.volume, trimStart: s.trimStart, trimEnd: s.trimEnd };
      let stored;
      if (kind === 'gift') stored = Object.assign({ id: s.id, giftId: String(s.giftId) }, common, { limit: S.limitOf(s) });
      else if (kind === 'follow') stored = Object.assign({ id: s.id }, common, { trigger: 'follow' });
      else {
        const name = String(s.name || '').trim() || String(s.soundName || '').replace(/\.[A-Za-z0-9]{1,5}$/, '').slice(0, 30) || 'Sound';
        stored = Object.assign({ id: s.id, name: name.slice(0, 30), hotkey: s.hotkey || '' }, common);
      }
      M.edit((data) => {
        const list = kind === 'pad' ? data.soundPad.pads : data.sounds;
        const i = list.findIndex((x) => isObj(x) && x.id === stored.id);
        if (i >= 0) list[i] = stored; else list.push(stored);
      }, { hotkeys: kind === 'pad' });
      tr.stop();
      M.sfx('ok');
      d.close(true);
      M.refresh('all');
    };
    const d = K.dialog({
      title, wide: true, cls: 'tvxl-sound-editor', body,
      onClose: () => { tr.hide(); stopSearchPreview(); },
      foot: [K.btn({ label: t('ยกเลิก'), kind: 'ghost', onClick: () => d.close() }), K.btn({ label: t('บันทึก'), kind: 'primary', sfx: 'none', onClick: save })],
    });
    if (s.soundUrl) tr.load(false);
    d.trimmer = tr;
    d.sound = s;
    return d;
  };

  // A chosen local file: size first, then copied by the helper into its data folder.
  S.saveLocalFile = async function (file, btn, onSaved) {
    if (file.size > FILE_MAX) { M.toastErr(t('ไฟล์เสียงใหญ่เกินไป (สูงสุด 20 MB)')); return false; }
    const dataUrl = await new Promise((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(typeof r.result === 'string' ? r.result : '');
      r.onerror = () => resolve('');
      r.readAsDataURL(file);
    });
    const comma = dataUrl.indexOf(',');
    if (comma < 0) { M.toastErr(t('อ่านไฟล์ไม่ได้')); return false; }
    if (btn) btn.busy(true);
    try {
      const res = await M.run('file.saveSound', { name: String(file.name || 'sound').slice(0, 200), base64: dataUrl.slice(comma + 1) });
      if (!isObj(res) || typeof res.path !== 'string' || !res.path) return false;
      onSaved(res.path, M.str(res.name, 200) || file.name);
      return true;
    } finally {
      if (btn) btn.busy(false);
    }
  };
})(window.TVXLive._);
