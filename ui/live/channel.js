'use strict';
// Live module: the control channel to the live helper (host commands live_info / live_start,
// the WebSocket with its auth / cmd / res / evt frames, reconnect delays, requests with ids and
// a 30-second timeout), the helper's events, automatic TikTok connection, account changes.
// The page asks for events in batches (`batch` in its auth frame): under a busy stream the
// helper then sends one `evts` frame per short window instead of one `evt` frame per event,
// since each WebSocket message costs the page far more than the event it carries.
(function (M) {
  const st = M.st;
  const isObj = M.isObj;
  const FIRST_RETRY_MS = 800;
  const MAX_RETRY_MS = 10000;
  const REQUEST_MS = 30000;
  const MAX_FRAME = 8 << 20; // a frame larger than this is not read
  const NOT_READY = 'ระบบไลฟ์ยังไม่พร้อม';
  const NO_ANSWER = 'ระบบไลฟ์ไม่ตอบ';
  const LOST = 'ขาดการเชื่อมต่อกับระบบไลฟ์';

  // Native commands; without a host bridge every command fails at once.
  M.hostInvoke = function (name, args) {
    const b = window.__TVX_HOST__;
    if (!b || typeof b.invoke !== 'function') return Promise.reject(new Error('host bridge unavailable'));
    try {
      return Promise.resolve(b.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  };

  async function helperInfo() {
    const dev = window.TVX_LIVE_DEV;
    if (isObj(dev)) return Object.assign({}, dev, { running: true, ready: true });
    let info = await M.hostInvoke('live_info');
    if (!(isObj(info) && info.running === true && info.ready === true)) info = await M.hostInvoke('live_start', { args: {} });
    return info;
  }

  const validPort = (p) => Number.isInteger(p) && p > 0 && p < 65536;

  // ── opening the channel ──
  function connect() {
    if (st.connecting) return;
    if (st.ws && (st.ws.readyState === 0 || st.ws.readyState === 1)) return;
    st.connecting = true;
    if (st.retryTimer) { M.time.clear(st.retryTimer); st.retryTimer = null; }
    (async () => {
      try {
        const info = await helperInfo();
        st.info = isObj(info) ? info : null;
        st.helperError = '';
        if (!st.info || !st.info.ctrlPort || !st.info.token) {
          throw new Error((st.info && typeof st.info.lastError === 'string' && st.info.lastError) || NOT_READY);
        }
        const port = Number(st.info.ctrlPort);
        if (!validPort(port) || typeof st.info.token !== 'string' || st.info.token.length > 512) throw new Error(NOT_READY);
        openSocket(port, st.info.token);
      } catch (e) {
        st.connecting = false;
        st.helperError = M.errText(e) || NOT_READY;
        M.refresh('conn');
        scheduleReconnect();
      }
    })();
  }

  function openSocket(port, token) {
    const ws = new WebSocket('ws://127.0.0.1:' + port + '/');
    st.ws = ws;
    ws.onopen = () => {
      if (st.ws !== ws) return;
      try { ws.send(JSON.stringify({ t: 'auth', token, batch: true })); } catch (_) { /* the close follows */ }
    };
    ws.onmessage = (ev) => { if (st.ws === ws) onFrame(ev.data); };
    // An error is always followed by a close; nothing to do on its own.
    ws.onclose = () => {
      if (st.ws !== ws) return;
      const was = st.authed;
      st.authed = false;
      st.ws = null;
      st.connecting = false;
      failPending(LOST);
      if (was) M.refresh('conn');
      scheduleReconnect();
    };
  }

  function scheduleReconnect() {
    if (st.retryTimer) M.time.clear(st.retryTimer);
    const wait = st.retryMs;
    st.retryMs = Math.min(MAX_RETRY_MS, Math.round(st.retryMs * 1.7));
    st.retryTimer = M.time.set(() => { st.retryTimer = null; connect(); }, wait);
  }

  function failPending(message) {
    const list = Array.from(st.pending.values());
    st.pending.clear();
    for (const p of list) {
      M.time.clear(p.timer);
      p.reject(new Error(message));
    }
  }

  // ── frames ──
  function onFrame(data) {
    if (typeof data !== 'string' || data.length > MAX_FRAME) return;
    let f;
    try { f = JSON.parse(data); } catch (_) { return; }
    if (!isObj(f)) return;
    if (f.t === 'auth') onAuth(f.d);
    else if (f.t === 'res') onRes(f);
    else if (f.t === 'evt' && typeof f.e === 'string') onEvent(f.e, f.d);
    else if (f.t === 'evts' && Array.isArray(f.l)) {
      for (const item of f.l) {
        if (Array.isArray(item) && typeof item[0] === 'string') onEvent(item[0], item[1]);
      }
    }
  }

  function onAuth(snapshot) {
    st.authed = true;
    st.connecting = false;
    st.retryMs = FIRST_RETRY_MS;
    applySnapshot(isObj(snapshot) ? snapshot : {});
    if (typeof M.pushConfig === 'function') M.pushConfig(true);
    fetchGifts();
    M.refresh('all');
    statusChanged();
    autoLive();
  }

  function onRes(f) {
    const p = st.pending.get(f.id);
    if (!p) return; // unknown or late: its caller has already been answered
    st.pending.delete(f.id);
    M.time.clear(p.timer);
    p.resolve({ ok: f.ok === true, data: f.data, error: typeof f.error === 'string' ? f.error : '' });
  }

  // A request: resolves with {ok, data, error}; rejects when not authenticated, when the
  // channel drops, or after 30 s without an answer.
  function request(cmd, args) {
    return new Promise((resolve, reject) => {
      if (!st.authed || !st.ws) { reject(new Error(NOT_READY)); return; }
      const id = ++st.seq;
      const timer = M.time.set(() => {
        if (st.pending.delete(id)) reject(new Error(NO_ANSWER));
      }, REQUEST_MS);
      st.pending.set(id, { resolve, reject, timer });
      try {
        st.ws.send(JSON.stringify({ t: 'cmd', id, cmd, args: isObj(args) ? args : {} }));
      } catch (e) {
        st.pending.delete(id);
        M.time.clear(timer);
        reject(e);
      }
    });
  }

  // User actions: failures become an error toast; gives the data (true when none) or null.
  async function run(cmd, args, okMessage) {
    let r;
    try {
      r = await request(cmd, args);
    } catch (e) {
      M.toastErr(M.t(M.errText(e) || NO_ANSWER));
      return null;
    }
    if (!r.ok) {
      M.toastErr(M.t(r.error || 'ทำรายการไม่สำเร็จ'));
      return null;
    }
    if (okMessage) M.toastOk(okMessage);
    return r.data === undefined ? true : r.data;
  }

  // Background requests: failures ignored.
  const quiet = (cmd, args) => request(cmd, args).catch(() => null);

  // ── records from the helper ──
  const STATES = ['idle', 'connecting', 'connected', 'not_live', 'error'];
  function normStatus(d) {
    if (!isObj(d)) return { state: 'idle', username: '', message: '' };
    return {
      state: typeof d.state === 'string' ? d.state.slice(0, 32) : 'idle',
      username: M.str(d.username, 64),
      message: M.str(d.message, 300),
    };
  }
  M.stateOf = (status) => (status && STATES.indexOf(status.state) >= 0 ? status.state : 'idle');
  function normBridge(d) {
    return { ok: d.ok === true, games: Math.max(0, Math.floor(M.num(d.games))), port: validPort(d.port) ? d.port : 21213 };
  }
  // The values of a line's sentence key: a few short texts and numbers.
  function normVals(v) {
    const out = {};
    if (!isObj(v)) return out;
    for (const k of Object.keys(v).slice(0, 8)) {
      if (typeof v[k] === 'string') out[k.slice(0, 16)] = v[k].slice(0, 200);
      else if (Number.isFinite(v[k])) out[k.slice(0, 16)] = v[k];
    }
    return out;
  }
  function normLog(d) {
    if (!isObj(d)) return null;
    const e = {
      type: typeof d.type === 'string' && d.type ? d.type.slice(0, 24) : 'info',
      text: M.str(d.text, 500),
      user: M.str(d.user, 80),
      icon: M.str(d.icon, 1000),
      ts: Number.isFinite(d.ts) ? d.ts : M.time.now(),
    };
    if (typeof d.key === 'string' && d.key) { e.key = d.key.slice(0, 300); e.vals = normVals(d.vals); }
    if (typeof d.giftId === 'string' || Number.isFinite(d.giftId)) e.giftId = String(d.giftId).slice(0, 40);
    return e;
  }
  M.normLog = normLog;
  function normGift(g) {
    if (!isObj(g) || (g.id == null)) return null;
    const cost = [g.cost, g.price, g.diamond_count].map(M.num).find((n) => n !== 0) || 0;
    return {
      id: String(g.id).slice(0, 40),
      name: M.str(g.name, 120) || String(g.id),
      name_th: M.str(g.name_th, 120),
      icon: M.str(g.icon, 1000),
      cost,
    };
  }
  const normTop = (d) => (isObj(d) && Array.isArray(d.top) ? d.top.slice(0, 100) : []);

  function applySnapshot(d) {
    if (isObj(d.status)) st.status = normStatus(d.status);
    st.stats = isObj(d.stats) ? d.stats : {};
    st.win = isObj(d.win) ? d.win : {};
    if (isObj(d.bridge)) st.bridge = normBridge(d.bridge);
    if (typeof d.overlayBase === 'string' && d.overlayBase) st.overlayBase = d.overlayBase.slice(0, 200);
    st.overlayOk = d.overlayOk !== false;
    st.mediaBase = M.str(d.mediaBase, 200);
    st.proxyBase = M.str(d.proxyBase, 200);
    if (isObj(d.countdown)) st.countdown = { running: d.countdown.running === true, timeLeft: M.num(d.countdown.timeLeft) };
    st.missionActive = !!(isObj(d.mission) && d.mission.active === true);
    st.auctionActive = !!(isObj(d.auction) && d.auction.active === true);
    st.logs = (Array.isArray(d.logs) ? d.logs.slice(-M.LOG_KEEP) : []).map(normLog).filter(Boolean);
    M.logQueue = [];
    M.registerHotkeys && M.registerHotkeys();
  }

  function statusChanged() {
    try {
      window.dispatchEvent(new CustomEvent('tvxlive:status', { detail: beatInfo() }));
    } catch (e) { console.error('[TVXLive] status event failed:', e); }
  }

  function pushLog(entry) {
    const e = normLog(entry);
    if (!e) return;
    st.logs.push(e);
    if (st.logs.length > M.LOG_KEEP) st.logs.splice(0, st.logs.length - M.LOG_KEEP);
    M.logQueue.push(e);
    if (M.logQueue.length > M.LOG_ROWS) M.logQueue.splice(0, M.logQueue.length - M.LOG_ROWS);
    M.refresh('appendLog');
  }
  M.logQueue = [];
  M.pushLog = pushLog;

  function fetchGifts() {
    return request('gifts.list').then((r) => {
      if (r && r.ok && Array.isArray(r.data)) {
        st.gifts = r.data.slice(0, 5000).map(normGift).filter(Boolean);
        M.refresh('gifts');
      }
      return r;
    }, () => null);
  }
  M.fetchGifts = fetchGifts;

  const AUCTION_KEEP = 20;
  // A finished Special Event goes first in the history as {date, topic, top: [{name, coins}]};
  // only the newest 20 are kept.
  function auctionEntry(list, d, now) {
    const senders = Array.isArray(d.topSenders) ? d.topSenders.filter(isObj).slice(0, 10) : [];
    const top = senders.map((s) => ({ name: M.str(s.name, 80) || M.str(s.nickname, 80) || M.str(s.uniqueId, 80), coins: M.num(s.coins) }));
    return [{ date: new Date(now).toISOString(), topic: M.str(d.topic, 200), top }].concat(list).slice(0, AUCTION_KEEP);
  }
  M.auctionEntry = auctionEntry;
  const EVENTS = {
    status(d) { st.status = normStatus(d); M.refresh('status'); statusChanged(); },
    stats(d) { st.stats = isObj(d) ? d : {}; M.refresh('stats'); },
    log(d) { pushLog(d); },
    win(d) { st.win = isObj(d) ? d : {}; M.refresh('win'); },
    bridge(d) { if (isObj(d)) st.bridge = normBridge(d); M.refresh('status'); },
    tiktok(d) { if (isObj(d)) M.emit('tiktok', d); },
    'smart-gift'(d) { if (isObj(d)) M.emit('smart-gift', d); },
    'action-run'(d) { if (M.onActionRun) M.onActionRun(d); },
    'gifts-updated'() { fetchGifts(); },
    heartTop(d) { st.heartTop = normTop(d); M.refresh('heartTop'); },
    coinTop(d) { st.coinTop = normTop(d); M.refresh('coinTop'); },
    giftStack() { M.refresh('giftStack'); },
    giftJar() { M.refresh('giftJar'); },
    countdown(d) {
      if (isObj(d)) st.countdown = { running: d.running === true, timeLeft: M.num(d.timeLeft) };
      M.refresh('countdown');
    },
    'countdown-done'(d) {
      st.countdown = isObj(d) ? { running: d.running === true, timeLeft: M.num(d.timeLeft) } : { running: false, timeLeft: 0 };
      M.refresh('countdown');
    },
    'mission-done'(d) {
      st.missionActive = false;
      M.refresh('mission');
      if (isObj(d) && d.reset) return;
      if (isObj(d) && d.success) M.toast(M.t('ภารกิจสำเร็จ!'), 'ok');
      else M.toast(M.t('ภารกิจล้มเหลว'), 'error');
    },
    'auction-done'(d) {
      st.auctionActive = false;
      if (isObj(d)) {
        const hist = M.ls.get('auctionHistory', []);
        M.ls.set('auctionHistory', auctionEntry(Array.isArray(hist) ? hist : [], d, M.time.now()));
      }
      M.refresh('auction');
    },
  };

  function onEvent(name, data) {
    if (!Object.prototype.hasOwnProperty.call(EVENTS, name)) return;
    try { EVENTS[name](data); } catch (e) { console.error('[TVXLive] event ' + name + ' failed:', e); }
  }

  // ── automatic TikTok connection ──
  const sameUser = (a, b) => String(a || '').replace(/^@+/, '').trim().toLowerCase() === String(b || '').toLowerCase();
  function autoLive() {
    if (st.settings.autoLive === false || !st.authed) return;
    const name = M.tiktokName();
    if (!name) return;
    if (M.stateOf(st.status) !== 'idle' && sameUser(st.status.username, name)) return;
    quiet('connect', { username: name });
  }

  async function connectNow() {
    const name = M.tiktokName();
    if (!name) return false;
    try {
      const r = await request('connect', { username: name });
      return r.ok === true;
    } catch (_) {
      return false;
    }
  }

  // ── operations other pages call ──
  async function ask(cmd, args, fallback) {
    if (!st.authed) throw new Error('NOT_READY');
    const r = await request(cmd, args);
    if (!r.ok) throw new Error(r.error || fallback);
    return r.data;
  }

  function beatInfo() {
    const s = st.stats || {};
    const on = M.stateOf(st.status) === 'connected';
    return {
      on,
      tiktok: st.status.username || M.tiktokName() || '',
      viewers: M.num(s.viewers), diamonds: M.num(s.diamonds), likes: M.num(s.likes), follows: M.num(s.follows),
      title: typeof s.title === 'string' ? s.title : '',
      startedAt: typeof s.startedAt === 'string' && s.startedAt ? s.startedAt : null,
    };
  }

  // ── account changes and sign-out ──
  function signOutCleanup() {
    if (st.authed) quiet('disconnect');
    M.emit('silence');
    st.signedOut = true;
  }

  // The account the module last ran for: what it starts on while the server is unreachable.
  function rememberAccount(a) {
    if (isObj(a) && a.id != null) M.ls.set('lastAccount', { id: a.id, tiktok: M.str(a.tiktok, 64) });
  }

  function onAccount() {
    const before = M.tiktokName();
    const beforeId = st.account ? st.account.id : null;
    const wasOffline = st.offlineStart;
    const next = M.account();
    // Started offline, the launcher has no account to say yet: the remembered one stays.
    if (!next && wasOffline) return;
    st.account = next;
    if (!st.account) { signOutCleanup(); return; }
    rememberAccount(st.account);
    st.offlineStart = false;
    if (M.tiktokName() !== before || st.account.id !== beforeId || st.signedOut || wasOffline) {
      st.signedOut = false;
      if (M.resetHotkeys) M.resetHotkeys();
      if (M.loadPresets) M.loadPresets();
      M.refresh('all');
    }
    autoLive();
  }

  // ── start-up ──
  function start() {
    if (st.started) return true;
    const dev = isObj(window.TVX_LIVE_DEV);
    const acc = M.account();
    if (!acc && !dev) return false;
    rememberAccount(acc);
    return begin(acc);
  }
  function begin(acc) {
    st.started = true;
    st.account = acc;
    connect();
    if (M.loadPresets) M.loadPresets();
    M.tvx('on', 'account', onAccount);
    // A sign-out the server decides (no beforeLogout) still disconnects and silences.
    M.tvx('on', 'logout', () => { st.account = null; st.offlineStart = false; signOutCleanup(); });
    return true;
  }

  // With the server unreachable at start the launcher has no account to give, yet the session
  // it keeps is still there: the module then starts for the account it last ran for, on the
  // offline copy of its presets, so a stream's actions, voices and sounds keep working. The
  // launcher's account replaces it as soon as the server answers again.
  let probing = false;
  async function startOffline() {
    if (st.started || probing || isObj(window.TVX_LIVE_DEV)) return false;
    const last = M.ls.get('lastAccount', null);
    if (!isObj(last) || last.id == null) return false;
    probing = true;
    try {
      const has = await M.hostInvoke('tvx_has_session').catch(() => false);
      if (has !== true || st.started || M.account()) return false;
      const me = await Promise.resolve(M.tvx('api', '/tvx/me')).catch(() => null);
      if (!isObj(me) || me.success === true || (me.code !== 'OFFLINE' && me.code !== 'IPC') || st.started || M.account()) return false;
      st.offlineStart = true;
      return begin({ id: last.id, tiktok: M.str(last.tiktok, 64) });
    } finally {
      probing = false;
    }
  }

  Object.assign(M, {
    connect, request, run, quiet, start, startOffline, autoLive, connectNow, ask, beatInfo, signOutCleanup, onAccount,
    statusChanged, onFrame, applySnapshot,
    NOT_READY, NO_ANSWER, LOST,
  });
})(window.TVXLive._);
