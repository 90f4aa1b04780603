(function () {
  'use strict';
  const F = window.TimersFeed;
  const TAU = Math.PI * 2;
  const CX = 640, CY = 232, R = 182;
  const FONT = '700 20px Kanit, "Segoe UI", sans-serif';
  const COLORS = ['#f43f5e', '#f59e0b', '#22c55e', '#06b6d4', '#6366f1', '#d946ef', '#ef4444', '#84cc16', '#0ea5e9', '#a855f7'];
  const reduced = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const canvas = document.getElementById('wheel'), ctx = canvas.getContext('2d');
  let wheel = null, angle = 0, anim = null;

  // The slot under the pointer (at the top) for a rotation; slot i starts i slots clockwise
  // from the pointer when the rotation is 0.
  function slotAt(rot, n) {
    const a = TAU / n;
    const x = ((-rot % TAU) + TAU) % TAU;
    return Math.min(n - 1, Math.floor(x / a));
  }

  function fit(text, max) {
    let t = String(text);
    while (t.length > 1 && ctx.measureText(t).width > max) t = t.slice(0, -2) + '…';
    return t;
  }

  function draw() {
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    if (!wheel || !wheel.items.length) return;
    const n = wheel.items.length, a = TAU / n;
    ctx.save();
    ctx.shadowColor = 'rgba(0,0,0,.55)';
    ctx.shadowBlur = 18;
    ctx.beginPath(); ctx.arc(CX, CY, R + 8, 0, TAU); ctx.fillStyle = '#1f1633'; ctx.fill();
    ctx.restore();
    for (let i = 0; i < n; i++) {
      const start = angle + i * a - Math.PI / 2;
      ctx.beginPath(); ctx.moveTo(CX, CY); ctx.arc(CX, CY, R, start, start + a); ctx.closePath();
      const item = wheel.items[i];
      ctx.fillStyle = item.kind === 'win' ? (item.value > 0 ? '#16a34a' : '#dc2626') : COLORS[i % COLORS.length];
      if (n > 1 && i % 2 === 1 && item.kind !== 'win') ctx.globalAlpha = .85;
      ctx.fill(); ctx.globalAlpha = 1;
      ctx.strokeStyle = 'rgba(255,255,255,.8)'; ctx.lineWidth = 2; ctx.stroke();
      ctx.save();
      ctx.translate(CX, CY); ctx.rotate(start + a / 2);
      ctx.fillStyle = '#fff'; ctx.font = FONT;
      ctx.textAlign = 'right'; ctx.textBaseline = 'middle';
      ctx.shadowColor = '#000'; ctx.shadowBlur = 4;
      ctx.fillText(fit(item.label, R - 50), R - 16, 0);
      ctx.restore();
    }
    ctx.beginPath(); ctx.arc(CX, CY, 26, 0, TAU); ctx.fillStyle = '#fff'; ctx.fill();
    ctx.beginPath(); ctx.arc(CX, CY, 18, 0, TAU); ctx.fillStyle = '#1f1633'; ctx.fill();
    // the pointer, at the top
    ctx.beginPath(); ctx.moveTo(CX - 20, CY - R - 22); ctx.lineTo(CX + 20, CY - R - 22); ctx.lineTo(CX, CY - R + 14); ctx.closePath();
    ctx.fillStyle = '#fde047'; ctx.strokeStyle = '#000'; ctx.lineWidth = 3; ctx.fill(); ctx.stroke();
  }

  function setWheel(w) {
    if (!w || !Array.isArray(w.items)) return;
    wheel = { id: w.id, name: String(w.name || ''), items: w.items.map((it) => ({ kind: it.kind, value: Number(it.value) || 0, label: String(it.label || '') })) };
    document.getElementById('name').textContent = wheel.name;
    draw();
    // A canvas does not wait for web fonts: load the faces these labels need (Latin and Thai
    // are separate files), then draw again so the labels are measured and drawn in Kanit.
    if (document.fonts && document.fonts.load) {
      const text = wheel.items.map((it) => it.label).join('');
      document.fonts.load(FONT, text || 'A').then(() => { if (!anim) draw(); }, () => {});
    }
  }

  function spin(msg) {
    setWheel(msg.wheel);
    if (!wheel || !wheel.items.length) return;
    const n = wheel.items.length, a = TAU / n;
    const index = Math.max(0, Math.min(n - 1, Math.floor(Number(msg.index) || 0)));
    // A turn of 0 ms lands at once; a missing or broken one takes 5 s.
    const ms = typeof msg.spinMs === 'number' && isFinite(msg.spinMs) ? msg.spinMs : 5000;
    const duration = Math.max(0, Math.min(20000, ms));
    // Land inside the slot, away from its edges, after several whole turns.
    const base = -(index + 0.5) * a + (Math.random() - 0.5) * a * 0.6;
    const from = angle;
    const to = base + TAU * Math.ceil((from + TAU * 5 - base) / TAU);
    const result = document.getElementById('result');
    result.classList.remove('show');
    document.getElementById('viewer').textContent = msg.viewer ? '@' + msg.viewer : '';
    document.body.dataset.spinning = '1';
    const started = performance.now();
    const land = () => {
      anim = null;
      angle = to % TAU;
      draw();
      const landed = slotAt(angle, n);
      result.textContent = wheel.items[landed].label;
      result.classList.add('show');
      document.body.dataset.landed = String(landed);
      document.body.dataset.expected = String(index);
      document.body.dataset.spinning = '0';
    };
    if (anim) cancelAnimationFrame(anim);
    if (reduced || duration === 0) { angle = to; return land(); }
    const frame = (now) => {
      const t = Math.min(1, (now - started) / duration);
      angle = from + (to - from) * (1 - Math.pow(1 - t, 3));
      draw();
      if (t < 1) anim = requestAnimationFrame(frame); else land();
    };
    anim = requestAnimationFrame(frame);
  }

  let seenSpin = null;
  // Every state is whole; `spin` {seq, wheel, index, spinMs, viewer} is the latest spin,
  // animated once (a page that just connected shows the wheel at rest instead).
  function apply(msg, first) {
    if (msg.type !== 'state') return;
    const s = msg.spin && typeof msg.spin === 'object' ? msg.spin : null;
    if (s && s.seq !== seenSpin) {
      seenSpin = s.seq;
      if (!first) return spin(s);
    }
    if (msg.wheel && !anim) setWheel(msg.wheel);
  }

  window.TimersOverlay = { apply, slotAt };
  if (F.preview) {
    const demo = { id: 'demo', name: 'วงล้อนำโชค', items: [
      { kind: 'win', value: 1, label: '+1 Win' }, { kind: 'action', label: 'กระโดด' }, { kind: 'win', value: 5, label: '+5 Win' },
      { kind: 'win', value: -2, label: '-2 Win' }, { kind: 'action', label: 'เพิ่มศัตรู x10' }, { kind: 'win', value: 10, label: '+10 Win' } ] };
    setWheel(demo);
    const go = () => spin({ type: 'spin', wheel: demo, index: Math.floor(Math.random() * demo.items.length), spinMs: 4500, viewer: 'viewer_demo' });
    go();
    setInterval(go, 7000);
  } else {
    F.connect('spin', apply);
  }
})();
