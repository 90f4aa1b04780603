'use strict';
// Live module: the TTS & sound page — tabs for the chat reader, the Smart AI announcer, Sound
// Alert and Sound Pad, and the voice shortcut card. Reader, alert and pad settings are preset
// edits; Smart AI lives in the local settings.
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const V = M.voice;
  const S = M.sound;
  const isObj = M.isObj;
  const t = (s, v) => M.t(s, v);
  const TABS = [
    { value: 'tts', label: 'TTS อ่านแชท', icon: 'mic' },
    { value: 'sai', label: 'Smart AI', icon: 'robot' },
    { value: 'alert', label: 'Sound Alert', icon: 'volume' },
    { value: 'pad', label: 'Sound Pad', icon: 'grid' },
  ];
  const TEST_LINES = ['สวัสดีครับ ยินดีต้อนรับ', 'ขอบคุณสำหรับการติดตามนะคะ', 'ระบบอ่านแชทพร้อมทำงานแล้วครับ']; // i18n-ignore: spoken in Thai
  const KIND_CHIPS = { gift: ['ของขวัญ', 'gold'], follow: ['ติดตาม', ''], share: ['แชร์', ''], chat: ['แชท', ''] };

  const voiceOptions = () => V.VOICE_TYPES.map((v) => ({ value: v.value, label: t(v.label) }));
  const row = (label, hint, control) => h('div.tvxl-row.tvxl-setrow', h('div.tvxl-grow', h('b', label), hint ? h('small.tvxl-hint', hint) : null), control);
  const saveSai = (change) => {
    const sai = M.clone(M.smartAiFull());
    change(sai);
    st.settings.smartAi = sai;
    M.saveSettings();
    M.refresh('voice');
  };

  // ── the voice shortcut card ──
  function shortcutCard(P) {
    const right = h('span.tvxl-muted.tvxl-voice-state');
    // Called on every voice change (several a second in a chat burst); rewriting the same text
    // would still lay the page out again and re-measure its fitted labels.
    const paintState = () => {
      const text = (V.speaking() ? t('กำลังพูด') + ' · ' : '') + t('รอในคิว {n}', { n: V.waitingCount() });
      if (right.textContent !== text) right.textContent = text;
    };
    const rows = h('div.tvxl-keyrows');
    const hint = h('p.tvxl-hint.tvxl-hk-hint');
    const keyRow = (label, note, key, id, btnLabel, run) => {
      const cur = st.settings[key] || '';
      const field = K.hotkeyField(cur, (acc) => { st.settings[key] = acc; M.saveSettings(); M.registerHotkeys(); });
      let noteText = '';
      if (cur && M.hk.failed.has(id)) noteText = t('ปุ่มนี้ใช้ไม่ได้ — มีปุ่มลัดอื่นหรือโปรแกรมอื่นใช้อยู่ ลองเปลี่ยนปุ่ม');
      else if (cur && K.isTypingKey(cur)) noteText = t('ระหว่างเปิด TORVEX จะพิมพ์ {a} ในโปรแกรมอื่นไม่ได้ — ใส่ Ctrl หรือ Alt ด้วยจะไม่ชน', { a: K.accelLabel(cur) });
      return h('div.tvxl-keyrow', { data: { key: id } },
        h('div.tvxl-row', h('div.tvxl-grow', h('b', label), h('small.tvxl-hint', note)), field, K.btn({ label: btnLabel, small: true, onClick: run })),
        noteText ? h('small.tvxl-keynote', { class: M.hk.failed.has(id) ? 'tvxl-error' : null }, noteText) : null);
    };
    const paintRows = () => {
      K.clear(rows);
      rows.append(
        keyRow(t('ข้ามเสียงที่กำลังพูด'), t('ตัดทันที แล้วพูดคิวถัดไป'), 'voiceSkipKey', 'voice-skip', t('ข้าม'), () => V.skip()),
        keyRow(t('ล้างคิวเสียงทั้งหมด'), t('ตัดเสียงทันที และทิ้งทุกคิวที่รออยู่'), 'voiceClearKey', 'voice-clear', t('ล้างคิว'), () => V.clear()));
      hint.textContent = M.hotkeysHint();
      hint.hidden = !hint.textContent;
    };
    paintState();
    paintRows();
    const prevVoice = P.voice;
    P.voice = () => { if (prevVoice) prevVoice(); paintState(); };
    const prevKeys = P.hotkeys;
    P.hotkeys = () => { if (prevKeys) prevKeys(); if (!rows.querySelector('.rec')) paintRows(); };
    return K.card({ icon: 'key', title: t('ปุ่มลัดตัดเสียง'), desc: t('กดได้ทุกที่ แม้ไม่ได้อยู่หน้าโปรแกรม'), right, news: 'tts:keys', cls: 'tvxl-voicekeys' },
      h('small.tvxl-hint', t('ใช้กับเสียงอ่านแชทและ Smart AI · ตั้งหลายปุ่มร่วมกันได้ เช่น Shift + C')), rows, hint);
  }

  // ── tab: chat reader ──
  function ttsTab(body, P, data) {
    const tts = data.tts;
    const set = (k, v) => M.edit((d) => { d.tts[k] = v; });
    const sai = M.smartAiFull();
    const notice = V.saiReadsChat(sai) ? h('p.tvxl-notice', t('Smart AI กำลังอ่านแชทอยู่ — TTS ตรงนี้จะไม่อ่านซ้ำ')) : null;
    const testIn = K.input({ placeholder: t('พิมพ์ข้อความทดสอบ (ว่าง = สุ่มประโยค)'), maxLength: 200 });
    const test = () => {
      const text = testIn.value.trim() || TEST_LINES[Math.floor(Math.random() * TEST_LINES.length)];
      V.say(text, Object.assign({}, M.activeData().tts, { enabled: true }));
    };
    testIn.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); test(); } });
    const main = K.card({ icon: 'mic', title: t('อ่านแชทด้วยเสียง'), right: K.sw(tts.enabled, (on) => set('enabled', on)), cls: 'tvxl-ttscard' },
      notice,
      K.field(t('รูปแบบเสียง'), K.select(voiceOptions(), ['google', 'female', 'male', 'random'].indexOf(tts.voiceType) >= 0 ? tts.voiceType : 'google', (v) => set('voiceType', v))),
      K.field(t('ระดับเสียง'), K.slider({ min: 0, max: 100, value: M.num(tts.volume), format: (v) => v + '%', onChange: (v) => set('volume', v) })),
      K.field(t('ความเร็ว'), K.slider({ min: 0.5, max: 2, step: 0.05, value: M.num(tts.rate) || 1, format: (v) => Number(v).toFixed(2) + 'x', onChange: (v) => set('rate', v) })),
      K.field(t('ระดับเสียงสูง-ต่ำ'), K.slider({ min: 0.5, max: 2, step: 0.1, value: M.num(tts.pitch) || 1, format: (v) => Number(v).toFixed(1), onChange: (v) => set('pitch', v) })),
      row(t('อ่านอีโมจิ'), t('😂 → "ขำน้ำตาไหล" · ปิด = ตัดอีโมจิทิ้ง'), K.sw(tts.readEmoji !== false, (on) => set('readEmoji', on))),
      h('div.tvxl-row.tvxl-ttstest', testIn, K.btn({ label: t('ทดสอบเสียง'), icon: 'play', kind: 'primary', onClick: test })));
    const lists = K.card({ icon: 'users', title: t('กรองผู้อ่าน & คำต้องห้าม') },
      row(t('อ่านเฉพาะ Moderator'), null, K.sw(tts.requireMod, (on) => set('requireMod', on))),
      K.field(t('เลเวลชุมชน (Fan Club) ขั้นต่ำ'), K.slider({ min: 0, max: 50, value: M.num(tts.minLevel), onChange: (v) => set('minLevel', v) })),
      K.field(t('Whitelist (อ่านเฉพาะคนเหล่านี้) — @username'), K.wordTags(tts.whitelist, (l) => set('whitelist', l), { placeholder: '@username' })),
      K.field(t('Blacklist (ไม่อ่าน) — @username'), K.wordTags(tts.blacklist, (l) => set('blacklist', l), { style: 'ban', placeholder: '@username' })),
      K.field(t('คำต้องห้าม (มีคำนี้ = ข้ามข้อความ)'), K.wordTags(tts.bannedWords, (l) => set('bannedWords', l), { style: 'ban' })));
    body.appendChild(h('div.tvxl-cols', h('div.tvxl-col', main), h('div.tvxl-col', shortcutCard(P), lists)));
  }

  // ── tab: Smart AI ──
  function saiTab(body, P) {
    const sai = M.smartAiFull();
    const rule = (kind, label, extra) => {
      const r = sai[kind];
      return h('div.tvxl-sai-rule', { data: { kind } },
        h('div.tvxl-row', h('b.tvxl-grow', label), K.sw(r.on, (on) => saveSai((x) => { x[kind].on = on; }))),
        K.input({ value: r.text, maxLength: 200, onChange: (v) => saveSai((x) => { x[kind].text = String(v).slice(0, 200); }) }),
        extra || null);
    };
    const settings = K.card({ icon: 'robot', title: t('Smart AI ผู้ประกาศ'), desc: t('พูดแจ้งของขวัญ · ติดตาม · แชร์ · แชท ตามคิว'), right: K.sw(sai.enabled, (on) => saveSai((x) => { x.enabled = on; })), cls: 'tvxl-saicard' },
      row(t('ของขวัญลัดคิว'), t('ของขวัญพูดก่อนติดตาม / แชร์ / แชท'), K.sw(sai.giftFirst, (on) => saveSai((x) => { x.giftFirst = on; }))),
      K.field(t('รูปแบบเสียง'), K.select(voiceOptions(), ['google', 'female', 'male', 'random'].indexOf(sai.voiceType) >= 0 ? sai.voiceType : 'google', (v) => saveSai((x) => { x.voiceType = v; }))),
      K.field(t('ความเร็ว'), K.slider({ min: 0.5, max: 2, step: 0.05, value: M.num(sai.rate) || 1, format: (v) => Number(v).toFixed(2) + 'x', onChange: (v) => saveSai((x) => { x.rate = v; }) })),
      K.field(t('ระดับเสียง'), K.slider({ min: 0, max: 100, value: M.num(sai.volume), format: (v) => v + '%', onChange: (v) => saveSai((x) => { x.volume = v; }) })),
      K.field(t('คิวยาวสุด'), K.input({ type: 'number', min: 5, max: 200, value: V.clampQueue(sai.maxQueue), clamp: V.clampQueue, onChange: (v) => saveSai((x) => { x.maxQueue = v; }) })),
      h('small.tvxl-hint', t('ตัวแปร:') + ' {nickname} {username} {gift} {count} {coins} {comment}'),
      rule('gift', t('ของขวัญ'), K.field(t('ยอดเหรียญขั้นต่ำที่จะพูด'), K.input({ type: 'number', min: 0, value: Math.max(0, M.num(sai.gift.minCoins)), clamp: (v) => Math.max(0, M.num(v)), onChange: (v) => saveSai((x) => { x.gift.minCoins = v; }) }))),
      rule('follow', t('ติดตาม')),
      rule('share', t('แชร์')),
      rule('chat', t('แชท'), K.field(t('ตัดข้อความยาวเกิน (ตัวอักษร)'), K.input({ type: 'number', min: 10, max: 300, value: V.chatMaxLen(sai.chat.maxLen), clamp: V.chatMaxLen, onChange: (v) => saveSai((x) => { x.chat.maxLen = v; }) }))));

    // The queue card
    const qlist = h('div.tvxl-saiq');
    const paintQueue = () => {
      K.clear(qlist);
      const items = (V.sai.current ? [V.sai.current] : []).concat(V.sai.list);
      if (!items.length) { qlist.appendChild(h('p.tvxl-muted', t('คิวว่าง'))); return; }
      for (const it of items.slice(0, 60)) {
        const [label, kind] = KIND_CHIPS[it.kind] || ['', ''];
        qlist.appendChild(h('div.tvxl-saiq-row', it === V.sai.current ? K.chip(t('กำลังพูด'), 'live') : null, K.chip(t(label), kind), h('span', it.text)));
      }
    };
    paintQueue();
    const prev = P.voice;
    P.voice = () => { if (prev) prev(); paintQueue(); };
    const fake = (kind) => {
      if (!M.smartAiFull().enabled) { M.toastErr(t('เปิด Smart AI ก่อน')); return; }
      const g = K.sortedGifts().find((x) => x.cost > 0) || null;
      const ev = { uniqueId: 'tester', nickname: 'ผู้ทดสอบ', comment: 'สวัสดีครับ ไลฟ์สนุกมาก', count: 3 }; // i18n-ignore: spoken in Thai
      if (kind === 'gift') {
        M.emit('smart-gift', Object.assign(ev, { giftId: g ? g.id : null, giftName: g ? g.name : '', giftNameTh: g ? g.name_th : '', cost: g ? g.cost : 0 }));
      } else {
        M.emit('tiktok', Object.assign(ev, { type: kind }));
      }
    };
    const queue = K.card({ icon: 'chat', title: t('คิวที่จะพูด'), cls: 'tvxl-saiqcard',
      right: h('div.tvxl-row', K.btn({ label: t('ข้าม'), icon: 'skip', small: true, onClick: () => V.skipAnnouncer() }), K.btn({ label: t('ล้างคิว'), icon: 'trash', small: true, kind: 'ghost', onClick: () => V.clearAnnouncer() })) },
    qlist, h('div.tvxl-row.tvxl-saitests', ['gift', 'follow', 'share', 'chat'].map((k) => K.btn({ label: t('ทดสอบ ') + t(KIND_CHIPS[k][0]), small: true, onClick: () => fake(k) }))));

    // Spoken gift names
    const names = h('div.tvxl-giftnames');
    const paintNames = () => {
      K.clear(names);
      const map = M.smartAiFull().giftNames;
      const ids = Object.keys(map);
      if (!ids.length) { names.appendChild(h('p.tvxl-hint', t('ยังไม่มี — ระบบใช้ชื่อไทยจากคลังกลาง / ชื่อที่ติดมา'))); return; }
      for (const id of ids) {
        const g = st.gifts.find((x) => String(x.id) === id) || null;
        names.appendChild(h('div.tvxl-row.tvxl-giftname', K.giftLabel(g, id),
          K.input({ value: map[id], maxLength: 40, onChange: (v) => { saveSai((x) => { const s = String(v).trim().slice(0, 40); if (s) x.giftNames[id] = s; else delete x.giftNames[id]; }); paintNames(); } }),
          K.btn({ icon: 'trash', small: true, kind: 'ghost', title: t('ลบ'), onClick: () => { saveSai((x) => { delete x.giftNames[id]; }); paintNames(); } })));
      }
    };
    paintNames();
    const addName = K.giftPicker({
      placeholder: t('+ ตั้งชื่อเรียกของขวัญ'),
      onPick: (g) => {
        const cur = M.smartAiFull();
        const spoken = V.spokenGiftName({ giftId: g.id }, cur.giftNames, st.gifts).slice(0, 40);
        saveSai((x) => { x.giftNames[String(g.id)] = spoken; });
        addName.set(null);
        paintNames();
      },
    });
    const namesCard = K.card({ icon: 'gift', title: t('ชื่อเรียกของขวัญ (ที่ AI จะพูด)') }, addName, names);
    body.appendChild(h('div.tvxl-cols', h('div.tvxl-col', settings), h('div.tvxl-col', queue, shortcutCard(P), namesCard)));
  }

  // ── tab: Sound Alert ──
  const details = (s, withLimit) => {
    const parts = [s.soundName || '-', ' · 🔊 ' + Math.round(S.volumeOf(s) * 100) + '%'];
    if (withLimit) parts.push(' · ' + t('สูงสุด') + ' ' + S.limitOf(s) + ' ' + t('ครั้ง'));
    const tr = S.trimOf(s);
    if (tr) parts.push(' · ✂️ ' + tr.start.toFixed(1) + '–' + tr.end.toFixed(1) + 's');
    return h('small.tvxl-sound-d', parts.join(''));
  };
  const removeSound = async (id) => {
    if (!(await K.confirm(t('ลบ Sound Alert') + ' — ' + t('ลบเสียงนี้?'), t('ลบ'), true))) return;
    M.edit((d) => { d.sounds = d.sounds.filter((x) => !(isObj(x) && x.id === id)); });
    M.refresh('all');
  };
  const soundButtons = (s, kind) => [
    K.btn({ icon: 'play', small: true, kind: 'ghost', title: t('ทดสอบ'), onClick: () => S.playAlert(s, 1, M.activeData().soundCutoff !== false) }),
    K.btn({ icon: 'edit', small: true, kind: 'ghost', title: t('แก้ไข'), onClick: () => S.openEditor(kind, s) }),
    K.btn({ icon: 'trash', small: true, kind: 'danger', title: t('ลบ'), onClick: () => removeSound(s.id) }),
  ];
  function alertTab(body, P, data) {
    const follow = S.followSound(data);
    const gifts = data.sounds.filter((s) => isObj(s) && s.trigger !== 'follow');
    const followRow = h('div.tvxl-sound-row.tvxl-follow-row', { data: { news: 'alert:follow' } },
      h('span.tvxl-tile', K.icon('userplus')), h('div.tvxl-grow', h('b', t('กดติดตาม')), follow ? details(follow, false) : h('small.tvxl-hint', t('ยังไม่ได้เลือกเสียง'))),
      follow ? soundButtons(follow, 'follow') : K.btn({ label: t('เลือกเสียง'), small: true, onClick: () => S.openEditor('follow', null) }));
    const rows = gifts.length ? gifts.map((s) => {
      const g = st.gifts.find((x) => String(x.id) === String(s.giftId)) || null;
      return h('div.tvxl-sound-row', { data: { id: s.id } }, h('span.tvxl-tile', K.icon(s.sourceType === 'local' ? 'folder' : 'link')),
        h('div.tvxl-grow', K.giftLabel(g, s.giftId), details(s, true)), soundButtons(s, 'gift'));
    }) : [h('p.tvxl-muted', t('ยังไม่มีเสียงของขวัญ'))];
    body.appendChild(K.card({ icon: 'volume', title: 'Sound Alert', desc: t('เล่นเสียงเมื่อได้ของขวัญที่กำหนด หรือมีคนกดติดตาม'), cls: 'tvxl-alertcard',
      right: K.btn({ label: t('เพิ่มเสียง'), icon: 'plus', kind: 'primary', small: true, onClick: () => S.openEditor('gift', null) }) },
    row(t('ตัดเสียงเก่าเมื่อมีเสียงใหม่'), t('ปิด = เล่นซ้อนกันได้'), K.sw(data.soundCutoff !== false, (on) => M.edit((d) => { d.soundCutoff = on; }))),
    followRow, rows));
  }

  // ── tab: Sound Pad ──
  function padTab(body, P, data) {
    const sp = data.soundPad;
    const grid = h('div.tvxl-padgrid');
    const bars = new Map();
    const paintGrid = () => {
      K.clear(grid);
      bars.clear();
      for (const p of sp.pads.filter(isObj)) {
        const bar = h('i');
        bars.set(String(p.id), bar);
        const btn = h('button.tvxl-pad', {
          type: 'button', data: { id: p.id },
          class: [S.pads.playing.has(String(p.id)) ? 'playing' : '', p.hotkey && M.hk.failed.has(String(p.id)) ? 'hkfail' : ''].join(' '),
        }, K.icon('music'), h('b', p.name || '-'), p.hotkey ? h('small', K.accelLabel(p.hotkey)) : null, h('span.tvxl-pad-bar', bar));
        btn.addEventListener('click', () => S.playPad(p));
        btn.addEventListener('contextmenu', (e) => { e.preventDefault(); S.openEditor('pad', p); });
        grid.appendChild(h('div.tvxl-padcell', btn, h('div.tvxl-row.tvxl-pad-tools',
          K.btn({ icon: 'edit', small: true, kind: 'ghost', title: t('แก้ไข'), onClick: () => S.openEditor('pad', p) }),
          K.btn({
            icon: 'trash', small: true, kind: 'ghost', title: t('ลบ'),
            onClick: async () => {
              if (!(await K.confirm(t('ลบปุ่มเสียง') + ' — ' + t('ลบ "{a}"?', { a: p.name || '-' }), t('ลบ'), true))) return;
              M.edit((d) => { d.soundPad.pads = d.soundPad.pads.filter((x) => !(isObj(x) && x.id === p.id)); }, { hotkeys: true });
              M.refresh('all');
            },
          }))));
      }
      grid.appendChild(h('button.tvxl-pad.tvxl-pad-add', { type: 'button', onClick: () => S.openEditor('pad', null) }, K.icon('plus'), h('b', t('เพิ่มปุ่มเสียง'))));
    };
    paintGrid();
    S.onProgress = () => {
      for (const [id, rec] of S.pads.playing) {
        const bar = bars.get(id);
        if (bar) bar.style.width = (S.padProgress(rec.audio.currentTime, rec.trim, rec.audio.duration) * 100).toFixed(1) + '%';
      }
    };
    P.pads = paintGrid;
    const prevKeys = P.hotkeys;
    P.hotkeys = () => { if (prevKeys) prevKeys(); paintGrid(); };
    const hint = M.hotkeysHint();
    body.appendChild(K.card({ icon: 'grid', title: 'Sound Pad', desc: t('กดเล่นเสียง หรือใช้ปุ่มลัด (ทำงานแม้ไม่ได้อยู่หน้าโปรแกรม) · คลิกขวาที่ปุ่ม = แก้ไข'), cls: 'tvxl-padcard',
      right: K.btn({ label: t('หยุดทั้งหมด'), icon: 'stop', kind: 'danger', small: true, onClick: () => S.stopPads() }) },
    row(t('ตัดเสียงเก่าเมื่อกดเสียงใหม่'), null, K.sw(sp.cutoff !== false, (on) => M.edit((d) => { d.soundPad.cutoff = on; }))),
    row(t('ปุ่มลัด "หยุดทั้งหมด"'), null, K.hotkeyField(sp.stopHotkey, (acc) => M.edit((d) => { d.soundPad.stopHotkey = acc; }, { hotkeys: true }))),
    hint ? h('p.tvxl-hint.tvxl-hk-hint', hint) : null,
    grid));
  }

  M.pages.tts = {
    build(wrap, page) {
      const P = page.paint;
      wrap.appendChild(K.pageHead('TTS & SOUND', t('TTS & เสียง'), t('อ่านแชทด้วยเสียง AI · ผู้ประกาศอัจฉริยะ · เสียงแจ้งเตือนของขวัญ · ปุ่มเล่นเสียง')));
      let tab = TABS.some((x) => x.value === st.settings.ttsTab) ? st.settings.ttsTab : 'tts';
      const body = h('div.tvxl-tabbody');
      const draw = () => {
        for (const k of ['voice', 'hotkeys', 'pads', 'gifts']) delete P[k];
        S.onProgress = null;
        K.clear(body);
        const data = M.activeData();
        if (tab !== 'sai' && !data) body.appendChild(K.empty('layers', t('ยังไม่มี Preset')));
        else if (tab === 'tts') ttsTab(body, P, data);
        else if (tab === 'sai') saiTab(body, P);
        else if (tab === 'alert') alertTab(body, P, data);
        else padTab(body, P, data);
        if (!M.reduced()) { body.classList.remove('tvxl-in'); void body.offsetWidth; body.classList.add('tvxl-in'); }
      };
      const seg = K.seg(TABS.map((x) => ({ value: x.value, label: [K.icon(x.icon), ' ', t(x.label)] })), tab, (v) => {
        tab = v;
        st.settings.ttsTab = v;
        M.saveSettings();
        draw();
      });
      seg.classList.add('tvxl-tabs');
      wrap.append(seg, body);
      draw();
    },
  };
})(window.TVXLive._);
