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

  const CERT_MAX = 16384;
  const originOf = (url) => { try { const u = new URL(url); return u.protocol === 'https:' ? u.origin : ''; } catch (_) { return ''; } };
  // The certificate the streamer trusts, kept with the address it was trusted for: a trust
  // reaches the helper only while the address still names that server.
  M.serverTapCert = function () {
    const c = st.settings.serverTapCert;
    if (!c || typeof c.pem !== 'string' || !c.pem || c.pem.length > CERT_MAX) return '';
    const origin = originOf(st.settings.serverTapUrl);
    return origin && origin === c.origin ? c.pem : '';
  };

  // The https server's certificate: checked, shown with its fingerprint, trusted on request, or
  // taken from a certificate file. Verification stays on; only this certificate's key is accepted.
  function certRow() {
    const row = h('div.tvxl-st-cert');
    const paint = (found) => {
      K.clear(row);
      const origin = originOf(st.settings.serverTapUrl);
      if (!origin) { row.hidden = true; return; }
      row.hidden = false;
      const trusted = M.serverTapCert();
      const c = st.settings.serverTapCert;
      row.append(h('span.tvxl-label', t('ใบรับรองของเซิร์ฟเวอร์ (https)')),
        h('small.tvxl-hint', trusted ? t('เชื่อถือใบรับรองนี้แล้ว · SHA-256 {a}', { a: c.fingerprint || '' })
          : t('ใช้ใบรับรองที่ระบบเชื่อถือ — ถ้าเซิร์ฟเวอร์ใช้ใบรับรองที่สร้างเอง ให้ตรวจแล้วกดเชื่อถือ')));
      if (found) {
        row.append(h('small.tvxl-hint', t('ลายนิ้วมือ SHA-256 ของเซิร์ฟเวอร์:'), ' ', h('code.tvxl-st-fp', M.str(found.fingerprint, 200))),
          h('small.tvxl-hint', t('เทียบกับลายนิ้วมือบนเซิร์ฟเวอร์ก่อนกดเชื่อถือ')));
      }
      const btns = h('div.tvxl-row');
      btns.append(K.btn({ label: t('ตรวจใบรับรอง'), icon: 'info', small: true, kind: 'ghost', onClick: async () => {
        try {
          const res = await M.request('servertap.certificate', { url: st.settings.serverTapUrl });
          if (!res.ok || !res.data) return M.toastErr(t(res.error || 'ทำรายการไม่สำเร็จ'));
          paint(res.data);
        } catch (e) {
          M.toastErr(t(M.errText(e) || 'ระบบไลฟ์ไม่ตอบ'));
        }
      } }));
      if (found) {
        btns.append(K.btn({ label: t('เชื่อถือใบรับรองนี้'), icon: 'check', small: true, kind: 'primary', onClick: () => {
          store('serverTapCert', { origin, pem: found.pem, fingerprint: found.fingerprint });
          paint(null);
        } }));
      }
      btns.append(K.btn({ label: t('เลือกไฟล์ใบรับรอง'), icon: 'upload', small: true, kind: 'ghost', onClick: async () => {
        const f = await K.pickFile('.pem,.crt,.cer,application/x-pem-file');
        if (!f) return;
        const text = f.size <= CERT_MAX ? await f.text() : '';
        if (!/-----BEGIN CERTIFICATE-----/.test(text)) return M.toast(t('ไฟล์นี้ไม่ใช่ใบรับรองแบบ PEM'), 'err');
        store('serverTapCert', { origin, pem: text, fingerprint: t('จากไฟล์ {a}', { a: f.name.slice(0, 60) }) });
        paint(null);
      } }));
      if (trusted) {
        btns.append(K.btn({ label: t('เลิกเชื่อถือ'), icon: 'trash', small: true, kind: 'ghost', onClick: () => {
          store('serverTapCert', null);
          paint(null);
        } }));
      }
      row.append(btns);
    };
    row.repaint = paint;
    paint(null);
    return row;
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
      cert.repaint(null);
    });
    const key = h('input.tvxl-input', { type: 'password', name: 'serverTapKey', maxLength: KEY_MAX, value: M.str(s.serverTapKey, KEY_MAX), autocomplete: 'new-password', spellcheck: 'false' });
    key.addEventListener('change', () => store('serverTapKey', key.value.slice(0, KEY_MAX)));
    const player = h('input.tvxl-input', { type: 'text', name: 'playerName', maxLength: PLAYER_MAX, value: M.str(s.playerName, PLAYER_MAX), spellcheck: 'false' });
    player.addEventListener('change', () => store('playerName', player.value.trim().slice(0, PLAYER_MAX)));
    showUrl(url.value);
    const cert = certRow();
    el.appendChild(h('div.tvxl-grid2',
      h('label.tvxl-field', h('span.tvxl-label', t('URL ของ ServerTap')), url, urlHint),
      K.field(t('Key (ค่า key ใน config ของ ServerTap)'), key),
      K.field(t('ชื่อผู้เล่น ({playername})'), player)));
    el.appendChild(cert);
  };
})(window.TVXLive._);
