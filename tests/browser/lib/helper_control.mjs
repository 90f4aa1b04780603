// The live helper's control channel as the launcher's pages use it, opened from a Chromium page on
// the helper's overlay origin (a loopback origin the helper accepts; its "not found" answer
// carries no page policy that would forbid the socket).
//
//   const ctrl = await openControl(browser, helper);     // helper from startHelper()
//   const res = await ctrl.cmd('win.add', { delta: 1 });  // the `res` frame {ok, data, error, code}
//   const snap = await ctrl.snapshot();                   // the snapshot the auth answer carried
//   const mark = await ctrl.mark();                       // events from here on
//   const evt = await ctrl.waitEvent('log', (d, arg) => d.text.includes(arg), 'วงล้อ', mark);
//
// waitEvent's predicate runs in the page (it is sent as source, so it sees only its arguments).
export async function openControl(browser, helper) {
  const page = await browser.newPage();
  await page.goto(`${helper.base}/no-such-page`);
  await page.evaluate(({ port, token }) => new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`);
    let seq = 0;
    const waiting = {};
    const events = [];
    window.__ctrl = {
      events,
      cmd: (cmd, args) => new Promise((res) => {
        const id = ++seq;
        waiting[id] = res;
        ws.send(JSON.stringify({ t: 'cmd', id, cmd, args }));
      }),
    };
    ws.onopen = () => ws.send(JSON.stringify({ t: 'auth', token }));
    ws.onmessage = (m) => {
      const f = JSON.parse(m.data);
      if (f.t === 'auth') { window.__ctrl.snapshot = f.d; resolve(); }
      if (f.t === 'evt') events.push({ e: f.e, d: f.d });
      if (f.t === 'res' && waiting[f.id]) { waiting[f.id](f); delete waiting[f.id]; }
    };
    ws.onclose = () => reject(new Error('control channel closed'));
  }), { port: helper.ctrl, token: helper.token });

  return {
    page,
    cmd: (name, args = {}) => page.evaluate(([n, a]) => window.__ctrl.cmd(n, a), [name, args]),
    snapshot: () => page.evaluate(() => window.__ctrl.snapshot),
    mark: () => page.evaluate(() => window.__ctrl.events.length),
    // The first event `e` after `from` that the predicate accepts.
    async waitEvent(e, predicate = () => true, arg = null, from = 0, timeout = 60_000) {
      const handle = await page.waitForFunction(([name, src, a, start]) => {
        const accept = new Function('return (' + src + ')')();
        return window.__ctrl.events.slice(start).find((ev) => ev.e === name && accept(ev.d, a)) || false;
      }, [e, predicate.toString(), arg, from], { timeout });
      return handle.jsonValue();
    },
  };
}
