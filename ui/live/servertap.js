'use strict';
// Live module: the ServerTap fields (address, key, player name) that the launcher's Settings page
// shows in its card. They are this computer's settings, not a preset's: a change is stored at once
// and reaches the helper with the next (delayed) config push.
(function (M) {
  const st = M.st;
  const K = M.kit;
  const h = K.h;
  const t = (s, v) => M.t(s, v);
  const URL_MAX = 300;
  const KEY_MAX = 300;
  const PLAYER_MAX = 40;

  // null when the address is usable; otherwise the reason, shown under the field.
  M.serverTapUrlProblem = function (url) {
    if (!url) return t('ใส่ URL ของ ServerTap');
    let u;
    try { u = new URL(url); } catch (_) { return t('URL ไม่ถูกต้อง'); }
    if (u.protocol !== 'http:' && u.protocol !== 'https:') return t('URL ต้องขึ้นต้นด้วย http:// หรือ https://');
    // The key travels with every command: over plain http only on this computer.
    const local = ['localhost', '127.0.0.1', '[::1]'].indexOf(u.hostname) >= 0;
    if (u.protocol === 'http:' && !local) return t('คำเตือน: http ส่ง key แบบไม่เข้ารหัส — ใช้ https เมื่อเซิร์ฟเวอร์อยู่เครื่องอื่น');
    return null;
  };

  function store(field, value) {
    st.settings[field] = value;
    M.saveSettings();
    M.pushConfig(false);
  }

  M.buildServerTap = function (el) {
    K.ensureSprite();
    K.clear(el);
    el.classList.add('tvxl', 'tvxl-servertap');
    const s = st.settings;
    const urlHint = h('small.tvxl-hint.tvxl-st-warn');
    const showUrl = (v) => { const p = M.serverTapUrlProblem(v); urlHint.textContent = p || ''; urlHint.hidden = !p; };
    const url = h('input.tvxl-input', { type: 'url', name: 'serverTapUrl', maxLength: URL_MAX, value: M.str(s.serverTapUrl, URL_MAX), spellcheck: 'false' });
    url.addEventListener('change', () => {
      const v = url.value.trim().slice(0, URL_MAX);
      url.value = v;
      showUrl(v);
      store('serverTapUrl', v);
    });
    const key = h('input.tvxl-input', { type: 'password', name: 'serverTapKey', maxLength: KEY_MAX, value: M.str(s.serverTapKey, KEY_MAX), autocomplete: 'new-password', spellcheck: 'false' });
    key.addEventListener('change', () => store('serverTapKey', key.value.slice(0, KEY_MAX)));
    const player = h('input.tvxl-input', { type: 'text', name: 'playerName', maxLength: PLAYER_MAX, value: M.str(s.playerName, PLAYER_MAX), spellcheck: 'false' });
    player.addEventListener('change', () => store('playerName', player.value.trim().slice(0, PLAYER_MAX)));
    showUrl(url.value);
    el.appendChild(h('div.tvxl-grid2',
      h('label.tvxl-field', h('span.tvxl-label', t('URL ของ ServerTap')), url, urlHint),
      K.field(t('Key (ค่า key ใน config ของ ServerTap)'), key),
      K.field(t('ชื่อผู้เล่น ({playername})'), player)));
  };
})(window.TVXLive._);
