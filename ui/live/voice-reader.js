'use strict';
// Live module: the two voices. The chat reader reads chat by the preset's reading rules; the
// Smart AI announcer speaks template sentences for gifts, follows, shares and chat. Each runs
// one item at a time, preparing the next item's audio while the current one speaks, with
// bounded waiting lists; skip and clear cut both at once.
(function (M) {
  const st = M.st;
  const V = M.voice;
  const isObj = M.isObj;
  const READER_MAX = 40;
  const TEMPLATE_MAX = 200;
  const GIFT_NAME_MAX = 40;

  // ── reading rules (pure) ──
  V.normUser = (u) => String(u == null ? '' : u).replace(/^@+/, '').trim().toLowerCase();
  const inList = (list, user) => Array.isArray(list) && list.some((x) => V.normUser(x) === user && user !== '');
  V.bannedHit = function (comment, words) {
    const c = String(comment || '').toLowerCase();
    return (Array.isArray(words) ? words : []).some((w) => typeof w === 'string' && w.trim() !== '' && c.includes(w.toLowerCase()));
  };
  V.shouldRead = function (ev, tts) {
    const user = V.normUser(ev.uniqueId);
    if (inList(tts.blacklist, user)) return false;
    if (!inList(tts.whitelist, user)) {
      if (Array.isArray(tts.whitelist) && tts.whitelist.some((x) => V.normUser(x))) return false;
      if (tts.requireMod && ev.isModerator !== true) return false;
      const level = Math.floor(M.num(ev.teamMemberLevel));
      if (level < M.num(tts.minLevel)) return false;
    }
    return !V.bannedHit(ev.comment, tts.bannedWords);
  };

  // ── Smart AI settings and sentences (pure) ──
  V.SAI_DEFAULTS = Object.freeze({
    enabled: false, giftFirst: true, voiceType: 'google', rate: 1.2, volume: 100, maxQueue: 30,
    gift: Object.freeze({ on: true, text: 'คุณ {nickname} ส่ง {gift} จำนวน {count} ชิ้น', minCoins: 0 }), // i18n-ignore: spoken in Thai
    follow: Object.freeze({ on: true, text: 'คุณ {nickname} กดติดตาม' }), // i18n-ignore: spoken in Thai
    share: Object.freeze({ on: false, text: 'คุณ {nickname} แชร์ไลฟ์' }), // i18n-ignore: spoken in Thai
    chat: Object.freeze({ on: true, text: 'คุณ {nickname} พูดว่า {comment}', maxLen: 80 }), // i18n-ignore: spoken in Thai
    giftNames: Object.freeze({}),
  });
  const RULES = ['gift', 'follow', 'share', 'chat'];
  V.normSai = function (raw) {
    const src = isObj(raw) ? raw : {};
    const out = Object.assign({}, M.clone(V.SAI_DEFAULTS), M.clone(src) || {});
    for (const k of RULES) out[k] = Object.assign({}, V.SAI_DEFAULTS[k], isObj(src[k]) ? src[k] : {});
    if (!isObj(out.giftNames)) out.giftNames = {};
    return out;
  };
  // Read for every chat event: the filled record is kept until the stored one is replaced
  // (changes always store a new object). Callers treat it as read-only.
  let saiRaw;
  let saiFull = null;
  M.smartAiFull = () => {
    if (!saiFull || saiRaw !== st.settings.smartAi) { saiRaw = st.settings.smartAi; saiFull = V.normSai(saiRaw); }
    return saiFull;
  };
  V.clampQueue = (v) => { const n = Math.floor(Number(v)); return Number.isFinite(n) && v !== '' && v != null ? Math.min(200, Math.max(5, n)) : 30; };
  V.chatMaxLen = (v) => { const n = Math.floor(Number(v)); return Number.isFinite(n) && v !== '' && v != null ? Math.min(300, Math.max(10, n)) : 80; };

  const SLOTS = /\{(nickname|username|gift|count|coins|comment)\}/g;
  V.fillTemplate = (tpl, values) => String(tpl || '').slice(0, TEMPLATE_MAX)
    .replace(SLOTS, (m, k) => (values && values[k] != null ? String(values[k]) : ''));

  V.SAI_BUILTIN_THAI_NAMES = Object.freeze({
    rose: 'กุหลาบ', tiktok: 'ติ๊กต็อก', 'finger heart': 'ฟิงเกอร์ฮาร์ท', gg: 'จีจี', 'ice cream cone': 'ไอศกรีม', // i18n-ignore: spoken in Thai
    'heart me': 'ฮาร์ทมี', 'love you': 'เลิฟยู', 'hand hearts': 'มือรูปหัวใจ', heart: 'หัวใจ', hearts: 'หัวใจ', // i18n-ignore: spoken in Thai
    doughnut: 'โดนัท', perfume: 'น้ำหอม', 'cake slice': 'เค้ก', 'paper crane': 'นกกระเรียนกระดาษ', sunglasses: 'แว่นกันแดด', // i18n-ignore: spoken in Thai
    confetti: 'กระดาษโปรย', 'money gun': 'ปืนยิงเงิน', galaxy: 'กาแล็กซี่', lion: 'สิงโต', universe: 'จักรวาล', // i18n-ignore: spoken in Thai
    'tiktok universe': 'ติ๊กต็อกยูนิเวิร์ส', corgi: 'คอร์กี้', swan: 'หงส์', train: 'รถไฟ', 'sports car': 'รถสปอร์ต', // i18n-ignore: spoken in Thai
    'gold mine': 'เหมืองทอง', butterfly: 'ผีเสื้อ', lollipop: 'อมยิ้ม', coffee: 'กาแฟ', mirror: 'กระจก', rosa: 'โรซ่า', // i18n-ignore: spoken in Thai
    'hat and mustache': 'หมวกกับหนวด', 'friendship necklace': 'สร้อยมิตรภาพ', cap: 'หมวก', gamepad: 'จอยเกม', // i18n-ignore: spoken in Thai
    rainbow: 'สายรุ้ง', fireworks: 'พลุ', airplane: 'เครื่องบิน', 'private jet': 'เครื่องบินส่วนตัว', yacht: 'เรือยอชต์', // i18n-ignore: spoken in Thai
    castle: 'ปราสาท', rocket: 'จรวด', 'gift box': 'กล่องของขวัญ', star: 'ดาว', crown: 'มงกุฎ', diamond: 'เพชร', // i18n-ignore: spoken in Thai
    'blow a kiss': 'ส่งจูบ', 'thumbs up': 'ยกนิ้ว', mic: 'ไมค์', phoenix: 'ฟีนิกซ์', 'dragon flame': 'มังกรพ่นไฟ', // i18n-ignore: spoken in Thai
    'whale diving': 'วาฬดำน้ำ', interstellar: 'อินเตอร์สเตลลาร์', 'love bang': 'เลิฟแบง', 'wink wink': 'วิ้งค์วิ้งค์', // i18n-ignore: spoken in Thai
  });
  const blank = (s) => typeof s !== 'string' || s.trim() === '';
  V.spokenGiftName = function (ev, giftNames, catalogue) {
    const id = ev.giftId == null ? '' : String(ev.giftId);
    const own = isObj(giftNames) ? giftNames[id] : null;
    if (!blank(own)) return own.trim();
    const g = (Array.isArray(catalogue) ? catalogue : []).find((x) => String(x.id) === id) || null;
    const th = !blank(ev.giftNameTh) ? ev.giftNameTh : g && !blank(g.name_th) ? g.name_th : '';
    if (th) return th.trim();
    const en = !blank(ev.giftName) ? ev.giftName : g && !blank(g.name) ? g.name : '';
    const builtIn = V.SAI_BUILTIN_THAI_NAMES[en.trim().toLowerCase()];
    if (builtIn) return builtIn;
    return en ? en.trim() : 'ของขวัญ';
  };
  const nick = (ev) => String(!blank(ev.nickname) ? ev.nickname : !blank(ev.uniqueId) ? ev.uniqueId : 'ผู้ชม').trim(); // i18n-ignore: spoken in Thai
  const uname = (ev) => (ev.uniqueId == null ? '' : String(ev.uniqueId));

  // The announcer's sentence for an event, or '' when nothing is said. `tts` is the active
  // preset's reader settings (its blacklist and banned words also hold for the announcer's chat).
  V.saiSentence = function (kind, ev, sai, tts, catalogue) {
    const rule = sai[kind];
    if (!sai.enabled || !isObj(rule) || !rule.on) return '';
    if (kind === 'gift') {
      const count = Math.max(1, Math.floor(M.num(ev.count)));
      const coins = M.num(ev.cost) * count;
      if (coins < M.num(rule.minCoins)) return '';
      return V.fillTemplate(rule.text, { nickname: nick(ev), username: uname(ev), gift: V.spokenGiftName(ev, sai.giftNames, catalogue), count, coins });
    }
    if (kind === 'chat') {
      const t = isObj(tts) ? tts : {};
      if (inList(t.blacklist, V.normUser(ev.uniqueId))) return '';
      if (V.bannedHit(ev.comment, Array.isArray(t.bannedWords) ? t.bannedWords : M.DEFAULT_TTS_BANNED_WORDS)) return '';
      const comment = String(ev.comment == null ? '' : ev.comment).trim().slice(0, V.chatMaxLen(rule.maxLen));
      if (!comment) return '';
      return V.fillTemplate(rule.text, { nickname: nick(ev), username: uname(ev), comment });
    }
    return V.fillTemplate(rule.text, { nickname: nick(ev), username: uname(ev) });
  };

  // Inserting into the announcer's waiting list; gives the items dropped to stay within maxQueue.
  V.saiInsert = function (list, item, giftFirst, maxQueue) {
    if (giftFirst && item.kind === 'gift') {
      const i = list.findIndex((x) => x.kind !== 'gift');
      if (i < 0) list.push(item); else list.splice(i, 0, item);
    } else {
      list.push(item);
    }
    const dropped = [];
    const max = V.clampQueue(maxQueue);
    while (list.length > max) {
      let i = list.findIndex((x) => x.kind === 'chat');
      if (i < 0) i = list.findIndex((x) => x.kind === 'follow' || x.kind === 'share');
      if (i < 0) i = list.length - 1;
      dropped.push(list.splice(i, 1)[0]);
    }
    return dropped;
  };

  // ── voice items ──
  let seq = 0;
  const newItem = (text, settings, kind) => ({ seq: ++seq, text, settings, kind: kind || null, dead: false, prep: null, player: null, wake: null });
  function prepare(item) {
    if (!item.prep) {
      item.prep = V.prepareTTS(item.text, item.settings, item).catch(() => null);
      // Audio that arrives after a kill is never played; its resources go at once.
      item.prep.then((p) => { if (p && item.dead) p.stop(); });
    }
    return item.prep;
  }
  function kill(item) {
    if (!item || item.dead) return;
    item.dead = true;
    if (item.player) item.player.stop();
    if (item.wake) item.wake(null);
  }
  async function speak(item) {
    const killed = new Promise((r) => { item.wake = r; });
    const player = await Promise.race([prepare(item), killed]);
    if (item.dead || !player) return;
    item.player = player;
    await Promise.race([player.play(), killed]);
    player.stop();
  }
  V.kill = kill;

  const changed = () => M.refresh('voice');

  // ── the chat reader's queue ──
  const R = V.reader = { waiting: [], current: null, next: null, running: false, dropped: 0 };
  V.say = function (text, settings) {
    if (R.waiting.length >= READER_MAX) { R.dropped++; return false; }
    R.waiting.push(newItem(text, settings));
    if (R.running && !R.next) { R.next = R.waiting.shift(); prepare(R.next); }
    if (!R.running) readerLoop();
    changed();
    return true;
  };
  // One item at a time until take() has nothing more; a killed item just ends its turn.
  async function runQueue(Q, take) {
    Q.running = true;
    try {
      for (let it = take(); it; it = take()) {
        Q.current = it;
        changed();
        try { await speak(it); } catch (e) { console.error('[TVXLive] voice item failed:', e); }
        Q.current = null;
      }
    } finally {
      Q.running = false;
      Q.current = null;
      changed();
    }
  }
  // The reader's next item was prepared while the previous one spoke; the one after it starts now.
  const readerLoop = () => runQueue(R, () => {
    if (!R.next && !R.waiting.length) return null;
    const cur = R.next || R.waiting.shift();
    R.next = R.waiting.length ? R.waiting.shift() : null;
    if (R.next) prepare(R.next);
    return cur;
  });

  // ── the announcer's queue ──
  const A = V.sai = { list: [], current: null, running: false };
  V.announce = function (kind, text) {
    if (blank(text)) return;
    const sai = M.smartAiFull();
    const settings = { enabled: true, voiceType: sai.voiceType, rate: Number.isFinite(Number(sai.rate)) ? Number(sai.rate) : 1, pitch: 1, volume: sai.volume == null ? 100 : sai.volume, readEmoji: true };
    for (const d of V.saiInsert(A.list, newItem(text, settings, kind), sai.giftFirst, sai.maxQueue)) kill(d);
    if (A.running && A.list[0]) prepare(A.list[0]);
    if (!A.running) announcerLoop();
    changed();
  };
  const announcerLoop = () => runQueue(A, () => {
    const cur = A.list.shift() || null;
    if (cur) prepare(cur);
    if (A.list[0]) prepare(A.list[0]);
    return cur;
  });

  // ── skip and clear ──
  V.skip = function () { kill(R.current); kill(A.current); changed(); };
  V.skipAnnouncer = function () { kill(A.current); changed(); };
  V.clearAnnouncer = function () { for (const it of A.list) kill(it); A.list = []; changed(); };
  V.clear = function () {
    for (const it of R.waiting) kill(it);
    R.waiting = [];
    kill(R.next);
    R.next = null;
    for (const it of A.list) kill(it);
    A.list = [];
    V.skip();
  };
  V.waitingCount = () => R.waiting.length + (R.next ? 1 : 0) + A.list.length;
  V.speaking = () => !!(R.current || A.current);
  M.voiceSkip = V.skip;
  M.voiceClear = V.clear;

  // ── events ──
  V.saiReadsChat = (sai) => !!(sai.enabled && sai.chat && sai.chat.on);
  function onTiktok(raw) {
    const d = V.tiktokEvent(raw);
    if (!isObj(d)) return;
    const type = d.type;
    if (type !== 'chat' && type !== 'follow' && type !== 'share') return;
    const data = M.activeData();
    const tts = data && isObj(data.tts) ? data.tts : null;
    const sai = M.smartAiFull();
    if (type === 'chat') {
      const ev = Object.assign({}, d, { comment: String(d.comment == null ? '' : d.comment).slice(0, 500) });
      if (tts && tts.enabled && !V.saiReadsChat(sai) && V.shouldRead(ev, tts)) V.say(ev.comment, tts);
      V.announce('chat', V.saiSentence('chat', ev, sai, tts, st.gifts));
      return;
    }
    V.announce(type, V.saiSentence(type, d, sai, tts, st.gifts));
  }
  M.on('tiktok', onTiktok);
  M.on('smart-gift', (d) => V.announce('gift', V.saiSentence('gift', d, M.smartAiFull(), null, st.gifts)));
  M.on('voice-skip', () => V.skip());
  M.on('voice-clear', () => V.clear());
  M.on('silence', () => V.clear());
})(window.TVXLive._);
