'use strict';
// Live module: speech engines. A text becomes a player: helper speech (online neural voice,
// online text-to-speech, the helper's offline voice) or the machine's own voices (Web Speech
// API), tried in a fixed order per voice type, with a circuit breaker that rests a failing
// engine for a minute. Pure choices (order, breaker, voice matching) are apart from the I/O.
(function (M) {
  const V = M.voice = M.voice || {};
  const isObj = M.isObj;

  V.VOICE_TYPES = [
    { value: 'google', label: 'ผู้หญิง 1 (Google)' },
    { value: 'female', label: 'ผู้หญิง 2 (Edge Neural)' },
    { value: 'male', label: 'ผู้ชาย (Edge Neural)' },
    { value: 'random', label: 'สุ่มชาย/หญิง' },
  ];
  // "offline" is the helper's own espeak-ng voice (tts.local). It sits right before the
  // machine's voices: it needs no internet, so chat is still heard when every online engine is
  // down, but it sounds robotic next to the online voices, so it never goes ahead of them; and
  // it comes before the Web Speech API because many machines have no Thai voice at all.
  V.TTS_ENGINE_ORDER = Object.freeze({
    google: ['google', 'edge', 'offline', 'local'],
    female: ['edge', 'google', 'offline', 'local'],
    male: ['edge', 'offline', 'local', 'google'],
  });
  V.NEURAL_VOICE_MAP = Object.freeze({ female: 'th-TH-PremwadeeNeural', male: 'th-TH-NiwatNeural' });
  const HELPER_CMD = { edge: 'tts.edge', google: 'tts.google', offline: 'tts.local' };
  const REST_MS = 60000;
  const FAILS_TO_REST = 3;
  const ENGINE_WAIT_MS = 12000; // a helper engine that has not answered by then counts as failed
  const TEXT_MAX = 300;
  const AUDIO_B64_MAX = 12 << 20;

  // {type, gender, engines}; rand() in [0, 1) draws the gender of "random".
  V.resolveVoice = function (voiceType, rand) {
    let type = ['google', 'female', 'male', 'random'].indexOf(voiceType) >= 0 ? voiceType : 'google';
    if (type === 'random') type = (rand ? rand() : Math.random()) < 0.5 ? 'female' : 'male';
    return { type, gender: type === 'male' ? 'male' : 'female', engines: V.TTS_ENGINE_ORDER[type].slice() };
  };

  // ── circuit breaker: one record per helper engine ──
  V.newHealth = () => ({ edge: { fails: 0, restUntil: 0 }, google: { fails: 0, restUntil: 0 }, offline: { fails: 0, restUntil: 0 } });
  V.health = V.newHealth();
  V.resting = (health, engine, now) => !!(health[engine] && health[engine].restUntil > now);
  V.engineOk = (health, engine) => { const r = health[engine]; if (r) { r.fails = 0; r.restUntil = 0; } };
  V.engineFailed = function (health, engine, now) {
    const r = health[engine];
    if (!r) return;
    r.fails += 1;
    if (r.fails >= FAILS_TO_REST) { r.fails = 0; r.restUntil = now + REST_MS; }
  };

  // The helper hands over a TikTok event as {type, data}; the page's own test buttons give the
  // fields flat. Both become one flat record carrying its type.
  V.tiktokEvent = (d) => (isObj(d) && isObj(d.data) ? Object.assign({}, d.data, { type: d.type }) : d);

  const clampNum = (v, lo, hi, dflt) => { const n = Number(v); return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : dflt; };
  V.edgeArgs = (text, gender, s) => ({
    text,
    voice: V.NEURAL_VOICE_MAP[gender === 'male' ? 'male' : 'female'],
    rate: Math.round((clampNum(s.rate, 0.5, 2, 1) - 1) * 100),
    pitch: Math.round((clampNum(s.pitch, 0.5, 2, 1) - 1) * 50),
    volume: Math.round(clampNum(s.volume, 0, 100, 100) - 100),
  });
  // The offline voice speaks in the rule's gender, speed and pitch itself.
  V.offlineArgs = (text, gender, s) => ({
    text,
    lang: V.hasThai(text) ? 'th' : 'en',
    gender: gender === 'male' ? 'male' : 'female',
    rate: clampNum(s.rate, 0.5, 2, 1),
    pitch: clampNum(s.pitch, 0.5, 2, 1),
  });
  V.hasThai = (s) => /[\u0E00-\u0E7F]/.test(s);
  V.readable = (s) => /[\p{L}\p{N}]/u.test(s);

  // The machine's voices: gender by name ("female" is tested before "male", which it contains).
  const FEMALE = ['premwadee', 'kanya', 'narisa', 'zira', 'hazel', 'susan', 'samantha', 'victoria'];
  const MALE = ['pattara', 'narongrit', 'david', 'mark', 'george', 'daniel', 'alex'];
  V.voiceGender = function (name) {
    const n = String(name || '').toLowerCase();
    if (n.includes('female') || FEMALE.some((w) => n.includes(w))) return 'female';
    if (n.includes('male') || MALE.some((w) => n.includes(w))) return 'male';
    return null;
  };
  V.pickMachineVoice = function (voices, gender, text) {
    let pool = Array.isArray(voices) ? voices : [];
    if (V.hasThai(text)) pool = pool.filter((v) => String(v.lang || '').replace(/_/g, '-').toLowerCase() === 'th-th');
    return pool.find((v) => V.voiceGender(v.name) === gender) || null;
  };

  // What the bytes are, by their first bytes; anything else (an HTML error page, nothing) is no audio.
  V.audioType = function (b) {
    if (!b || b.length < 4) return null;
    if (b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46) return 'audio/wav';
    if (b[0] === 0x49 && b[1] === 0x44 && b[2] === 0x33) return 'audio/mpeg';
    if (b[0] === 0xff && (b[1] & 0xe0) === 0xe0) return 'audio/mpeg';
    if (b[0] === 0x4f && b[1] === 0x67 && b[2] === 0x67 && b[3] === 0x53) return 'audio/ogg';
    return null;
  };
  function decodeB64(s) {
    if (typeof s !== 'string' || !s || s.length > AUDIO_B64_MAX) return null;
    try {
      const bin = atob(s);
      const out = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
      return out;
    } catch (_) {
      return null;
    }
  }

  // ── players: play() resolves when the speech ends or fails; stop() ends it at once ──
  function audioPlayer(bytes, type, volume, rate) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    let el = null;
    let finish = null;
    let over = false;
    const release = () => { if (!over) { over = true; URL.revokeObjectURL(url); } };
    return {
      kind: 'audio',
      get el() { return el; },
      play() {
        if (over) return Promise.resolve();
        return new Promise((resolve) => {
          el = new Audio();
          finish = () => { finish = null; try { el.pause(); } catch (_) { /* gone */ } release(); resolve(); };
          el.addEventListener('ended', () => finish && finish());
          el.addEventListener('error', () => finish && finish());
          el.volume = volume;
          // Loading a source resets playbackRate to defaultPlaybackRate: set both, and the rate
          // again once the source is loaded. The voice keeps its pitch at any speed.
          el.preservesPitch = true;
          el.defaultPlaybackRate = rate;
          el.src = url;
          el.playbackRate = rate;
          el.addEventListener('loadedmetadata', () => { el.playbackRate = rate; }, { once: true });
          const p = el.play();
          if (p && typeof p.catch === 'function') p.catch(() => finish && finish());
        });
      },
      stop() { if (finish) finish(); else release(); },
    };
  }

  function machinePlayer(text, voice, s) {
    const synth = window.speechSynthesis;
    let finish = null;
    return {
      kind: 'speech',
      play() {
        return new Promise((resolve) => {
          const u = new SpeechSynthesisUtterance(text);
          u.voice = voice;
          u.lang = voice.lang || (V.hasThai(text) ? 'th-TH' : '');
          u.volume = clampNum(s.volume, 0, 100, 100) / 100;
          u.pitch = clampNum(s.pitch, 0.5, 2, 1);
          u.rate = clampNum(s.rate, 0.5, 2, 1);
          finish = () => { finish = null; resolve(); };
          u.onend = () => finish && finish();
          u.onerror = () => finish && finish();
          try { synth.speak(u); } catch (_) { finish(); }
        });
      },
      // Cancelling cancels every utterance of the page; one item speaks at a time per queue.
      stop() { try { synth.cancel(); } catch (_) { /* no speech */ } if (finish) finish(); },
    };
  }

  function machineVoices() {
    try { return window.speechSynthesis && typeof SpeechSynthesisUtterance === 'function' ? window.speechSynthesis.getVoices() : null; } catch (_) { return null; }
  }

  function withTimeout(promise) {
    return new Promise((resolve) => {
      const timer = M.time.set(() => resolve(null), ENGINE_WAIT_MS);
      promise.then((v) => { M.time.clear(timer); resolve(v); }, () => { M.time.clear(timer); resolve(null); });
    });
  }

  async function askHelper(engine, text, gender, s) {
    const args = engine === 'edge' ? V.edgeArgs(text, gender, s)
      : engine === 'google' ? { text, lang: 'th' } : V.offlineArgs(text, gender, s);
    const r = await withTimeout(M.request(HELPER_CMD[engine], args));
    if (!r || !r.ok || !isObj(r.data)) return null;
    const bytes = decodeB64(r.data.audioBase64);
    const type = V.audioType(bytes);
    return type ? { bytes, type } : null;
  }

  // The text to speak, as the voices should hear it ('' when nothing readable is left).
  V.spokenText = function (text, readEmoji) {
    let s = String(text == null ? '' : text).slice(0, TEXT_MAX);
    const E = window.TVXLiveEmoji;
    if (E && typeof E.convertEmojisForTts === 'function') {
      try { s = E.convertEmojisForTts(s, readEmoji !== false); } catch (_) { /* spoken as it is */ }
    }
    s = s.replace(/[\u0000-\u001f\u007f]+/g, ' ').trim();
    return V.readable(s) ? s : '';
  };

  // A player for the text, or null when nothing speaks. `item` (optional) stops the search
  // once it has been killed.
  V.prepareTTS = async function (text, s, item) {
    if (!isObj(s) || !s.enabled) return null;
    const said = V.spokenText(text, s.readEmoji);
    if (!said) return null;
    if (clampNum(s.volume, 0, 100, 100) === 0) return null; // silent for every engine
    const v = V.resolveVoice(s.voiceType);
    for (const engine of v.engines) {
      if (item && item.dead) return null;
      if (engine === 'local') {
        const voice = V.pickMachineVoice(machineVoices(), v.gender, said);
        if (voice) return machinePlayer(said, voice, s);
        continue;
      }
      if (V.resting(V.health, engine, M.time.now())) continue;
      const audio = await askHelper(engine, said, v.gender, s);
      if (audio) {
        V.engineOk(V.health, engine);
        // Edge audio already carries its rate, pitch and volume; offline audio its rate and pitch.
        if (engine === 'edge') return audioPlayer(audio.bytes, audio.type, 1, 1);
        const volume = clampNum(s.volume, 0, 100, 100) / 100;
        return audioPlayer(audio.bytes, audio.type, volume, engine === 'google' ? clampNum(s.rate, 0.5, 2, 1) : 1);
      }
      V.engineFailed(V.health, engine, M.time.now());
    }
    return null;
  };

  // The emoji dictionary is its own file; when the page did not load it, fetch it next to us.
  function loadEmoji() {
    if (window.TVXLiveEmoji) return;
    const me = Array.from(document.scripts).find((sc) => /(^|\/)live\/voice-engines\.js(\?|$)/.test(sc.src || ''));
    const el = document.createElement('script');
    el.async = true;
    el.src = me ? me.src.replace(/voice-engines\.js(\?.*)?$/, 'tts-emoji.js$1') : 'live/tts-emoji.js';
    (document.head || document.documentElement).appendChild(el);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', loadEmoji, { once: true });
  else loadEmoji();
})(window.TVXLive._);
