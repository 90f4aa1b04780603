'use strict';
// Live module: the log line for each run of an event's actions ("Rose → Jump"), named from the
// active preset and the gift catalogue in the page's language. Runs of one event for one
// viewer that follow each other within a short window become one line with a count, so a
// gift streak or a flood of likes adds one line, not hundreds.
(function (M) {
  const st = M.st;
  const isObj = M.isObj;
  const t = (s, v) => M.t(s, v);
  const GATHER_MS = 400;   // runs closer than this join the line being gathered
  const HOLD_MAX_MS = 1500; // a line is written at the latest this long after its first run
  const OPEN_MAX = 50;      // lines gathered at once; more write the oldest at once
  const NAMES_SHOWN = 3;

  const TRIGGERS = { like: 'หัวใจ', like_shared: 'หัวใจ', follow: 'ติดตาม', share: 'แชร์', join: 'เข้าห้อง' };
  const giftName = (id) => {
    const g = M.giftById ? M.giftById(id) : null;
    return g ? M.kit.giftName(g) : 'ID ' + id;
  };
  // What started the run, as the streamer named it.
  M.runTrigger = function (ev) {
    if (!isObj(ev)) return t('Action');
    switch (ev.type) {
      case 'gift': case 'win_add': case 'win_minus': return giftName(ev.condition);
      case 'chat_cmd': return M.str(ev.command, 60) || t('คำสั่งในแชท');
      default: return TRIGGERS[ev.type] ? t(TRIGGERS[ev.type]) : t('Action');
    }
  };
  // "Jump, Dance ×2": the actions in the order they first ran, and how many times each set ran.
  M.runText = function (trigger, names, steps) {
    const shown = names.slice(0, NAMES_SHOWN).join(', ') + (names.length > NAMES_SHOWN ? ' +' + (names.length - NAMES_SHOWN) : '');
    const times = names.length ? Math.round(steps / names.length) : 0;
    return trigger + ' → ' + shown + (times > 1 ? ' ×' + times : '');
  };

  const open = new Map(); // event id + viewer -> {first, last, names, steps, timer, ...}
  function write(key) {
    const line = open.get(key);
    if (!line) return;
    open.delete(key);
    M.time.clear(line.timer);
    M.pushLog({ type: 'action', user: line.user, text: M.runText(line.trigger, line.names, line.steps), ts: line.first });
  }
  function arm(key, line) {
    M.time.clear(line.timer);
    const wait = Math.max(0, Math.min(GATHER_MS, line.first + HOLD_MAX_MS - M.time.now()));
    line.timer = M.time.set(() => write(key), wait);
  }

  M.onActionRun = function (d) {
    if (!isObj(d) || !Array.isArray(d.actions)) return;
    const data = M.activeData();
    const ev = data ? data.events.find((e) => isObj(e) && String(e.id) === String(d.event)) : null;
    const byId = new Map((data ? data.actions : []).filter(isObj).map((a) => [String(a.id), a]));
    const user = M.str(d.user, 80);
    const key = String(d.event).slice(0, 40) + '\n' + user;
    const now = M.time.now();
    let line = open.get(key);
    if (!line) {
      if (open.size >= OPEN_MAX) write(open.keys().next().value);
      line = { user, trigger: M.runTrigger(ev), names: [], steps: 0, first: now, timer: null };
      open.set(key, line);
    }
    for (const id of d.actions.slice(0, 50)) {
      const a = byId.get(String(id));
      const name = a ? (M.str(a.name, 40) || M.commandPreview(a.command)) : String(id).slice(0, 20);
      if (line.names.indexOf(name) < 0) line.names.push(name);
    }
    line.steps += Math.max(1, Math.floor(M.num(d.steps)) || d.actions.length);
    arm(key, line);
  };
})(window.TVXLive._);
