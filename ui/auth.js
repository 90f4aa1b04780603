'use strict';
// The sign-in card: sign in, register, forgot password, reset with a 6-digit code, waiting for
// Discord, and the first-time TikTok name. Input is checked on the page before any server call;
// server messages are shown as they come.

var Auth = window.Auth = (function () {
  const MODES = ['login', 'register', 'forgot', 'reset', 'discord', 'tiktok'];
  const USERNAME = /^[A-Za-z0-9_.]{3,24}$/;
  const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
  const TIKTOK = /^[A-Za-z0-9_.]{2,24}$/;

  let mode = 'login';
  let resetEmail = '';
  let opts = {};

  function card() { return document.getElementById('authCard'); }

  function show(m, options) {
    mode = MODES.indexOf(m) >= 0 ? m : 'login';
    opts = options || {};
    const el = card();
    if (el) {
      clear(el);
      el.classList.remove('swap');
      void el.offsetWidth; // restart the entrance animation
      el.classList.add('swap');
      DRAW[mode](el);
      focusFirstField(el);
    }
    showScreen('auth');
    applyStatic();
    performance.mark('tvx:auth');
  }

  // Each step starts in its first field, unless the user is already typing in it or the focus
  // is somewhere else (a dialog over the card keeps it).
  function focusFirstField(el) {
    setTimeout(() => {
      const first = el.querySelector('input:not([type="hidden"]):not([disabled])');
      const active = document.activeElement;
      const free = !active || active === document.body || (el.contains(active) && active.tagName !== 'INPUT');
      if (!first || !first.isConnected || !free) return;
      // Not under a dialog that opened meanwhile: the field must be what shows at its place.
      const r = first.getBoundingClientRect();
      const shown = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (shown && el.contains(shown)) first.focus();
    }, 80);
  }

  // ── building blocks ──
  function submitBtn(label) {
    return h('button.btn.btn-primary.btn-lg.btn-block', { type: 'submit' }, h('span', label));
  }

  function tabs(second) {
    const b = (label, target, on) => h('button', {
      type: 'button', class: on ? 'on' : null, data: { sfx: 'select' },
      on: { click: () => { if (!on) show(target); } },
    }, label);
    return h('div.auth-tabs', { class: second ? 'second' : null },
      h('i.pill'),
      b(tr('เข้าสู่ระบบ'), 'login', !second),
      b(tr('สมัครสมาชิก'), 'register', second));
  }

  function backLink(label, target) {
    return h('button.link-btn.auth-back', { type: 'button', data: { sfx: 'back' }, on: { click: () => show(target) } },
      icon('chev-left'), label);
  }

  // A form whose submit runs `run(fail)`; `fail(text)` shows the error line, plays the error
  // sound and shakes the form. The button is busy while the call runs.
  function form(children, run) {
    const err = h('div.err-text', { attrs: { role: 'alert' } });
    const f = h('form', { attrs: { novalidate: true } }, children, err);
    let busy = false;
    const fail = (text) => {
      err.textContent = text;
      if (window.SFX) SFX.play('err');
      f.classList.remove('shake');
      void f.offsetWidth;
      f.classList.add('shake');
    };
    f.addEventListener('submit', async (e) => {
      e.preventDefault();
      if (busy) return;
      err.textContent = '';
      const btn = f.querySelector('button[type="submit"]');
      busy = true;
      setBusy(btn, true);
      try {
        await run(fail);
      } catch (ex) {
        fail(errText(ex) || tr('เกิดข้อผิดพลาด ลองใหม่อีกครั้ง'));
      } finally {
        busy = false;
        if (btn && btn.isConnected) setBusy(btn, false);
      }
    });
    return f;
  }

  function discordButton() {
    return h('button.btn.btn-discord.btn-lg.btn-block', { type: 'button', on: { click: discordLogin } },
      icon('discord'), h('span', tr('เข้าสู่ระบบด้วย Discord')));
  }

  // After any successful sign-in (password, registration, Discord).
  function signedIn(answer) {
    const account = answer.account;
    S.account = account;
    if (!account || !account.tiktok) {
      show('tiktok', { first: true });
      return;
    }
    // The form stays busy until the application's pages, loaded after the card, are in.
    App.enter(account, !!answer.created);
    return App.ready;
  }

  // ── six code boxes ──
  function codeBoxes() {
    const boxes = [];
    for (let i = 0; i < 6; i++) {
      boxes.push(h('input', {
        type: 'text', maxLength: 6, autocomplete: 'one-time-code',
        attrs: { inputmode: 'numeric', 'aria-label': String(i + 1) },
        spellcheck: false,
      }));
    }
    boxes.forEach((box, i) => {
      box.addEventListener('input', () => {
        const digits = box.value.replace(/\D/g, '');
        box.value = digits ? digits[digits.length - 1] : '';
        if (digits && i < 5) boxes[i + 1].focus();
      });
      box.addEventListener('keydown', (e) => {
        if (e.key === 'Backspace' && !box.value && i > 0) {
          e.preventDefault();
          boxes[i - 1].focus();
        }
      });
      box.addEventListener('paste', (e) => {
        const text = (e.clipboardData || window.clipboardData).getData('text') || '';
        const digits = text.replace(/\D/g, '').slice(0, 6);
        if (!digits) return;
        e.preventDefault();
        for (let k = 0; k < 6; k++) boxes[k].value = digits[k] || '';
        boxes[Math.min(digits.length, 5)].focus();
      });
    });
    const el = h('div.code-inputs', boxes);
    return { el, boxes, value: () => boxes.map((b) => b.value).join('') };
  }

  // ── modes ──
  const DRAW = {
    login(el) {
      const id = field({ label: tr('อีเมล หรือ ชื่อผู้ใช้'), icon: 'user', autocomplete: 'username', name: 'identifier' });
      const pw = field({ label: tr('รหัสผ่าน'), icon: 'key', type: 'password', autocomplete: 'current-password', name: 'password' });
      const f = form([
        id.el, pw.el,
        h('button.link-btn.accent.auth-forgot', { type: 'button', on: { click: () => show('forgot') } }, tr('ลืมรหัสผ่าน?')),
        submitBtn(tr('เข้าสู่ระบบ')),
      ], async (fail) => {
        const identifier = id.input.value.trim();
        const password = pw.input.value;
        if (!identifier || !password) return fail(tr('กรอกข้อมูลให้ครบ'));
        const r = await api('/tvx/login', { identifier, password });
        if (mode !== 'login') return undefined;
        if (!r.success) return fail(errMsg(r));
        return signedIn(r);
      });
      append(el,
        h('h2', tr('ยินดีต้อนรับกลับ')),
        h('p.lead', tr('เข้าสู่ระบบเพื่อเล่นเกมและใช้ระบบไลฟ์')),
        tabs(false), f,
        h('div.divider', tr('หรือ')),
        discordButton());
    },

    register(el) {
      const user = field({ label: tr('ชื่อผู้ใช้'), icon: 'user', maxlength: 24, autocomplete: 'username', name: 'username', help: tr('ตัวอักษรอังกฤษ ตัวเลข _ และ . ยาว 3-24 ตัว') });
      const mail = field({ label: tr('อีเมล'), icon: 'mail', type: 'email', autocomplete: 'email', name: 'email' });
      const pw = field({ label: tr('รหัสผ่าน'), icon: 'key', type: 'password', autocomplete: 'new-password', name: 'password', help: tr('อย่างน้อย 8 ตัวอักษร') });
      const f = form([user.el, mail.el, pw.el, submitBtn(tr('สร้างบัญชี'))], async (fail) => {
        const username = user.input.value.trim();
        const email = mail.input.value.trim();
        const password = pw.input.value;
        if (!USERNAME.test(username)) return fail(tr('ชื่อผู้ใช้: ตัวอักษรอังกฤษ ตัวเลข _ และ . ยาว 3-24 ตัว'));
        if (!EMAIL.test(email)) return fail(tr('รูปแบบอีเมลไม่ถูกต้อง'));
        if (password.length < 8) return fail(tr('รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร'));
        const r = await api('/tvx/register', { username, email, password });
        if (mode !== 'register') return undefined;
        if (!r.success) return fail(errMsg(r));
        return signedIn(r);
      });
      append(el,
        h('h2', tr('สร้างบัญชี TORVEX')),
        tabs(true), f,
        h('div.divider', tr('หรือ')),
        discordButton());
    },

    forgot(el) {
      const mail = field({ label: tr('อีเมลของบัญชี'), icon: 'mail', type: 'email', autocomplete: 'email', name: 'email', value: resetEmail });
      const f = form([mail.el, submitBtn(tr('ส่งรหัส 6 หลัก'))], async (fail) => {
        const email = mail.input.value.trim();
        if (!EMAIL.test(email)) return fail(tr('รูปแบบอีเมลไม่ถูกต้อง'));
        const r = await api('/tvx/forgot', { email });
        if (mode !== 'forgot') return undefined;
        if (!r.success) return fail(errMsg(r));
        resetEmail = email;
        toast(r.message || tr('ส่งรหัสแล้ว — ตรวจอีเมลของคุณ'), 'ok');
        return show('reset');
      });
      append(el,
        backLink(tr('กลับไปหน้าเข้าสู่ระบบ'), 'login'),
        h('h2', tr('ลืมรหัสผ่าน')),
        h('p.lead', tr('กรอกอีเมลของบัญชี เราจะส่งรหัส 6 หลักไปให้ (หมดอายุใน 15 นาที)')),
        f);
    },

    reset(el) {
      const code = codeBoxes();
      const pw = field({ label: tr('รหัสผ่านใหม่'), icon: 'key', type: 'password', autocomplete: 'new-password', name: 'password', help: tr('อย่างน้อย 8 ตัวอักษร') });
      const pw2 = field({ label: tr('ยืนยันรหัสผ่านใหม่'), icon: 'key', type: 'password', autocomplete: 'new-password', name: 'password2' });
      const f = form([
        h('div.field', h('label', tr('รหัส 6 หลักจากอีเมล')), code.el),
        pw.el, pw2.el, submitBtn(tr('ตั้งรหัสผ่านใหม่')),
      ], async (fail) => {
        const c = code.value();
        if (!/^\d{6}$/.test(c)) return fail(tr('กรอกรหัส 6 หลักให้ครบ'));
        if (pw.input.value.length < 8) return fail(tr('รหัสผ่านต้องยาวอย่างน้อย 8 ตัวอักษร'));
        if (pw.input.value !== pw2.input.value) return fail(tr('รหัสผ่านทั้งสองช่องไม่ตรงกัน'));
        const r = await api('/tvx/reset', { email: resetEmail, code: c, password: pw.input.value });
        if (mode !== 'reset') return undefined;
        if (!r.success) return fail(errMsg(r));
        toast(r.message || tr('ตั้งรหัสผ่านใหม่แล้ว'), 'ok');
        return show('login');
      });
      append(el,
        backLink(tr('ส่งรหัสอีกครั้ง'), 'forgot'),
        h('h2', tr('ตั้งรหัสผ่านใหม่')),
        h('p.lead', tr('เราส่งรหัสไปที่ {email} แล้ว', { email: resetEmail })),
        f);
    },

    discord(el) {
      append(el, h('div.waiting',
        h('div.ring', icon('discord')),
        h('h2', tr('รอการยืนยันจาก Discord')),
        h('p', tr('เราเปิดหน้า Discord ในเบราว์เซอร์แล้ว — กดยืนยันที่นั่น แล้วกลับมาที่โปรแกรมนี้')),
        h('button.btn.btn-ghost', {
          type: 'button',
          on: {
            click: () => {
              invoke('tvx_discord_cancel').catch(() => {});
              show('login');
            },
          },
        }, h('span', tr('ยกเลิก')))));
    },

    tiktok(el) {
      const first = !!opts.first;
      const name = field({ label: tr('ชื่อบัญชี TikTok (ไม่ต้องใส่ @)'), icon: 'tiktok', placeholder: 'yourname', maxlength: 30, name: 'tiktok' });
      const f = form([
        name.el,
        h('div.note', icon('info'), h('span', tr('ใช้ชื่อเดียวกับช่องที่คุณไลฟ์ — เปลี่ยนได้ทุก 7 วัน'))),
        submitBtn(tr('บันทึกและเริ่มใช้งาน')),
      ], async (fail) => {
        const tiktok = name.input.value.trim().replace(/^@+/, '');
        if (!TIKTOK.test(tiktok)) return fail(tr('ชื่อ TikTok ใช้ได้แค่ตัวอักษร ตัวเลข _ และ . (2-24 ตัว)'));
        const r = await api('/tvx/account/tiktok', { tiktok });
        if (mode !== 'tiktok') return undefined;
        if (!r.success) return fail(errMsg(r));
        toast(tr('บันทึกชื่อ TikTok แล้ว'), 'ok');
        return App.enter(r.account || Object.assign({}, S.account, { tiktok }), first);
      });
      append(el,
        h('div.icon-box', icon('tiktok')),
        h('h2', tr('ตั้งชื่อบัญชี TikTok')),
        h('p.lead', tr('ขั้นตอนสุดท้ายก่อนเริ่มใช้งาน — เกมและระบบไลฟ์จะเชื่อมกับช่องนี้')),
        f,
        h('button.link-btn.auth-center', { type: 'button', on: { click: () => App.logout(true) } }, tr('ออกจากระบบ')));
    },
  };

  async function discordLogin() {
    show('discord');
    let r;
    try {
      r = await invoke('tvx_discord_login');
    } catch (e) {
      r = { success: false, code: 'IPC', message: errText(e) };
    }
    if (mode !== 'discord') return; // cancelled or moved on: a late answer never signs in
    if (r && r.success) {
      signedIn(r);
      return;
    }
    show('login');
    if (!r || r.code !== 'CANCELLED') toast(errMsg(r), 'err');
  }

  return {
    show,
    get mode() { return mode; },
    get resetEmail() { return resetEmail; },
  };
})();
