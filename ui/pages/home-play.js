'use strict';
// Home and library pages, third part: playing a game (one at a time, a launch pass from the
// server, the pre-game check of the files, the live helper and the TikTok link, then the launch),
// and closing, verifying and uninstalling. Adds its members to `Games` (pages/home.js).
(function (G) {
  const { hx, sfx, nav, say, errText, refreshGame, rerenderIf, runningGame, enqueue, pollLocal, markLocal, refreshStorage } = G;

  G.addTexts({
    'ปิด {name} แล้ว': '{name} closed',
    'ไฟล์ของ {name} ครบถ้วน (v{v})': '{name} files are OK (v{v})',
    'ตรวจสอบไฟล์ {name}': 'Verify {name}',
    'ยังไม่ได้ติดตั้งเกมนี้': 'This game is not installed',
    'ไม่พบไฟล์เกม (.exe)': 'The game file (.exe) is missing',
    'ไม่พบตัวถอนการติดตั้ง': 'The uninstaller is missing',
    'ไม่พบโฟลเดอร์เกม': 'The game folder is missing',
    'มีเวอร์ชันใหม่ v{v}': 'New version v{v} available',
    'ถอนการติดตั้ง {name}?': 'Uninstall {name}?',
    'ไฟล์เกมจะถูกลบออกจากเครื่อง — ติดตั้งใหม่ได้ทุกเมื่อ': 'The game files are removed from this PC — reinstall any time',
    'ถอนการติดตั้ง {name} แล้ว': '{name} uninstalled',
    'ไฟล์ระบบไลฟ์ (tvx-live) หายไปจากโฟลเดอร์ของ TORVEX — ติดตั้ง TORVEX ใหม่':
      "The live system file (tvx-live) is missing from TORVEX's folder — reinstall TORVEX",
    'ไฟล์ระบบไลฟ์ (tvx-live) ไม่มีสิทธิ์ให้เปิด (Permission denied) — ติดตั้ง TORVEX ใหม่ หรือให้สิทธิ์เปิดไฟล์ด้วย chmod +x':
      'The live system file (tvx-live) may not be run (Permission denied) — reinstall TORVEX or make it executable with chmod +x',
  });

  // ---- play flow: one game at a time, a launch pass, the pre-game check, then game_launch ----
  let playing = false;
  async function play(g) {
    if (!g || playing) return;
    playing = true;
    try {
      const other = runningGame();
      if (other && other.id !== g.id) {
        const ok = await confirmDialog(tr('เปิดได้ทีละเกม'), tr('{a} เปิดอยู่ — ปิดเกมนั้นแล้วเปิด {b} เลยไหม?', { a: other.name, b: g.name }), tr('ปิดแล้วเปิดเกมนี้'));
        if (!ok) return;
        try {
          await hx('game_close', { productName: other.productName, exe: other.exe || null });
        } catch (e) { say(errText(e), 'err'); return; }
      }
      const pass = await api('/tvx/launch', { game: g.id });
      if (!pass || !pass.success) {
        if (pass && pass.code === 'NEEDS_TIKTOK') askTikTok(pass);
        else say(errMsg(pass), 'err');
        return;
      }
      const ok = await preflight(g, pass);
      if (!ok) return;
      const gi = ok.game && typeof ok.game === 'object' ? ok.game : {};
      try {
        await hx('game_launch', { productName: gi.productName || g.productName, exe: gi.exe || g.exe || null, token: ok.token });
      } catch (e) { say(errText(e), 'err'); return; }
      sfx('launch');
      say(tr('กำลังเปิด {name}…', { name: g.name }), 'info', true);
      markLocal(g.id, { running: true });
      refreshGame(g.id);
      nav();
      setTimeout(pollLocal, 2500);
      // The server counts a launch when it sees the game running: tell it now, so a short play
      // counts too.
      optCall('App', 'beat');
    } finally {
      playing = false;
    }
  }

  // The TikTok dialog in its required form belongs to the account page; without it the
  // server's message is shown.
  function askTikTok(answer) {
    const A = window.Account;
    const open = A && (A.tiktokDialog || A.openTikTok);
    if (typeof open === 'function') {
      try { open.call(A, { required: true }); return; } catch (e) { console.error(e); }
    }
    say(errMsg(answer), 'err');
  }

  // Reasons for the live helper's start error, tested in this order, worded for the host's
  // system. The texts are the host's own: on Linux "หาโปรแกรมระบบไลฟ์ไม่เจอ: No such file or
  // directory: …" and "เปิดโปรแกรมระบบไลฟ์ไม่ได้: Permission denied"; on Windows the system's
  // "The system cannot find the file specified", "Access is denied", "… contains a virus …"
  // (or "os error N" / "Windows error N" where it gives no words). A data-folder problem is
  // none of these: it gets the generic line with the host's text.
  const LIVE_REASONS = [
    [/not found|cannot find|no such file|ไม่พบ|หาโปรแกรมระบบไลฟ์ไม่เจอ|(?:os|windows) error 2(?!\d)/i, 'missing'],
    [/(?:os|windows) error 22[56](?!\d)|virus/i, 'virus'],
    [/(?:os|windows) error 5(?!\d)|access is denied|permission denied/i, 'denied'],
  ];
  const LIVE_REASON_TEXTS = {
    windows: {
      missing: 'ไฟล์ระบบไลฟ์ (tvx-live.exe) หายไป — อาจโดนโปรแกรมสแกนไวรัสลบ · เพิ่ม TORVEX เป็นข้อยกเว้นแล้วติดตั้ง TORVEX ใหม่',
      virus: 'โปรแกรมสแกนไวรัสบล็อกระบบไลฟ์ — เพิ่มโฟลเดอร์ TORVEX เป็นข้อยกเว้น (Exclusion)',
      denied: 'Windows ไม่อนุญาตให้เปิดระบบไลฟ์ (Access denied) — เพิ่ม TORVEX เป็นข้อยกเว้นในโปรแกรมสแกนไวรัส',
    },
    linux: {
      missing: 'ไฟล์ระบบไลฟ์ (tvx-live) หายไปจากโฟลเดอร์ของ TORVEX — ติดตั้ง TORVEX ใหม่',
      virus: 'โปรแกรมสแกนไวรัสบล็อกระบบไลฟ์ — เพิ่มโฟลเดอร์ TORVEX เป็นข้อยกเว้น (Exclusion)',
      denied: 'ไฟล์ระบบไลฟ์ (tvx-live) ไม่มีสิทธิ์ให้เปิด (Permission denied) — ติดตั้ง TORVEX ใหม่ หรือให้สิทธิ์เปิดไฟล์ด้วย chmod +x',
    },
  };
  const DATA_FOLDER_ERROR = /^(?:หาโฟลเดอร์ AppData ไม่เจอ|สร้างโฟลเดอร์ข้อมูลไลฟ์ไม่ได้): /;
  function liveStartReason(err, system) {
    const e = String(err || '');
    const texts = LIVE_REASON_TEXTS[system || S.platform] || LIVE_REASON_TEXTS.windows;
    const hit = DATA_FOLDER_ERROR.test(e) ? null : LIVE_REASONS.find(([re]) => re.test(e));
    if (hit) return tr(texts[hit[1]]);
    return tr('เปิดระบบไลฟ์ไม่ได้') + (e ? ' — ' + e : '');
  }
  const TIKTOK_WHY = {
    cert: 'โปรแกรมสแกนไวรัส / ไฟร์วอลล์สแกน HTTPS ขวางการเชื่อมต่อ TikTok — ปิดการสแกน HTTPS หรือเพิ่ม TORVEX เป็นข้อยกเว้น',
    dns: 'หาเซิร์ฟเวอร์ TikTok ไม่เจอ (DNS) — เช็คอินเทอร์เน็ต หรือเปลี่ยน DNS เป็น 1.1.1.1 / 8.8.8.8',
    blocked: 'การเชื่อมต่อ TikTok ถูกบล็อก — ไฟร์วอลล์ / โปรแกรมสแกนไวรัส / เครือข่ายนี้ไม่ให้ต่อ TikTok',
    timeout: 'TikTok ตอบช้าเกินไป — อินเทอร์เน็ตช้าหรือไม่เสถียร',
    rate: 'TikTok จำกัดการเชื่อมต่อชั่วคราว — รอ 1–2 นาทีแล้วทดสอบอีกครั้ง',
  };
  const whyText = (why) => (Object.prototype.hasOwnProperty.call(TIKTOK_WHY, why) ? tr(TIKTOK_WHY[why]) : '');
  const PF_ROWS = [
    ['server', 'globe', 'เซิร์ฟเวอร์ TORVEX'],
    ['files', 'folder', 'ไฟล์เกม'],
    ['live', 'live', 'ระบบไลฟ์ของ TORVEX'],
    ['tiktok', 'tiktok', 'ระบบเชื่อมต่อ TikTok LIVE'],
  ];
  const PF_MARKS = { ok: 'check-circle', fail: 'x-circle', warn: 'alert', skip: 'minus' };
  const pfSleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const liveMod = () => window.TVXLive || null;

  // The pre-game check: answers the launch pass when every row passed (warnings included), or
  // false when it was cancelled or closed after a failure. Nothing arriving after a cancel acts.
  function preflight(g, pass) {
    return new Promise((resolve) => {
      let over = false;
      const rows = {};
      const list = h('div.pf-rows');
      for (const [id, ic, label] of PF_ROWS) {
        const mark = h('span.pf-mark', h('i.pf-spin'));
        const why = h('small.pf-why');
        const el = h('div.pf-row', { data: { row: id, state: 'wait' } }, h('span.pf-ic', icon(ic)), h('div.pf-txt', h('b', tr(label)), why), mark);
        rows[id] = { el, why, mark, state: 'wait' };
        list.appendChild(el);
      }
      const head = h('p.pf-head', tr('กำลังทดสอบระบบก่อนเข้าเกม {name}…', { name: g.name }));
      const acts = h('div.modal-actions.pf-acts');
      const ctl = modal({ title: tr('ทดสอบระบบก่อนเข้าเกม'), body: h('div.pf', head, list, acts), dismissable: false, size: 'mid' });
      ctl.el.classList.add('pf-modal');
      const button = (label, kind, onClick) => h('button.btn', { type: 'button', class: kind, on: { click: onClick } }, h('span', label));
      const finish = (value, silent) => {
        if (over) return;
        over = true;
        ctl.close(silent);
        resolve(value);
      };
      const setActs = (...btns) => { clear(acts); append(acts, btns); };
      setActs(button(tr('ยกเลิก'), 'btn-ghost', () => finish(false)));

      const CANCELLED = {};
      const alive = () => { if (over) throw CANCELLED; };
      const set = (id, state, text) => {
        const r = rows[id];
        r.state = state;
        r.el.dataset.state = state;
        r.why.textContent = text || '';
        clear(r.mark).appendChild(state === 'wait' ? h('i.pf-spin') : icon(PF_MARKS[state]));
      };
      const note = (id, text) => { rows[id].why.textContent = text; };
      class Fail { constructor(id, text) { this.id = id; this.text = text; } }
      const fail = (id, text) => { throw new Fail(id, text); };

      async function steps() {
        set('server', 'ok', tr('ออนไลน์'));
        await pfSleep(120);
        alive();

        let ver = null;
        try { ver = await hx('game_verify', { productName: g.productName, exe: g.exe || null, updater: null }); } catch (_) { ver = null; }
        alive();
        const issues = ver && Array.isArray(ver.issues) ? ver.issues : null;
        if (!issues) set('files', 'warn', tr('ตรวจไฟล์ไม่ได้ — ข้ามไป'));
        else if (issues.indexOf('exe_missing') >= 0) fail('files', tr('ไม่พบไฟล์ .exe ของเกม — อาจถูกโปรแกรมสแกนไวรัสลบหรือกักไว้ · เพิ่มโฟลเดอร์เกมเป็นข้อยกเว้นแล้วติดตั้งใหม่'));
        else if (issues.indexOf('folder_missing') >= 0) fail('files', tr('ไม่พบโฟลเดอร์เกม — ติดตั้งเกมใหม่'));
        else set('files', 'ok', tr('ครบ'));

        let info = null;
        try { info = await hx('live_info'); } catch (_) { info = null; }
        alive();
        if (!(info && info.running && info.ready)) {
          try { info = await hx('live_start', { args: {} }); } catch (e) { info = { running: false, lastError: errText(e) }; }
          alive();
        }
        if (!info || !info.running) fail('live', liveStartReason(info && info.lastError));
        const L = liveMod();
        let health = null;
        for (let i = 0; i < 20 && !health; i++) {
          if (L && L.authed) {
            try { health = await L.health(); } catch (_) { health = null; }
            alive();
          }
          if (!health && i < 19) { await pfSleep(400); alive(); }
        }
        if (!health) fail('live', tr('ระบบไลฟ์ไม่ตอบ — ปิดแล้วเปิด TORVEX ใหม่'));
        if (health.bridgeOk === false && typeof health.bridgeHolder === 'string' && health.bridgeHolder) fail('live', tr('พอร์ตเกม {p} ถูกโปรแกรม {n} ใช้อยู่ — ปิดโปรแกรมนั้นแล้วทดสอบอีกครั้ง', { p: health.bridgePort, n: health.bridgeHolder.slice(0, 64) }));
        if (health.bridgeOk === false) fail('live', tr('พอร์ตเกม {p} ถูกโปรแกรมอื่นใช้อยู่ (เช่น KX-FORGE / TORV-Relay) — ปิดโปรแกรมนั้นแล้วทดสอบอีกครั้ง', { p: health.bridgePort }));
        set('live', 'ok', tr('พร้อม'));

        await tiktokStep(L, health);
      }

      async function tiktokStep(L, health) {
        const acc = S.account || {};
        const u = String(acc.tiktok || '').replace(/^@+/, '').trim();
        const tk = health && health.tiktok && typeof health.tiktok === 'object' ? health.tiktok : {};
        if (tk.state === 'connected') { set('tiktok', 'ok', tr('เชื่อมต่อไลฟ์แล้ว · @{u}', { u: tk.username || u })); return; }
        note('tiktok', tr('กำลังทดสอบการเชื่อมต่อ TikTok…'));
        let pr = null;
        try { pr = await L.probe(u); } catch (_) { pr = null; }
        alive();
        if (!pr || typeof pr !== 'object') fail('tiktok', tr('ระบบไลฟ์ไม่ตอบระหว่างทดสอบ — ปิดแล้วเปิด TORVEX ใหม่'));
        const apiR = pr.api || {};
        const user = pr.user || {};
        if (apiR.ok === false) fail('tiktok', whyText(apiR.why) || (tr('เครื่องนี้ติดต่อ TikTok ไม่ได้') + (apiR.error ? ' — ' + apiR.error : '')));
        if (user.why === 'notfound') fail('tiktok', tr('ไม่พบช่อง @{u} ใน TikTok — แก้ชื่อ TikTok ในหน้าบัญชี', { u }));
        const notes = [];
        if (user.ok === false) notes.push(tr('ตรวจสถานะช่องไม่ได้'));
        const signDown = !!(pr.sign && pr.sign.ok === false);
        const line = (parts, warn) => set('tiktok', warn ? 'warn' : 'ok', parts.join(' · '));

        if (user.live === true) {
          note('tiktok', tr('@{u} กำลังไลฟ์ — กำลังเชื่อมต่อ…', { u }));
          try { await L.connectNow(); } catch (_) { /* the readings tell */ }
          alive();
          let connected = false;
          for (let i = 1; i <= 50 && !connected; i++) {
            await pfSleep(500);
            alive();
            let hh = null;
            try { hh = await L.health(); } catch (_) { hh = null; }
            alive();
            const t = hh && hh.tiktok ? hh.tiktok : {};
            if (t.state === 'connected') connected = true;
            else if (t.state === 'error' && i >= 7) fail('tiktok', tr('เชื่อมต่อไลฟ์ไม่สำเร็จ') + (t.message ? ' — ' + t.message : ''));
          }
          if (!connected) fail('tiktok', tr('รอเชื่อมต่อไลฟ์นานเกินไป — เช็คอินเทอร์เน็ตแล้วทดสอบอีกครั้ง'));
          line([tr('เชื่อมต่อไลฟ์ของคุณแล้ว · @{u}', { u })].concat(notes), notes.length > 0);
          return;
        }

        note('tiktok', tr('ทดสอบเชื่อมต่อไลฟ์จริงกับช่องที่กำลังไลฟ์ในระบบ…'));
        const tt = await api('/tvx/live/test-target');
        alive();
        const targets = tt && tt.success && Array.isArray(tt.targets) ? tt.targets.filter((x) => typeof x === 'string' && x).slice(0, 10) : [];
        let test = null;
        if (targets.length) {
          try { test = await L.testLive(targets); } catch (_) { test = null; }
          alive();
        }
        Promise.resolve().then(() => L.connectNow()).catch(() => false);
        const notLive = tr('@{u} ยังไม่ได้ไลฟ์ — จะเชื่อมต่อเองเมื่อเริ่มไลฟ์', { u });
        if (test && test.ok === true) {
          const secs = (Number(test.ms) / 1000 || 0).toFixed(1);
          if (test.via === 'euler') notes.push(tr('เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — ใช้ช่องทางสำรองแทน'));
          line([tr('ทดสอบเชื่อมต่อไลฟ์จริงผ่าน ({s} วินาที)', { s: secs })].concat(notes, [notLive]), notes.length > 0);
          return;
        }
        if (test && test.why !== 'none' && test.why !== 'ended') {
          if (test.why === 'signlimit') fail('tiktok', tr('ช่องทางเชื่อมต่อไลฟ์ถูกจำกัดชั่วคราว (โควตารายวันหมด) — แจ้งแอดมิน TORVEX'));
          if (test.why === 'sign') fail('tiktok', tr('เซิร์ฟเวอร์เชื่อมต่อไลฟ์ใช้ไม่ได้ตอนนี้ — ลองอีกครั้งใน 1–2 นาที หรือแจ้งแอดมิน'));
          fail('tiktok', whyText(test.why) || (tr('ทดสอบเชื่อมต่อไลฟ์จริงไม่ผ่าน') + (test.error ? ' — ' + test.error : '')));
        }
        const parts = [tr('ระบบพร้อม (ตอนนี้ไม่มีช่องที่กำลังไลฟ์ให้ทดสอบเชื่อมต่อจริง)')];
        if (signDown) parts.push(tr('เซิร์ฟเวอร์เชื่อมต่อไลฟ์ของ TORVEX ไม่ตอบ — จะใช้ช่องทางสำรองแทน'));
        line(parts.concat(notes, [notLive]), true);
      }

      steps().then(async () => {
        if (over) return;
        head.textContent = tr('ผ่านทุกข้อ — กำลังเปิดเกม');
        sfx('ok');
        await pfSleep(700);
        finish(pass, true);
      }, (e) => {
        if (over || e === CANCELLED) return;
        const f = e instanceof Fail ? e : new Fail('live', errText(e));
        set(f.id, 'fail', f.text);
        for (const id of Object.keys(rows)) if (rows[id].state === 'wait') set(id, 'skip', tr('ยังไม่ได้ทดสอบ'));
        head.textContent = tr('ทดสอบไม่ผ่าน — แก้ตามที่บอกแล้วกดทดสอบอีกครั้ง');
        sfx('err');
        setActs(button(tr('ปิด'), 'btn-ghost', () => finish(false)), button(tr('ทดสอบอีกครั้ง'), 'btn-primary', async () => {
          if (over) return;
          over = true;
          ctl.close(true);
          const fresh = await api('/tvx/launch', { game: g.id });
          resolve(await preflight(g, fresh && fresh.success ? fresh : pass));
        }));
      });
    });
  }

  async function closeGame(g) {
    try {
      await hx('game_close', { productName: g.productName, exe: g.exe || null });
      say(tr('ปิด {name} แล้ว', { name: g.name }), 'ok');
    } catch (e) {
      say(errText(e), 'err');
    }
    pollLocal();
  }

  const ISSUES = {
    not_installed: 'ยังไม่ได้ติดตั้งเกมนี้',
    exe_missing: 'ไม่พบไฟล์เกม (.exe)',
    uninstaller_missing: 'ไม่พบตัวถอนการติดตั้ง',
    folder_missing: 'ไม่พบโฟลเดอร์เกม',
  };

  async function verify(g) {
    let r;
    try {
      r = await hx('game_verify', { productName: g.productName, exe: g.exe || null, updater: g.updater || null });
    } catch (e) { say(errText(e), 'err'); return null; }
    const issues = Array.isArray(r && r.issues) ? r.issues : [];
    if (r && r.ok && !issues.length && !r.outdated) {
      say(tr('ไฟล์ของ {name} ครบถ้วน (v{v})', { name: g.name, v: r.version || '?' }), 'ok');
      return null;
    }
    const lines = issues.map((c) => h('li.issue', icon('x-circle'), h('span', Object.prototype.hasOwnProperty.call(ISSUES, c) ? tr(ISSUES[c]) : String(c))));
    if (r && r.outdated && r.remote) lines.push(h('li.issue.outdated', icon('up-circle'), h('span', tr('มีเวอร์ชันใหม่ v{v}', { v: r.remote }))));
    const fine = !issues.length;
    return modal({
      title: tr('ตรวจสอบไฟล์ {name}', { name: g.name }),
      body: h('ul.verify-list', lines),
      actions: [
        { label: tr('ปิด') },
        { label: tr(fine ? 'อัปเดต' : 'ติดตั้งใหม่'), kind: 'btn-primary', icon: fine ? 'up-circle' : 'refresh', onClick: (c) => { c.close(true); enqueue(g); } },
      ],
    });
  }

  async function uninstall(g) {
    const ok = await confirmDialog(tr('ถอนการติดตั้ง {name}?', { name: g.name }),
      tr('ไฟล์เกมจะถูกลบออกจากเครื่อง — ติดตั้งใหม่ได้ทุกเมื่อ'), tr('ถอนการติดตั้ง'), true);
    if (!ok) return;
    try {
      const info = await hx('game_uninstall', { productName: g.productName, exe: g.exe || null });
      if (info && typeof info === 'object') S.local[g.id] = info;
      say(tr('ถอนการติดตั้ง {name} แล้ว', { name: g.name }), 'ok');
    } catch (e) {
      say(errText(e), 'err');
    }
    refreshGame(g.id);
    refreshStorage();
    nav();
    rerenderIf('library');
  }

  Object.assign(G, { play, closeGame, verify, uninstall });
  Object.assign(Games, { play, preflight, liveStartReason, verify, uninstall, closeGame });
})(Games._);
