// A small stand-in for the live helper's control channel: a WebSocket server on 127.0.0.1 that
// speaks the auth / cmd / res / evt frames, for the live module's browser suites and benchmark.
//
//   const helper = await startFakeHelper({ token: 't0k', snapshot: {...}, answers: { health: () => ({ ok: true, data }) } });
//   helper.port; helper.cmds (every cmd frame received); helper.emit('log', {...}); helper.drop();
//   await helper.waitCmd('config', 2);  // resolves when that many have arrived
//
// answers[cmd] (args) -> {ok, data, error} | 'silent' (never answered). Without one, a few
// commands behave like the helper (connect -> status events, simulate -> log + stats, gifts.list,
// action.test / spin.test checked, tts.* -> a short real WAV tone, sounds.search -> two results)
// and every other command answers ok; the overlay commands answer from helper.ov.
// Its HTTP side stands in for the media endpoint (/media?p=) and the audio proxy (/proxy?u=),
// both named in the snapshot (mediaBase, proxyBase); helper.http lists their requests and
// helper.audioFor(kind, target) may answer other bytes (null -> 404); GET "/<name>.html" serves
// a placeholder overlay page.
import http from 'node:http';
import crypto from 'node:crypto';

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function encode(text) {
  const body = Buffer.from(text);
  let head;
  if (body.length < 126) head = Buffer.from([0x81, body.length]);
  else if (body.length < 65536) { head = Buffer.alloc(4); head[0] = 0x81; head[1] = 126; head.writeUInt16BE(body.length, 2); }
  else { head = Buffer.alloc(10); head[0] = 0x81; head[1] = 127; head.writeBigUInt64BE(BigInt(body.length), 2); }
  return Buffer.concat([head, body]);
}

// Parses complete client frames from buf; returns {frames: [{op, data}], rest}.
function decode(buf) {
  const frames = [];
  let off = 0;
  for (;;) {
    if (buf.length - off < 2) break;
    const op = buf[off] & 0x0f;
    let len = buf[off + 1] & 0x7f;
    const masked = (buf[off + 1] & 0x80) !== 0;
    let p = off + 2;
    if (len === 126) { if (buf.length < p + 2) break; len = buf.readUInt16BE(p); p += 2; }
    else if (len === 127) { if (buf.length < p + 8) break; len = Number(buf.readBigUInt64BE(p)); p += 8; }
    const maskLen = masked ? 4 : 0;
    if (buf.length < p + maskLen + len) break;
    const mask = masked ? buf.subarray(p, p + 4) : null;
    p += maskLen;
    const data = Buffer.from(buf.subarray(p, p + len));
    if (mask) for (let i = 0; i < data.length; i++) data[i] ^= mask[i & 3];
    frames.push({ op, data });
    off = p + len;
  }
  return { frames, rest: buf.subarray(off) };
}

export const GIFTS = [
  { id: 5655, name: 'Rose', name_th: 'กุหลาบ', icon: 'https://p16-webcast.tiktokcdn.com/gifts/rose.png', diamond_count: 1 },
  { id: 5269, name: 'TikTok', icon: 'https://p16-webcast.tiktokcdn.com/gifts/tiktok.png', diamond_count: 1 },
  { id: 6064, name: 'GG', icon: 'https://p16-webcast.tiktokcdn.com/gifts/gg.png', diamond_count: 1 },
  { id: 5827, name: 'Ice Cream Cone', icon: 'https://p16-webcast.tiktokcdn.com/gifts/ice.png', diamond_count: 1 },
  { id: 6427, name: 'Hat and Mustache', icon: 'https://p16-webcast.tiktokcdn.com/gifts/hat.png', diamond_count: 99 },
  { id: 5879, name: 'Doughnut', icon: 'https://p16-webcast.tiktokcdn.com/gifts/doughnut.png', cost: 30 },
  { id: 6671, name: 'Love you', icon: 'https://p16-webcast.tiktokcdn.com/gifts/love.png', price: 299 },
  { id: 7934, name: 'Galaxy', icon: 'https://p16-webcast.tiktokcdn.com/gifts/galaxy.png', diamond_count: 1000 },
  { id: 6369, name: 'Lion', icon: 'https://p16-webcast.tiktokcdn.com/gifts/lion.png', diamond_count: 29999 },
];

// A real, audible WAV: a sine tone, 16-bit mono PCM.
export function toneWav({ seconds = 0.3, rate = 16000, freq = 440 } = {}) {
  const n = Math.round(seconds * rate);
  const buf = Buffer.alloc(44 + n * 2);
  buf.write('RIFF', 0); buf.writeUInt32LE(36 + n * 2, 4); buf.write('WAVE', 8);
  buf.write('fmt ', 12); buf.writeUInt32LE(16, 16); buf.writeUInt16LE(1, 20); buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24); buf.writeUInt32LE(rate * 2, 28); buf.writeUInt16LE(2, 32); buf.writeUInt16LE(16, 34);
  buf.write('data', 36); buf.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) buf.writeInt16LE(Math.round(Math.sin((2 * Math.PI * freq * i) / rate) * 12000), 44 + i * 2);
  return buf;
}

export async function startFakeHelper({ token = 'fake-token', snapshot = {}, answers = {}, gifts = GIFTS } = {}) {
  const clients = new Set();
  const cmds = [];
  const waiters = [];
  const stats = { viewers: 0, peakViewers: 0, diamonds: 0, gifts: 0, likes: 0, chats: 0, follows: 0, shares: 0, joins: 0 };
  let status = { state: 'idle', username: '' };
  const ov = {
    win: { currentScore: 0, maxScore: 10 }, coinTop: [], heartTop: [], cards: [],
    jar: { pieces: 0, senders: 0, top: [] }, countdown: { running: false, timeLeft: 0 },
  };
  // A page that asks for batches gets its events as the helper sends them: one `evts` frame per
  // window of BATCH_WINDOW_MS at most, anything else it is sent flushing the batch first.
  const BATCH_WINDOW_MS = 16;
  const flush = (c) => {
    if (c.flushTimer) { clearTimeout(c.flushTimer); c.flushTimer = null; }
    if (!c.pending || c.pending.length === 0) return;
    const text = '{"t":"evts","l":[' + c.pending.join(',') + ']}';
    c.pending = [];
    c.lastFlush = Date.now();
    if (!c.sock.destroyed) c.sock.write(encode(text));
  };
  const queueEvent = (c, item) => {
    c.pending.push(item);
    if (!c.flushTimer) c.flushTimer = setTimeout(() => flush(c), Math.max(0, c.lastFlush + BATCH_WINDOW_MS - Date.now()));
  };
  const helper = {
    port: 0, token, cmds, clients, authCount: 0,
    sendTo(sock, obj) {
      for (const c of clients) if (c.sock === sock) flush(c);
      if (!sock.destroyed) sock.write(encode(JSON.stringify(obj)));
    },
    raw(text) { for (const c of clients) if (c.authed && !c.sock.destroyed) { flush(c); c.sock.write(encode(text)); } },
    emit(e, d) {
      if (e === 'win' && d && d !== ov.win) Object.assign(ov.win, d); // the record win.add reports from
      let single = null;
      for (const c of clients) {
        if (!c.authed || c.sock.destroyed) continue;
        if (c.batch) queueEvent(c, JSON.stringify([e, d === undefined ? null : d]));
        else c.sock.write(encode(single || (single = JSON.stringify({ t: 'evt', e, d }))));
      }
    },
    drop() { for (const c of clients) { if (c.flushTimer) clearTimeout(c.flushTimer); c.sock.destroy(); } clients.clear(); },
    count(name) { return cmds.filter((c) => c.cmd === name).length; },
    waitCmd(name, n = 1, timeout = 15000) {
      if (helper.count(name) >= n) return Promise.resolve(cmds.filter((c) => c.cmd === name)[n - 1]);
      return new Promise((resolve, reject) => {
        const w = { name, n, resolve };
        waiters.push(w);
        setTimeout(() => reject(new Error(`no ${n}x ${name} within ${timeout} ms (got ${helper.count(name)})`)), timeout);
      });
    },
    setStatus(s) { status = s; helper.emit('status', s); },
    http: [],
    audioFor: () => toneWav(),
  };
  const speech = () => ({ ok: true, data: { audioBase64: toneWav().toString('base64') } });
  // Overlay commands over helper.ov, the records a test may set beforehand.
  const overlayCmds = {
    'win.add': (a) => { ov.win.currentScore += Number(a.delta) || 0; setTimeout(() => helper.emit('win', ov.win), 1); return { ok: true }; },
    'win.update': (a) => { Object.assign(ov.win, a); return { ok: true, data: { ...ov.win } }; },
    'coinTop.get': () => ({ ok: true, data: { top: ov.coinTop } }),
    'heartTop.get': () => ({ ok: true, data: { top: ov.heartTop } }),
    'giftStack.get': () => ({ ok: true, data: ov.cards }),
    'giftJar.get': () => ({ ok: true, data: ov.jar }),
    'countdown.start': (a) => {
      ov.countdown = { running: true, timeLeft: (a.hours || 0) * 3600 + (a.minutes || 0) * 60 + (a.seconds || 0) };
      return { ok: true, data: ov.countdown };
    },
  };
  const builtIn = {
    ...overlayCmds,
    'gifts.list': () => ({ ok: true, data: gifts }),
    'gifts.refresh': () => ({ ok: true, data: { ok: true, region: 'TH' } }),
    connect: (a) => {
      setTimeout(() => helper.setStatus({ state: 'connecting', username: a.username }), 5);
      setTimeout(() => {
        Object.assign(stats, { startedAt: new Date(Date.now() - 65_000).toISOString(), title: 'Stand-in stream', viewers: 12, peakViewers: 20 });
        helper.setStatus({ state: 'connected', username: a.username });
        helper.emit('stats', stats);
      }, 20);
      return { ok: true };
    },
    disconnect: () => { setTimeout(() => helper.setStatus({ state: 'idle', username: '' }), 5); return { ok: true }; },
    simulate: (a) => {
      const user = 'tester';
      // [the Thai line, its sentence key, values, the gift] as the helper logs them
      const kinds = {
        gift: () => { const g = gifts.find((x) => String(x.id) === String(a.giftId)) || gifts[0]; stats.gifts += a.count; stats.diamonds += (g.diamond_count || g.cost || g.price || 0) * a.count; return [`ส่ง ${g.name_th || g.name} x${a.count}`, 'ส่ง {a} x{b}', { a: g.name_th || g.name, b: a.count }, g.id]; },
        like: () => { stats.likes += a.count; return [`กดหัวใจ ${a.count} ครั้ง`, 'กดหัวใจ {a} ครั้ง', { a: a.count }]; },
        follow: () => { stats.follows += 1; return ['ติดตามแล้ว', 'ติดตามแล้ว', {}]; },
        share: () => { stats.shares += 1; return ['แชร์ไลฟ์', 'แชร์ไลฟ์แล้ว', {}]; },
        join: () => { stats.joins += 1; return ['เข้าห้องไลฟ์', 'เข้าห้องไลฟ์', {}]; },
        chat: () => { stats.chats += 1; return [a.comment]; },
      };
      const [text, key, vals, giftId] = (kinds[a.type] || (() => [a.type]))();
      helper.emit('log', { type: a.type, user, text, ts: Date.now(), ...(key ? { key, vals } : {}), ...(giftId != null ? { giftId } : {}) });
      helper.emit('stats', stats);
      return { ok: true };
    },
    health: () => ({ ok: true, data: { bridgeOk: true, bridgePort: 21213, overlayOk: true, games: 0, tiktok: status } }),
    // Tests of an action and a wheel: checked like the helper would, reported in the log.
    'action.test': (a) => {
      const x = a.action;
      if (!x || (x.type !== 'key' && x.type !== 'mc') || typeof x.command !== 'string' || !x.command) return { ok: false, error: 'bad action' };
      helper.emit('log', { type: 'success', text: `test ${x.type}: ${x.name}`, ts: Date.now() });
      return { ok: true };
    },
    'spin.test': (a) => {
      const cfg = cmds.filter((c) => c.cmd === 'config').pop();
      const wheels = (cfg && cfg.args.preset && cfg.args.preset.spinRoulettes) || [];
      const w = wheels.find((x) => x.id === a.spinId);
      if (!w) return { ok: false, error: 'no such wheel' };
      if (!w.items.length) return { ok: false, error: 'the wheel has no slots' };
      return { ok: true };
    },
    'tts.edge': speech,
    'tts.google': speech,
    'tts.local': speech,
    'sounds.search': () => ({ ok: true, data: { ok: true, results: [
      { name: 'Applause', creator: 'someone', source: 'freesound', duration: 3, sound: 'https://audio.example/applause.wav' },
      { name: 'Bell', creator: '', source: 'jamendo', duration: 65, sound: 'https://audio.example/bell.wav' },
    ] } }),
  };
  const onCmd = (c, f) => {
    cmds.push({ id: f.id, cmd: f.cmd, args: f.args, at: Date.now() });
    for (const w of waiters.slice()) {
      if (helper.count(w.name) >= w.n) { waiters.splice(waiters.indexOf(w), 1); w.resolve(cmds.filter((x) => x.cmd === w.name)[w.n - 1]); }
    }
    const fn = answers[f.cmd] || builtIn[f.cmd];
    const r = fn ? fn(f.args || {}, f) : { ok: true };
    if (r === 'silent') return;
    Promise.resolve(r).then((ans) => helper.sendTo(c.sock, { t: 'res', id: f.id, ...ans }));
  };

  // Every "<name>.html" is a placeholder overlay page, so that miniatures have something to show.
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://127.0.0.1');
    const page = /^\/(\w+)\.html(\?.*)?$/.exec(req.url || '');
    if (req.method === 'GET' && page) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><html><body style="margin:0;background:transparent;font:700 48px sans-serif;color:#fff">'
        + `<div style="margin:8px;padding:16px;border:4px solid #ff1f30;border-radius:16px;background:rgba(0,0,0,.5)">${page[1]}${page[2] ? ' preview' : ''}</div></body></html>`);
      return;
    }
    const kind = u.pathname === '/media' ? 'media' : u.pathname === '/proxy' ? 'proxy' : null;
    if (!kind) { res.writeHead(426); res.end(); return; }
    const target = u.searchParams.get(kind === 'media' ? 'p' : 'u');
    helper.http.push({ kind, target, at: Date.now() });
    const body = helper.audioFor(kind, target);
    if (!body) { res.writeHead(404, { 'access-control-allow-origin': '*' }); res.end(); return; }
    res.writeHead(200, { 'content-type': 'audio/wav', 'content-length': body.length, 'access-control-allow-origin': '*' });
    res.end(body);
  });
  server.on('upgrade', (req, sock) => {
    const key = req.headers['sec-websocket-key'];
    if (!key) { sock.destroy(); return; }
    const accept = crypto.createHash('sha1').update(key + GUID).digest('base64');
    sock.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
      + `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    sock.setNoDelay(true);
    const c = { sock, authed: false };
    clients.add(c);
    let buf = Buffer.alloc(0);
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      const { frames, rest } = decode(buf);
      buf = rest;
      for (const fr of frames) {
        if (fr.op === 8) { sock.end(Buffer.from([0x88, 0])); clients.delete(c); return; }
        if (fr.op === 9) { sock.write(Buffer.concat([Buffer.from([0x8a, fr.data.length]), fr.data])); continue; }
        if (fr.op !== 1) continue;
        let f;
        try { f = JSON.parse(fr.data.toString()); } catch { continue; }
        if (f.t === 'auth') {
          if (f.token !== helper.token) { sock.destroy(); clients.delete(c); return; }
          c.authed = true;
          c.batch = f.batch === true;
          c.pending = [];
          c.lastFlush = 0;
          helper.authCount++;
          helper.sendTo(sock, { t: 'auth', d: { status, stats, bridge: { ok: true, games: 1, port: 21213 }, overlayBase: 'http://127.0.0.1:8687', overlayOk: true, logs: [], mediaBase: `http://127.0.0.1:${helper.port}/media`, proxyBase: `http://127.0.0.1:${helper.port}/proxy`, ...(typeof snapshot === 'function' ? snapshot() : snapshot) } });
        } else if (f.t === 'cmd' && c.authed) {
          onCmd(c, f);
        }
      }
    });
    sock.on('close', () => clients.delete(c));
    sock.on('error', () => clients.delete(c));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  helper.port = server.address().port;
  helper.close = () => new Promise((r) => { helper.drop(); server.close(() => r()); });
  helper.stats = stats;
  helper.ov = ov;
  return helper;
}
