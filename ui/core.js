'use strict';
// The host bridge, as injected by the shell (window.__TVX_HOST__) or imitated by mock.js.
// invoke(name, args) -> Promise of the command's JSON result (rejects with a text);
// listen(event, handler) -> Promise of an unlisten function.
const host = {
  invoke(name, args) {
    const bridge = window.__TVX_HOST__;
    if (!bridge) return Promise.reject('host bridge unavailable');
    return bridge.invoke(name, args || {});
  },
  listen(event, handler) {
    const bridge = window.__TVX_HOST__;
    if (!bridge) return Promise.resolve(() => {});
    return bridge.listen(event, handler);
  },
};
