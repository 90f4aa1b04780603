'use strict';
// Starts the interface: window buttons, the boot sequence (self-update, saved session), moving
// between the sign-in screen and the application, the timers, sign-out, deep links, the chrome
// and the user menu.
//
// Test-only knob: the heartbeat interval (30 s) can be shortened to see a server-side sign-out
// without waiting, by the URL parameter `beat` or, where the address cannot carry one, the
// stored key "tvx.beatMs" (milliseconds, at least 1000). No host command changes it.

TVX_I18N.add({
  'อัปเดตไม่สำเร็จ — ไฟล์อัปเดตไม่ผ่านการตรวจลายเซ็น จึงไม่ได้ติดตั้ง': 'Update failed — the update did not pass its signature check, so it was not installed',
  'อัปเดตไม่สำเร็จ — ไฟล์อัปเดตนี้ติดตั้งไม่ได้': 'Update failed — this update cannot be installed',
  'อัปเดตไม่สำเร็จ — ติดตั้งเวอร์ชันใหม่ลงเครื่องนี้ไม่ได้': 'Update failed — the new version could not be installed on this computer',
  'บันทึกไฟล์ “{name}” ไม่ได้ — {why}': 'Could not save “{name}” — {why}',
  'บันทึกไฟล์ไม่ได้ — {why}': 'Could not save the file — {why}',
  'ไม่มีสิทธิ์เขียนไฟล์ในโฟลเดอร์ {folder}': 'this account may not write in the folder {folder}',
  'ไม่พบโฟลเดอร์ {folder}': 'the folder {folder} does not exist',
  'ไม่พบโฟลเดอร์ดาวน์โหลด': 'there is no Downloads folder',
  'พื้นที่ดิสก์เต็ม': 'the disk is full',
  'เขียนไฟล์ไม่สำเร็จ': 'the file could not be written',
  'เกิดข้อผิดพลาดระหว่างบันทึก': 'something went wrong while saving it',
});

var App = window.App = (function () {
  const SIGNED_OUT_TEXT = 'ออกจากระบบแล้ว — กรุณาเข้าสู่ระบบใหม่';
  const LOCAL_MS = 4000;
  const REMOTE_MS = 15 * 60 * 1000;
  const BEAT_MS = (function () {
    let n = NaN;
    try { n = parseInt(new URLSearchParams(window.location.search).get('beat'), 10); } catch (_) { /* no address */ }
    if (!Number.isFinite(n)) n = parseInt(store.get('beatMs', ''), 10);
    return Number.isFinite(n) && n >= 1000 ? n : 30000;
  })();

  let beatTimer = null;
  let localTimer = null;
  let remoteTimer = null;
  let newsReady = false;
  let signedIn = false;
  let booted = false;
  // While the boot or an entry into the application is under way, a link that arrives stays
  // with the host and enter() takes it once the games are known; at the sign-in card a link is
  // taken and dropped.
  let holdLinks = true;

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const list = (v) => (Array.isArray(v) ? v : []);

  // ── the pages this file calls into, each optional until it exists ──
  function games(name, ...args) { return optCall('Games', name, ...args); }
  function news(name, ...args) { return optCall('News', name, ...args); }
  function live(name, ...args) {
    const L = window.TVXLive;
    if (L && typeof L[name] === 'function') return L[name](...args);
    return undefined;
  }

  // ── settings (the settings page offers richer versions when it is loaded) ──
  function applyAll() {
    if (window.Settings && typeof Settings.applyAll === 'function') {
      try { Settings.applyAll(); return; } catch (e) { console.error(e); }
    }
    applyAllSettings();
  }
  function setOne(key, value) {
    if (window.Settings && typeof Settings.set === 'function') return Settings.set(key, value);
    return setSetting(key, value);
  }
  function setLang(l) {
    if (window.Settings && typeof Settings.setLang === 'function') return Settings.setLang(l);
    setSetting('lang', l);
    applyLang();
    bus.emit('lang', l);
    if (signedIn) {
      rerender();
      renderNav();
      renderChrome();
    }
    return undefined;
  }

  // ── window buttons and drag regions ──
  function win() { return host.window; }
  function paintMax(maximized) {
    for (const b of $$('.js-max')) {
      const use = b.querySelector('use');
      if (use) use.setAttribute('href', maximized ? '#i-restore' : '#i-max');
      b.setAttribute('aria-label', maximized ? 'restore' : 'maximize');
    }
  }
  function readMax() {
    const w = win();
    if (!w || typeof w.isMaximized !== 'function') return;
    Promise.resolve().then(() => w.isMaximized()).then((m) => paintMax(!!m), () => {});
  }
  function wireWindow() {
    const call = (name) => {
      const w = win();
      if (w && typeof w[name] === 'function') {
        try { Promise.resolve(w[name]()).catch(() => {}); } catch (_) { /* no window */ }
      }
    };
    for (const b of $$('.js-min')) b.addEventListener('click', () => call('minimize'));
    for (const b of $$('.js-max')) b.addEventListener('click', () => call('toggleMaximize'));
    for (const b of $$('.js-close')) b.addEventListener('click', () => call('close'));
    // The frameless window moves when a drag region itself (not a button in it) is pressed.
    document.addEventListener('mousedown', (e) => {
      if (e.button !== 0 || !(e.target instanceof Element) || !e.target.closest('[data-drag]')) return;
      if (e.target.closest('button, input, a, [data-nodrag]')) return;
      if (e.detail >= 2) call('toggleMaximize');
      else call('startDrag');
    });
    readMax();
    const w = win();
    if (w && typeof w.onResized === 'function') {
      try { w.onResized(() => readMax()); } catch (_) { /* not offered */ }
    }
    window.addEventListener('resize', readMax);
    for (const b of $$('.js-lang')) {
      b.addEventListener('click', () => {
        const next = lang() === 'en' ? 'th' : 'en';
        setOne('lang', next);
        applyLang();
        if (window.Auth) Auth.show('login');
      });
    }
  }

  // What's new counts from the version this machine had when it began: a machine that used
  // the launcher before the news existed starts from 1.0.6 (everything since is news), a fresh
  // install from the running version (nothing is news until the catalogue gains a game or a
  // game updates). Made at the first boot, before this run stores a page or a setting.
  function startNews(usedBefore) {
    const b = store.get('newsBase', null);
    if (b && typeof b === 'object' && typeof b.ver === 'string') return;
    store.set('newsBase', { ver: usedBefore ? '1.0.6' : String(S.version), games: null });
  }

  // ── splash ──
  function bootText(text) {
    const p = document.getElementById('boot-text');
    if (p) { p.removeAttribute('data-i18n'); p.textContent = text; }
  }

  // A bar fed by tvx://self-update (a percentage): the newest value is drawn once per frame and
  // the bar has no transition to restart, so a fast download never leaves it behind (the host
  // reports every tenth of a percent, far more often than frames are drawn).
  function frameBar(el) {
    let next = 0;
    let frame = 0;
    return {
      set(percent) {
        next = Math.min(1, Math.max(0, (Number(percent) || 0) / 100));
        if (!frame) frame = requestAnimationFrame(() => { frame = 0; el.style.setProperty('--p', String(next)); });
      },
      stop() { cancelAnimationFrame(frame); frame = 0; },
    };
  }

  // Launcher self-update at start: the only automatic check, so an update never cuts a stream.
  async function selfUpdate() {
    bootText(tr('กำลังตรวจสอบอัปเดต…'));
    let offer = null;
    try {
      offer = await Promise.race([invoke('launcher_update_check'), sleep(8000).then(() => null)]);
    } catch (_) {
      offer = null;
    }
    if (!offer || typeof offer !== 'object' || !offer.version) return;
    let failures = 0;
    for (;;) {
      const res = await installUpdate(offer);
      if (res.ok) await new Promise(() => {}); // the host restarts the program
      failures += 1;
      if ((await bootFailure(res.error, failures)) === 'skip') return;
    }
  }

  async function installUpdate(offer) {
    const bar = document.getElementById('boot-bar');
    bootText(tr('กำลังอัปเดต TORVEX เป็นเวอร์ชัน {v}…', { v: offer.version }));
    bar.classList.add('det');
    bar.style.setProperty('--p', '0');
    const fill = frameBar(bar);
    const off = await listen('tvx://self-update', fill.set);
    try {
      await invoke('launcher_update_install');
      return { ok: true };
    } catch (e) {
      return { ok: false, error: errText(e) };
    } finally {
      try { off(); } catch (_) { /* gone */ }
      fill.stop();
      bar.classList.remove('det');
      bar.style.removeProperty('--p');
    }
  }

  // What a failed self-update means, from the host's text. Only a download that broke off or
  // a server that could not be reached is helped by trying again at once; a package that
  // failed its signature check or that the updater refuses stays refused, so the boot offers
  // to go on with this version instead.
  const UPDATE_FAILURES = [
    { kind: 'signature', test: /signature/i, text: 'อัปเดตไม่สำเร็จ — ไฟล์อัปเดตไม่ผ่านการตรวจลายเซ็น จึงไม่ได้ติดตั้ง', retry: false },
    { kind: 'package', test: /refused archive entry|holds no torvex program|already the current one|is not installed|is larger than/i, text: 'อัปเดตไม่สำเร็จ — ไฟล์อัปเดตนี้ติดตั้งไม่ได้', retry: false },
    { kind: 'local', test: /^ติดตั้งอัปเดตไม่สำเร็จ: |^ดาวน์โหลดอัปเดตไม่สำเร็จ: cannot write /, text: 'อัปเดตไม่สำเร็จ — ติดตั้งเวอร์ชันใหม่ลงเครื่องนี้ไม่ได้', retry: true },
    { kind: 'network', test: /(?:)/, text: 'อัปเดตไม่สำเร็จ — ตรวจสอบอินเทอร์เน็ตแล้วลองใหม่', retry: true },
  ];
  function updateFailure(error) {
    const e = String(error || '');
    return UPDATE_FAILURES.find((f) => f.test.test(e));
  }

  // The failure box: Retry where trying again can help, and "keep this version" from the second
  // failure on, or at once when Retry cannot help.
  function bootFailure(error, failures) {
    const why = updateFailure(error);
    const canSkip = failures >= 2 || !why.retry;
    return new Promise((resolve) => {
      bootText('');
      const boot = document.getElementById('boot');
      const old = $('.boot-err', boot);
      if (old) old.remove();
      const done = (answer) => { box.remove(); resolve(answer); };
      const box = h('div.boot-err', { data: { kind: why.kind } },
        h('p', tr(why.text)),
        error ? h('small', tr(error)) : null, // the host's text, read back into English
        h('div.row',
          why.retry ? h('button.btn.btn-primary.js-retry', { type: 'button', on: { click: () => done('retry') } }, h('span', tr('ลองใหม่'))) : null,
          canSkip ? h('button.btn.js-skip', { type: 'button', class: why.retry ? 'btn-ghost' : 'btn-primary', on: { click: () => done('skip') } }, h('span', tr('ใช้เวอร์ชันเดิมไปก่อน'))) : null));
      boot.appendChild(box);
    });
  }

  // For the settings page: asks the host once; an offer is kept in S.launcherUpdate for
  // offerUpdate. Rejects with the host's text when the check fails.
  async function checkUpdate() {
    const offer = await invoke('launcher_update_check');
    S.launcherUpdate = offer && typeof offer === 'object' && offer.version ? offer : null;
    return S.launcherUpdate;
  }

  // Update offered later from the settings page.
  async function offerUpdate(offer) {
    const o = offer || S.launcherUpdate;
    if (!o || !o.version) return;
    const fill = h('i');
    const bar = h('div.progress', fill);
    const m = modal({
      size: 'mid', dismissable: false,
      title: tr('กำลังอัปเดต TORVEX'),
      lead: tr('เวอร์ชันใหม่ {v} (ตอนนี้ {c}) — โปรแกรมจะเปิดใหม่เองเมื่อเสร็จ', { v: o.version, c: o.current || S.version }),
      body: bar,
    });
    const progress = frameBar(fill);
    const off = await listen('tvx://self-update', progress.set);
    try {
      await invoke('launcher_update_install');
    } catch (e) {
      toast(errText(e), 'err');
      m.close(true);
    } finally {
      try { off(); } catch (_) { /* gone */ }
      progress.stop();
    }
  }

  // ── the rest of the pages ──
  // The document's own scripts are only what the boot and the sign-in card need; the pages, the
  // live module and their styles wait in index.html's <template id="later">. Evaluating them
  // all (half a megabyte) before the card made long tasks in front of it; so they come once
  // the card has painted, or as soon as a saved session is found, and the application is
  // entered only when they are all in. The styles are fetched together; the scripts keep their
  // order and run one per task (WebKit runs every ready in-order script in one go), each asked
  // for as soon as the previous one has run, the files being fetched ahead by preloads.
  let restStarted = false;
  let restDone = null;
  const rest = new Promise((resolve) => { restDone = resolve; });

  function loadRest() {
    if (restStarted) return rest;
    restStarted = true;
    const tpl = document.getElementById('later');
    const items = tpl ? Array.from(tpl.content.children) : [];
    const settled = (el) => new Promise((resolve) => {
      el.addEventListener('load', resolve, { once: true });
      el.addEventListener('error', () => { console.error('[boot] could not load', el.src || el.href); resolve(); }, { once: true });
    });
    const styles = items.filter((el) => el.localName === 'link').map((el) => {
      const link = document.createElement('link');
      for (const a of Array.from(el.attributes)) link.setAttribute(a.name, a.value);
      const done = settled(link);
      document.head.appendChild(link);
      return done;
    });
    const scripts = items.filter((el) => el.localName === 'script').map((el) => el.getAttribute('src'));
    for (const src of scripts) {
      const pre = document.createElement('link');
      pre.rel = 'preload';
      pre.as = 'script';
      pre.href = src;
      document.head.appendChild(pre);
    }
    const next = (i) => {
      if (i >= scripts.length) return Promise.resolve();
      const s = document.createElement('script');
      s.src = scripts[i];
      s.async = false;
      const done = settled(s);
      document.body.appendChild(s);
      return done.then(() => next(i + 1));
    };
    Promise.all([next(0)].concat(styles)).then(() => {
      performance.mark('tvx:pages');
      restDone();
    });
    return rest;
  }

  // The card is drawn in this task; the rest is asked for once that frame is on screen.
  function afterPaint(fn) {
    requestAnimationFrame(() => setTimeout(fn, 0));
  }

  // ── boot ──
  // The sign-in card and the application draw with Kanit's 500-700 weights, which the boot
  // screen does not use. Laid out before those files arrive, the first screen would be set in
  // the system's fallback fonts (each lookup a synchronous request to the browser) and then
  // set again: one long task. They are fetched while the boot talks to the host, and the first
  // screen waits for them a moment at most.
  const FONT_WAIT_MS = 400;
  function warmFonts() {
    if (!document.fonts || typeof document.fonts.load !== 'function') return Promise.resolve();
    return Promise.all(['500', '600', '700'].map((w) =>
      document.fonts.load(w + ' 16px Kanit', 'Aa\u0e01').catch(() => null)));
  }

  // A file the pages handed over (an export) that the window could not save: why, in plain
  // words; the folder names where it should have gone.
  function downloadFailedText(p) {
    const o = p && typeof p === 'object' ? p : {};
    const folder = typeof o.folder === 'string' ? o.folder : '';
    let why;
    if (o.reason === 'denied' && folder) why = tr('ไม่มีสิทธิ์เขียนไฟล์ในโฟลเดอร์ {folder}', { folder });
    else if (o.reason === 'missing') why = folder ? tr('ไม่พบโฟลเดอร์ {folder}', { folder }) : tr('ไม่พบโฟลเดอร์ดาวน์โหลด');
    else if (o.reason === 'full') why = tr('พื้นที่ดิสก์เต็ม');
    else if (o.reason === 'write' || o.reason === 'denied') why = tr('เขียนไฟล์ไม่สำเร็จ');
    else why = tr('เกิดข้อผิดพลาดระหว่างบันทึก');
    const name = typeof o.name === 'string' ? o.name.slice(0, 120) : '';
    return name ? tr('บันทึกไฟล์ “{name}” ไม่ได้ — {why}', { name, why }) : tr('บันทึกไฟล์ไม่ได้ — {why}', { why });
  }

  async function boot() {
    if (booted) return;
    booted = true;
    performance.mark('tvx:boot');
    const fontsReady = warmFonts();
    applyAll();
    wireWindow();
    const chip = document.getElementById('userChip');
    if (chip) chip.addEventListener('click', () => userMenu(chip));
    listen('tvx://progress', (p) => games('onProgress', p));
    // The host ends the session while answering a server call; that answer carries the server's
    // own message, so let the calls in flight settle before the generic text is used.
    listen('tvx://signed-out', (code) => {
      apiIdle(2000).then(() => signedOut({ code, message: tr(SIGNED_OUT_TEXT) }));
    });
    listen('tvx://deep-link', () => takeDeepLink());
    listen('tvx://download-failed', (p) => {
      // The page said "saved" when it handed the file over: that was not so.
      for (const t of document.querySelectorAll('#toasts .toast[data-download]')) t.remove();
      toast(downloadFailedText(p), 'err');
    });
    bus.on('account', () => { renderChrome(); if (signedIn) renderNav(); });
    bus.on('news', () => { if (signedIn) renderNav(); });

    // Read before this run stores anything: whether this machine used the launcher before.
    const usedBefore = store.get('page', null) != null || store.get('settings', null) != null;
    const platform = invoke('live_info').then((info) => {
      if (info && (info.platform === 'linux' || info.platform === 'windows')) S.platform = info.platform;
    }, () => { /* keeps windows */ });
    try {
      const v = await invoke('app_version');
      if (typeof v === 'string' && v) S.version = v;
    } catch (_) { /* keeps 1.0.0 */ }
    await platform;
    startNews(usedBefore);

    await selfUpdate();

    bootText(tr('กำลังโหลด…'));
    const t0 = performance.now();
    let has = false;
    try { has = (await invoke('tvx_has_session')) === true; } catch (_) { has = false; }
    if (has && !settings.autoLogin) {
      await api('/tvx/logout');
      has = false;
    }
    if (has) loadRest();
    const me = has ? await api('/tvx/me') : null;
    if (!reduced()) {
      const wait = 700 - (performance.now() - t0);
      if (wait > 0) await sleep(wait);
    }
    await Promise.race([fontsReady, sleep(FONT_WAIT_MS)]);
    if (me && me.success && me.account) {
      await enter(me.account, false);
      return;
    }
    showSignIn();
    if (me && me.code !== 'NO_SESSION') toast(errMsg(me), 'err');
  }

  function showSignIn() {
    holdLinks = false;
    if (window.Auth) Auth.show('login');
    else showScreen('auth');
    if (!restStarted) afterPaint(loadRest);
  }

  // ── entering the application ──
  async function enter(account, fresh) {
    holdLinks = true;
    await loadRest();
    setAccount(account);
    if (!account || !account.tiktok) {
      holdLinks = false;
      if (window.Auth) Auth.show('tiktok', { first: !!fresh });
      return;
    }
    signedIn = true;
    S.loaded = false;
    renderChrome();
    showScreen('app');
    renderNav();
    go(store.get('page', 'home'), { force: true, silent: true });
    if (fresh) toast(tr('ยินดีต้อนรับ {name}!', { name: account.username }), 'ok');
    await reloadLibrary();
    if (!signedIn) return;
    holdLinks = false;
    startTimers();
    takeDeepLink();
  }

  async function reloadLibrary() {
    const r = await api('/tvx/library');
    if (!signedIn) return;
    if (!r.success) {
      if (isSignOutCode(r.code)) { signedOut(r); return; }
      toast(errMsg(r), 'err');
      const c = await apiGet('/tvx/catalog');
      if (c.success) {
        S.games = list(c.games);
        S.categories = list(c.categories);
        S.banners = list(c.banners);
      }
    } else {
      S.games = list(r.games);
      S.categories = list(r.categories);
      S.banners = list(r.banners);
      if (r.account) setAccount(r.account);
    }
    if (!signedIn) return;
    S.loaded = true;
    if (!S.sel || !S.games.some((g) => g.id === S.sel)) S.sel = store.get('sel', null);
    try { await games('pollLocal'); } catch (_) { /* a failed poll leaves the last state */ }
    if (!signedIn) return;
    if (['home', 'library', 'report'].indexOf(S.page) >= 0) rerender();
    if (!newsReady && window.News && typeof News.init === 'function') {
      newsReady = true;
      news('init');
    }
    if (newsReady) {
      news('knowGames');
      news('refresh');
    }
    renderChrome();
    renderNav();
    performance.mark('tvx:library');
    Promise.resolve().then(() => {
      try { games('refreshStorage'); } catch (_) { /* ignored */ }
      try { games('refreshRemote'); } catch (_) { /* ignored */ }
      try { games('hideShortcuts'); } catch (_) { /* ignored */ }
    });
  }

  // ── timers ──
  function stopTimers() {
    clearInterval(beatTimer);
    clearInterval(localTimer);
    clearInterval(remoteTimer);
    beatTimer = localTimer = remoteTimer = null;
  }
  function startTimers() {
    stopTimers();
    beat();
    beatTimer = setInterval(beat, BEAT_MS);
    localTimer = setInterval(tick, LOCAL_MS);
    remoteTimer = setInterval(() => games('refreshRemote'), REMOTE_MS);
  }
  function tick() {
    if (!signedIn) return;
    const running = Object.keys(S.local || {}).some((id) => S.local[id] && S.local[id].running);
    if (document.visibilityState === 'visible' || running) games('pollLocal');
    if (newsReady) news('refresh');
    renderNav();
  }

  function liveStatus() {
    try {
      const v = live('beatInfo');
      return v === undefined ? null : v;
    } catch (_) {
      return null;
    }
  }

  async function beat() {
    if (!signedIn) return null;
    const g = games('runningGame');
    const r = await api('/tvx/beat', { game: g && g.id ? g.id : null, live: liveStatus() });
    if (signedIn && !r.success && isSignOutCode(r.code)) signedOut(r);
    return r;
  }

  // ── signing out ──
  function toSignIn(code) {
    stopTimers();
    signedIn = false;
    S.account = null;
    bus.emit('logout', code);
    closeMenu();
    for (const m of modals.slice()) m.close(true);
    showSignIn();
  }

  function signedOut(answer) {
    if (!signedIn) return;
    toSignIn(answer && answer.code);
    if (answer && answer.message) toast(answer.message, 'err');
  }

  async function logout(silent) {
    if (!silent) {
      const ok = await confirmDialog(tr('ออกจากระบบ?'), tr('เกมที่ติดตั้งยังอยู่ในเครื่อง — เข้าสู่ระบบใหม่ได้ทุกเมื่อ'), tr('ออกจากระบบ'), true);
      if (!ok) return;
    }
    try { await live('beforeLogout'); } catch (_) { /* ignored */ }
    await api('/tvx/logout');
    toSignIn('LOGOUT');
  }

  // ── deep links ──
  async function takeDeepLink() {
    if (holdLinks) return;
    let link = null;
    try { link = await invoke('deep_link_take'); } catch (_) { return; }
    if (!link || !signedIn) return;
    if (link.action === 'open' && typeof link.game === 'string' && S.games.some((g) => g.id === link.game)) {
      go('home');
      setTimeout(() => games('select', link.game, true), 120);
    }
  }

  // ── chrome ──
  function renderChrome() {
    if (!signedIn || !S.account) return;
    const a = S.account;
    const old = document.getElementById('chipAvatar');
    if (old) {
      const av = avatarEl(a);
      av.id = 'chipAvatar';
      old.replaceWith(av);
    }
    const name = document.getElementById('chipName');
    if (name) name.textContent = a.username || '';
    const card = document.getElementById('sideCard');
    if (card) {
      clear(card).appendChild(h('div.brand.brand-sm', h('span.brand-mark'), h('span.brand-word', h('b', 'TORVEX'), h('i', 'ARCADIA'))));
      card.appendChild(h('small', 'v' + S.version));
    }
    applyStatic();
  }

  function userMenu(chip) {
    const a = S.account;
    if (!a) return;
    const sub = a.email ? a.email : (a.tiktok ? '@' + a.tiktok : '');
    const head = h('div.menu-head', avatarEl(a, 'lg'), h('div', h('b', a.username || ''), sub ? h('small', sub) : null));
    const cur = lang();
    const opt = (code, label) => h('button.ml-opt', {
      type: 'button',
      class: cur === code ? 'on' : null,
      data: { sfx: 'select' },
      attrs: { role: 'menuitemradio', 'aria-checked': cur === code ? 'true' : 'false' },
      on: {
        click: (e) => {
          e.stopPropagation();
          closeMenu();
          if (code !== lang()) setLang(code);
        },
      },
    }, label);
    const langRow = h('div.mi.menu-lang', icon('globe'), h('span', tr('ภาษา')), h('div.ml-seg', opt('th', 'ไทย'), opt('en', 'EN')));
    menu(chip, [
      head,
      'sep',
      { icon: 'user', label: tr('บัญชีของฉัน'), onClick: () => go('account') },
      { icon: 'chart', label: tr('รายงานการใช้งาน'), onClick: () => go('report') },
      { icon: 'gear', label: tr('ตั้งค่า'), onClick: () => go('settings') },
      langRow,
      'sep',
      { icon: 'logout', label: tr('ออกจากระบบ'), danger: true, onClick: () => logout(false) },
    ]);
  }

  return {
    boot,
    enter,
    logout,
    renderChrome,
    offerUpdate,
    checkUpdate,
    reloadLibrary,
    beat,
    signedOut,
    takeDeepLink,
    startTimers,
    stopTimers,
    setLang,
    updateFailure,
    // Settles once every file of <template id="later"> has loaded or failed to.
    get ready() { return rest; },
    get signedIn() { return signedIn; },
    get beatMs() { return BEAT_MS; },
  };
})();

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => App.boot(), { once: true });
else App.boot();
