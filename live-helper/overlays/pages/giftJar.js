(function () {
  'use strict';
  const F = window.TimersFeed;
  const canvas = document.getElementById('jar'), ctx = canvas.getContext('2d');
  const GRAVITY = 1600, STEP = 1 / 120, MAX_BODIES = 700;
  // The jar's inside as line segments: open at the top, so what piles above the rim rolls off.
  const RIM = 150, WALLS = [
    [196, 120, 214, RIM], [214, RIM, 232, 540], [232, 540, 268, 566], [268, 566, 532, 566], [532, 566, 568, 540],
    [568, 540, 586, RIM], [586, RIM, 604, 120]];
  let settings = { enabled: true, scale: 1, bar: 'last', barPos: 'top' };
  let bodies = [], pending = [], last = null, top = null;
  const images = new Map();

  function radius(coins) {
    const r = 13 * settings.scale * (1 + 0.45 * Math.log10(1 + Math.max(0, Number(coins) || 0)));
    return Math.max(6, Math.min(110, r));
  }
  function image(url) {
    if (!url) return null;
    let img = images.get(url);
    if (!img) {
      if (images.size > 300) images.clear();
      img = new Image();
      img.src = url;
      images.set(url, img);
    }
    return img.complete && img.naturalWidth ? img : null;
  }
  function body(p, x, y) {
    const r = radius(p.c);
    return { x, y, px: x, py: y, r, c: Number(p.c) || 0, icon: F.safeImage(p.i), hue: (Number(p.g) * 47) % 360 };
  }

  function collideWall(b, w) {
    const [x1, y1, x2, y2] = w, dx = x2 - x1, dy = y2 - y1;
    const t = Math.max(0, Math.min(1, ((b.x - x1) * dx + (b.y - y1) * dy) / (dx * dx + dy * dy)));
    const cx = x1 + t * dx, cy = y1 + t * dy, ox = b.x - cx, oy = b.y - cy, d = Math.hypot(ox, oy);
    if (d >= b.r || d === 0) return;
    const push = (b.r - d) / d;
    b.x += ox * push; b.y += oy * push;
  }

  function step() {
    for (const b of bodies) {
      const vx = (b.x - b.px) * 0.995, vy = (b.y - b.py) * 0.995;
      b.px = b.x; b.py = b.y;
      b.x += vx; b.y += vy + GRAVITY * STEP * STEP;
    }
    // Pairs through a coarse grid; a big piece is entered in every cell it covers.
    const CELL = 64, grid = new Map();
    bodies.forEach((b, i) => {
      for (let gx = Math.floor((b.x - b.r) / CELL); gx <= Math.floor((b.x + b.r) / CELL); gx++)
        for (let gy = Math.floor((b.y - b.r) / CELL); gy <= Math.floor((b.y + b.r) / CELL); gy++) {
          const k = gx + ',' + gy;
          const list = grid.get(k);
          if (list) list.push(i); else grid.set(k, [i]);
        }
    });
    for (let pass = 0; pass < 3; pass++) {
      for (const list of grid.values()) {
        for (let m = 0; m < list.length; m++) for (let n = m + 1; n < list.length; n++) {
          const a = bodies[list[m]], b = bodies[list[n]];
          const dx = b.x - a.x, dy = b.y - a.y, min = a.r + b.r, d2 = dx * dx + dy * dy;
          if (d2 >= min * min || d2 === 0) continue;
          const d = Math.sqrt(d2), push = (min - d) / d / 2;
          a.x -= dx * push; a.y -= dy * push; b.x += dx * push; b.y += dy * push;
        }
      }
      for (const b of bodies) for (const w of WALLS) collideWall(b, w);
    }
    // Pieces that rolled off the jar and out of sight are gone.
    bodies = bodies.filter((b) => b.y - b.r < canvas.height + 40 && b.x + b.r > -40 && b.x - b.r < canvas.width + 40);
  }

  function drawJar() {
    ctx.save();
    ctx.lineJoin = 'round'; ctx.lineCap = 'round';
    ctx.beginPath();
    ctx.moveTo(WALLS[0][0], WALLS[0][1]);
    for (const w of WALLS) ctx.lineTo(w[2], w[3]);
    ctx.fillStyle = 'rgba(180, 220, 255, .10)'; ctx.fill();
    ctx.strokeStyle = 'rgba(220, 240, 255, .85)'; ctx.lineWidth = 6; ctx.stroke();
    ctx.beginPath(); ctx.moveTo(246, 190); ctx.lineTo(262, 520);
    ctx.strokeStyle = 'rgba(255,255,255,.35)'; ctx.lineWidth = 8; ctx.stroke();
    ctx.restore();
  }
  function drawBody(b) {
    const img = image(b.icon);
    ctx.save();
    ctx.beginPath(); ctx.arc(b.x, b.y, b.r, 0, Math.PI * 2);
    if (img) {
      ctx.clip();
      ctx.drawImage(img, b.x - b.r, b.y - b.r, b.r * 2, b.r * 2);
    } else {
      ctx.fillStyle = 'hsl(' + b.hue + ', 80%, 58%)'; ctx.fill();
      ctx.strokeStyle = 'rgba(255,255,255,.7)'; ctx.lineWidth = 2; ctx.stroke();
    }
    ctx.restore();
  }
  function frame() {
    if (pending.length && (!pending.next || performance.now() >= pending.next)) {
      const p = pending.shift();
      // New pieces fall into the middle; once the jar is full they roll off its sides.
      bodies.push(body(p, 400 + (Math.random() - 0.5) * 60, -radius(p.c) - 10));
      pending.next = performance.now() + 70;
    }
    while (bodies.length > MAX_BODIES) bodies.shift();
    step(); step();
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    drawJar();
    for (const b of bodies) drawBody(b);
    document.body.dataset.pieces = String(bodies.length);
    requestAnimationFrame(frame);
  }

  function paintBar() {
    const bar = document.getElementById('bar');
    const who = settings.bar === 'top' ? top : settings.bar === 'last' ? last : null;
    bar.className = 'bar ' + (settings.barPos === 'bottom' ? 'bottom' : 'top') + (who && settings.bar !== 'off' ? ' on' : '');
    bar.replaceChildren();
    if (!who) return;
    bar.append(F.el('span', 'tag', settings.bar === 'top' ? 'ส่งรวมเยอะสุด' : 'ส่งล่าสุด'), document.createTextNode((who.n || '-') + ' · '),
               F.el('span', 'coins', F.coins(who.c)));
  }

  // Pieces already in the jar (a restart, a new page) are laid in from the bottom and settled
  // before the first frame, so the jar looks as it was.
  function fill(pieces) {
    bodies = [];
    pending = [];
    let x = 250, y = 540, rowMax = 0;
    for (const p of pieces.slice(-MAX_BODIES)) {
      const b = body(p, 0, 0);
      if (x + b.r > 550) { x = 250; y -= rowMax * 2; rowMax = 0; }
      b.x = b.px = x + b.r; b.y = b.py = y - b.r;
      x += b.r * 2; rowMax = Math.max(rowMax, b.r);
      bodies.push(b);
    }
    for (let i = 0; i < 240; i++) step();
  }

  let seenDrop = null;
  // Every state is whole; `drop` {seq, pieces, clear} is the latest change, animated once.
  function apply(msg, first) {
    if (msg.type !== 'state') return;
    if (msg.settings && typeof msg.settings === 'object') {
      const s = msg.settings;
      const scale = Number(s.scale);
      const rescale = scale > 0 && scale !== settings.scale;
      settings = { enabled: s.enabled !== false, scale: scale >= 0.3 && scale <= 3 ? scale : 1,
                   bar: ['last', 'top', 'off'].includes(s.bar) ? s.bar : 'last', barPos: s.barPos === 'bottom' ? 'bottom' : 'top' };
      if (rescale) for (const b of bodies) b.r = radius(b.c);
    }
    if ('last' in msg) last = msg.last;
    if ('top' in msg) top = msg.top;
    const drop = msg.drop && typeof msg.drop === 'object' ? msg.drop : null;
    if (first || seenDrop === null) {
      if (Array.isArray(msg.pieces)) fill(msg.pieces);
      seenDrop = drop ? drop.seq : 0;
    } else if (drop && drop.seq !== seenDrop) {
      seenDrop = drop.seq;
      if (drop.clear) { bodies = []; pending = []; }
      else if (Array.isArray(drop.pieces)) pending.push(...drop.pieces.slice(0, 60));
    }
    paintBar();
  }

  window.TimersOverlay = { apply };
  requestAnimationFrame(frame);
  if (F.preview) {
    const demo = [[5655, 1], [5827, 1], [5879, 5], [6064, 99], [7934, 199], [6369, 29999], [5760, 10]];
    const piece = () => { const [g, c] = demo[Math.floor(Math.random() * demo.length)]; return { g, c, i: '' }; };
    let seq = 0;
    apply({ type: 'state', settings, pieces: Array.from({ length: 45 }, piece), drop: { seq }, last: { n: 'Mali', c: 250 }, top: { n: 'Somchai', c: 30000 } }, true);
    setInterval(() => apply({ type: 'state', drop: { seq: ++seq, pieces: Array.from({ length: 1 + Math.floor(Math.random() * 3) }, piece) }, last: { n: 'Mali', c: 250 } }), 900);
  } else {
    F.connect('giftJar', apply);
  }
})();
