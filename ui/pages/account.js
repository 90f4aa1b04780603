'use strict';
// The account page: profile picture, user name, e-mail and password, the linked TikTok,
// Roblox and Discord accounts, and signing out here or everywhere. Every change is a server
// call whose answer replaces the account, so the title bar and the live module follow.

TVX_I18N.add({
  'บัญชีของฉัน': 'My account',
  'รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร': 'The password needs at least 8 characters',
  'ใช้ชื่อเดียวกับช่องที่คุณไลฟ์ — เปลี่ยนได้ทุก 7 วัน': 'Use the same name as the channel you stream on — you can change it every 7 days',
  'ชื่อบัญชี TikTok (ไม่ต้องใส่ @)': 'TikTok username (without @)',
  'ชื่อ TikTok ใช้ได้แค่ตัวอักษร ตัวเลข _ และ . (2-24 ตัว)': 'TikTok name: letters, digits, _ and . only (2-24)',
  'บันทึกชื่อ TikTok แล้ว': 'TikTok name saved',
  'ไฟล์รูปใหญ่เกินไป (สูงสุด 3 MB)': 'The picture is too large (3 MB at most)',
});

var Account = window.Account = (function () {
  const AVATAR_MAX = 3 * 1024 * 1024;   // what the server takes
  const SOURCE_MAX = 25 * 1024 * 1024;  // what we agree to decode
  const SMALL_ENOUGH = 290 * 1024;
  const TIKTOK_RE = /^[A-Za-z0-9_.]{2,24}$/;
  const ROBLOX_RE = /^[A-Za-z0-9_]{3,20}$/;
  let pageRoot = null;

  const a = () => S.account || {};
  const shown = () => S.page === 'account' && pageRoot && pageRoot.isConnected;
  const redraw = () => { if (shown()) render(pageRoot); };
  const errLine = () => h('div.err-text', { attrs: { role: 'alert' } });
  const fail = (line, text) => { line.textContent = text; if (window.SFX) SFX.play('err'); };

  /* ── pure checks ── */

  function cleanTiktok(v) { return String(v == null ? '' : v).trim().replace(/^@+/, ''); }
  function tiktokOk(v) { return TIKTOK_RE.test(v); }
  function robloxOk(v) { return ROBLOX_RE.test(v); }
  function changeLocked(account, now) {
    const t = parseTime(account && account.tiktokChangeAt);
    return !!t && t.getTime() > (now == null ? Date.now() : now);
  }

  // The body of a details save, or {error} / {nothing}.
  function detailsBody(account, form) {
    const body = { currentPassword: String(form.current || '') };
    let changed = false;
    const user = String(form.username || '').trim();
    const mail = String(form.email || '').trim();
    if (user !== String(account.username || '')) { body.username = user; changed = true; }
    if (mail !== String(account.email || '')) { body.email = mail; changed = true; }
    const np = String(form.newPassword || '');
    if (np) {
      if (np.length < 8) return { error: 'รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร' };
      body.newPassword = np;
      changed = true;
    }
    if (!changed) return { nothing: true };
    if (account.hasPassword && !body.currentPassword) return { error: 'กรอกรหัสผ่านปัจจุบันเพื่อยืนยัน' };
    return { body };
  }

  /* ── avatar ── */

  // Decodes and redraws a picture: a centred square of the shorter side when `square`, never
  // enlarged. Resolves {bytes, type} or rejects.
  async function shrink(file, side, type, quality, square) {
    if (!file || !/^image\//.test(String(file.type)) || !(file.size <= SOURCE_MAX)) throw new Error('not an image');
    const bmp = await createImageBitmap(file);
    try {
      let sx = 0, sy = 0, sw = bmp.width, sh = bmp.height, w, hh;
      if (!sw || !sh) throw new Error('empty image');
      if (square) {
        const s = Math.min(sw, sh);
        sx = Math.floor((sw - s) / 2);
        sy = Math.floor((sh - s) / 2);
        sw = sh = s;
        w = hh = Math.min(s, side);
      } else {
        const k = Math.min(1, side / Math.max(sw, sh));
        w = Math.max(1, Math.round(sw * k));
        hh = Math.max(1, Math.round(sh * k));
      }
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = hh;
      const ctx = canvas.getContext('2d');
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(bmp, sx, sy, sw, sh, 0, 0, w, hh);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, quality));
      if (!blob) throw new Error('cannot encode');
      return { bytes: new Uint8Array(await blob.arrayBuffer()), type: blob.type, w, h: hh };
    } finally {
      if (bmp.close) bmp.close();
    }
  }

  async function avatarBytes(file) {
    let out = await shrink(file, 256, 'image/webp', 0.9, true);
    if (out.type !== 'image/webp') out.type = 'image/png';
    if (out.bytes.length > SMALL_ENOUGH) out = await shrink(file, 256, 'image/jpeg', 0.8, true);
    return out;
  }

  async function uploadAvatar(file) {
    let out;
    try {
      out = await avatarBytes(file);
    } catch (_) {
      toast(tr('อ่านไฟล์รูปไม่ได้'), 'err');
      return null;
    }
    if (out.bytes.length > AVATAR_MAX) { toast(tr('ไฟล์รูปใหญ่เกินไป (สูงสุด 3 MB)'), 'err'); return null; }
    const r = await upload('/tvx/account/avatar', out.bytes, out.type);
    if (!r.success) { toast(errMsg(r), 'err'); return r; }
    setAccount(r.account);
    toast(tr('เปลี่ยนรูปโปรไฟล์แล้ว'), 'ok');
    redraw();
    return r;
  }

  function pickAvatar() {
    const input = h('input', { type: 'file', accept: 'image/png,image/jpeg,image/webp', hidden: true });
    input.addEventListener('change', () => {
      const f = input.files && input.files[0];
      input.remove();
      if (f) uploadAvatar(f);
    }, { once: true });
    document.body.appendChild(input);
    input.click();
  }

  /* ── dialogs ── */

  function tiktokModal(required) {
    const f = field({ label: tr('ชื่อบัญชี TikTok (ไม่ต้องใส่ @)'), value: a().tiktok || '', maxlength: 30, icon: 'tiktok', name: 'tiktok' });
    const line = errLine();
    const save = async (ctl, btn) => {
      const name = cleanTiktok(f.input.value);
      if (!tiktokOk(name)) { fail(line, tr('ชื่อ TikTok ใช้ได้แค่ตัวอักษร ตัวเลข _ และ . (2-24 ตัว)')); return; }
      setBusy(btn, true);
      const r = await api('/tvx/account/tiktok', { tiktok: name });
      setBusy(btn, false);
      if (!r.success) { fail(line, errMsg(r)); return; }
      setAccount(r.account);
      ctl.close(true);
      toast(tr('บันทึกชื่อ TikTok แล้ว'), 'ok');
      redraw();
    };
    f.input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); save(ctl, $('.btn-primary', ctl.el)); } });
    const ctl = modal({
      title: required ? tr('ตั้งชื่อบัญชี TikTok ก่อนเล่น') : tr('เปลี่ยนชื่อ TikTok'),
      lead: tr('ใช้ชื่อเดียวกับช่องที่คุณไลฟ์ — เปลี่ยนได้ทุก 7 วัน'),
      body: h('div.ac-dialog', f.el, line),
      actions: [{ label: tr('ยกเลิก') }, { label: tr('บันทึก'), kind: 'btn-primary', onClick: save }],
    });
    ctl.el.classList.add('ac-tiktok-modal');
    return ctl;
  }

  function robloxModal() {
    const f = field({ label: tr('ชื่อผู้ใช้ Roblox'), maxlength: 20, icon: 'cube', name: 'roblox' });
    const line = errLine();
    const save = async (ctl, btn) => {
      const name = String(f.input.value).trim();
      if (!robloxOk(name)) { fail(line, tr('ชื่อ Roblox ใช้ได้แค่ตัวอักษรอังกฤษ ตัวเลข และ _ (3-20 ตัว)')); return; }
      setBusy(btn, true);
      const r = await api('/tvx/account/roblox', { roblox: name });
      setBusy(btn, false);
      if (!r.success) { fail(line, errMsg(r)); return; }
      setAccount(r.account);
      ctl.close(true);
      toast(tr('บันทึกชื่อ Roblox แล้ว'), 'ok');
      redraw();
    };
    const ctl = modal({
      title: tr('ตั้งชื่อ Roblox'), lead: tr('ตั้งได้ครั้งเดียว — ตรวจให้ถูกก่อนบันทึก'),
      body: h('div.ac-dialog', f.el, line),
      actions: [{ label: tr('ยกเลิก') }, { label: tr('บันทึก'), kind: 'btn-primary', onClick: save }],
    });
    ctl.el.classList.add('ac-roblox-modal');
    return ctl;
  }

  /* ── cards ── */

  function profileCard(acc) {
    const cam = h('button.ac-cam', { type: 'button', title: tr('เปลี่ยนรูป'), attrs: { 'aria-label': tr('เปลี่ยนรูป') }, on: { click: pickAvatar } }, icon('camera'));
    const fig = (label, value) => h('div.ac-fig', h('small', label), h('b', value));
    const remove = acc.customAvatar ? h('button.link-btn.ac-remove', {
      type: 'button',
      on: {
        click: async () => {
          const r = await api('/tvx/account/avatar/remove');
          if (!r.success) { toast(errMsg(r), 'err'); return; }
          setAccount(r.account);
          redraw();
        },
      },
    }, tr('ลบรูปโปรไฟล์')) : null;
    return h('section.pcard.ac-profile',
      h('div.ac-av', avatarEl(acc, 'xl'), cam),
      h('h2', String(acc.username || '')),
      h('p.muted', acc.email ? String(acc.email) : tr('ยังไม่มีอีเมล')),
      h('div.ac-figs',
        fig(tr('สมัครเมื่อ'), fmtDate(acc.createdAt)),
        fig(tr('อุปกรณ์'), nf(acc.devices || 0) + ' / ' + nf(acc.maxDevices || 1)),
        fig('TikTok', acc.tiktok ? '@' + acc.tiktok : '—')),
      remove);
  }

  function detailsCard(acc) {
    const user = field({ label: tr('ชื่อผู้ใช้'), value: acc.username || '', maxlength: 24, icon: 'user', name: 'username' });
    const mail = field({ label: tr('อีเมล'), value: acc.email || '', type: 'email', icon: 'mail', name: 'email' });
    const np = field({ label: acc.hasPassword ? tr('รหัสผ่านใหม่ (เว้นว่างถ้าไม่เปลี่ยน)') : tr('ตั้งรหัสผ่าน'), type: 'password', icon: 'key', name: 'newPassword', autocomplete: 'new-password' });
    const cur = acc.hasPassword ? field({ label: tr('รหัสผ่านปัจจุบัน (ยืนยันการเปลี่ยนแปลง)'), type: 'password', icon: 'lock', name: 'currentPassword', autocomplete: 'current-password' }) : null;
    const line = errLine();
    const btn = h('button.btn.btn-primary.js-save', { type: 'submit' }, icon('save'), h('span', tr('บันทึกการเปลี่ยนแปลง')));
    const form = h('form.ac-form', {
      on: {
        submit: async (e) => {
          e.preventDefault();
          line.textContent = '';
          const d = detailsBody(S.account || {}, {
            username: user.input.value, email: mail.input.value, newPassword: np.input.value, current: cur ? cur.input.value : '',
          });
          if (d.error) { fail(line, tr(d.error)); return; }
          if (d.nothing) { toast(tr('ไม่มีอะไรเปลี่ยน'), 'info'); return; }
          setBusy(btn, true);
          const r = await api('/tvx/account/update', d.body);
          setBusy(btn, false);
          if (!r.success) { fail(line, errMsg(r)); return; }
          setAccount(r.account);
          toast(tr('บันทึกข้อมูลบัญชีแล้ว'), 'ok');
          redraw();
        },
      },
    }, h('div.ac-grid2', user.el, mail.el), h('div.ac-grid2', np.el, cur ? cur.el : null), line, h('div.ac-actions', btn));
    return h('section.pcard.ac-details', h('div.pcard-h', h('h3', tr('ข้อมูลบัญชี')), h('p', tr('ชื่อผู้ใช้ อีเมล และรหัสผ่าน'))), form);
  }

  function linkRow(iconName, title, value, sub, action, cls) {
    return h('div.ac-link', { class: cls || null }, h('span.ac-link-ic', icon(iconName)),
      h('div.ac-link-t', h('b', title), h('span', value), sub ? h('small', sub) : null), action);
  }

  function linkedCard(acc) {
    const locked = changeLocked(acc);
    const tk = linkRow('tiktok', 'TikTok', acc.tiktok ? '@' + acc.tiktok : tr('ยังไม่ได้ตั้ง'),
      locked ? tr('เปลี่ยนได้อีกครั้ง {d}', { d: fmtDateTime(acc.tiktokChangeAt) }) : tr('เปลี่ยนได้ทุก 7 วัน'),
      h('button.btn.btn-ghost.btn-sm.js-tiktok', { type: 'button', disabled: locked, on: { click: () => tiktokModal(false) } },
        h('span', acc.tiktok ? tr('เปลี่ยน') : tr('ตั้งชื่อ'))), 'ac-tk');
    const rb = linkRow('cube', 'Roblox', acc.roblox ? String(acc.roblox) : tr('ยังไม่ได้ตั้ง (ไม่บังคับ)'),
      acc.roblox ? tr('ตั้งแล้ว — ติดต่อแอดมินเพื่อเปลี่ยน') : tr('ตั้งได้ครั้งเดียว'),
      acc.roblox ? h('span.chip.ok', icon('check'), tr('ตั้งแล้ว'))
        : h('button.btn.btn-ghost.btn-sm.js-roblox', { type: 'button', on: { click: robloxModal } }, h('span', tr('ตั้งชื่อ'))), 'ac-rb');
    const d = acc.discord && typeof acc.discord === 'object' ? acc.discord : null;
    let dAction;
    if (d) {
      dAction = h('button.btn.btn-ghost.btn-sm.js-unlink', {
        type: 'button',
        on: {
          click: async () => {
            const ok = await confirmDialog(tr('ยกเลิกการเชื่อม Discord?'), tr('เข้าสู่ระบบด้วย Discord ไม่ได้อีกจนกว่าจะเชื่อมใหม่'), tr('ยกเลิกการเชื่อม'), true);
            if (!ok) return;
            const r = await api('/tvx/discord/unlink');
            if (!r.success) { toast(errMsg(r), 'err'); return; }
            setAccount(r.account);
            redraw();
          },
        },
      }, h('span', tr('ยกเลิกการเชื่อม')));
    } else {
      dAction = h('button.btn.btn-discord.btn-sm.js-link', {
        type: 'button',
        on: {
          click: async () => {
            setBusy(dAction, true);
            const r = await api('/tvx/discord/link');
            setBusy(dAction, false);
            if (!r.success || typeof r.url !== 'string' || !r.url) { toast(errMsg(r), 'err'); return; }
            if (!(await openExternal(r.url))) return;
            toast(tr('ยืนยันในเบราว์เซอร์แล้วกลับมาที่โปรแกรม'), 'info');
            window.addEventListener('focus', async () => {
              await refreshMe();
              redraw();
            }, { once: true });
          },
        },
      }, icon('discord'), h('span', tr('เชื่อม Discord')));
    }
    const dc = linkRow('discord', 'Discord', d ? String(d.name || d.id || '') : tr('ยังไม่ได้เชื่อม'), null, dAction, 'ac-dc');
    return h('section.pcard.ac-linked', h('div.pcard-h', h('h3', tr('บัญชีที่เชื่อมต่อ')), h('p', tr('TikTok ใช้กับเกมและระบบไลฟ์ · Roblox ใช้กับเกม Roblox'))), tk, rb, dc);
  }

  function devicesCard(acc) {
    const out = h('button.btn.btn-ghost.js-logout', { type: 'button', on: { click: () => optCall('App', 'logout', false) } }, icon('logout'), h('span', tr('ออกจากระบบ')));
    const all = h('button.btn.btn-danger.js-logout-all', {
      type: 'button',
      on: {
        click: async () => {
          const ok = await confirmDialog(tr('ออกจากระบบทุกเครื่อง?'), tr('ทุกเครื่องอื่นที่เข้าสู่ระบบบัญชีนี้จะถูกออกจากระบบ'), tr('ออกจากระบบทุกเครื่อง'), true);
          if (!ok) return;
          setBusy(all, true);
          const r = await api('/tvx/logout-all');
          setBusy(all, false);
          if (!r.success) { toast(errMsg(r), 'err'); return; }
          toast(tr('ออกจากระบบเครื่องอื่นทั้งหมดแล้ว'), 'ok');
        },
      },
    }, icon('users'), h('span', tr('ออกจากระบบทุกเครื่อง')));
    return h('section.pcard.ac-devices', h('div.pcard-h', h('h3', tr('อุปกรณ์และการเข้าสู่ระบบ')),
      h('p', tr('บัญชีผูกกับเครื่อง {n} / {m} เครื่อง — ย้ายเครื่องติดต่อแอดมิน', { n: nf(acc.devices || 0), m: nf(acc.maxDevices || 1) }))),
    h('div.ac-actions', out, all));
  }

  function render(root) {
    pageRoot = root;
    clear(root);
    const acc = S.account;
    if (!acc) return;
    append(root,
      h('div.page-head', h('div', h('div.eyebrow', 'ACCOUNT'), h('h1', tr('บัญชีของฉัน')), h('div.page-sub', tr('จัดการโปรไฟล์ การเชื่อมต่อ และความปลอดภัย')))),
      h('div.ac-cols', profileCard(acc), h('div.ac-right', detailsCard(acc), linkedCard(acc), devicesCard(acc))));
  }

  if (typeof Pages !== 'undefined') Pages.account = { render };
  return { tiktokModal, pickAvatar, render, uploadAvatar, shrink, detailsBody, cleanTiktok, tiktokOk, robloxOk, changeLocked };
})();
