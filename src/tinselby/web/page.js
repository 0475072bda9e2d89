// The page around the card: the canvas, the "tap to open" and "play again"
// screens, the page's events as the card's input, the frame loop's passes
// on the browser's timers, and the music through an audio worklet.
//
// The card's program (tinselby.js and .wasm) runs one pass of its frame loop
// per call of _tinselbyStep, which returns how long to wait before the next
// pass. Nothing here waits in a loop, so the browser stays free between
// passes. For tests, window.tinselbyClockRate (set before the page loads)
// runs the card's clock that many times faster; tinselby.onFrame(n), when
// set, is called after each presented frame.
'use strict';

const WIDTH = 176, HEIGHT = 220;
const SPEAKER_RATE = 22050;   // the card's speaker rate: the player renders at it
const clockRate = Number(window.tinselbyClockRate) > 0 ? Number(window.tinselbyClockRate) : 1;

const canvas = document.getElementById('card');
const context2d = canvas.getContext('2d', { alpha: false });
const screens = {
    opener: document.getElementById('opener'),
    again: document.getElementById('again'),
    writer: document.getElementById('writer'),
};
const openButton = document.getElementById('open');

// What tests and the curious can reach.
const tinselby = window.tinselby = {
    onFrame: null,
    loadedAt: performance.now(),
    readyAt: 0,
    firstFrameAt: 0,
    startedAt: 0,
};

// ---- the canvas, scaled by whole numbers of device pixels --------------------

function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor(Math.min(window.innerWidth * ratio / WIDTH,
                                                  window.innerHeight * ratio / HEIGHT)));
    canvas.style.width = (WIDTH * scale / ratio) + 'px';
    canvas.style.height = (HEIGHT * scale / ratio) + 'px';
}
window.addEventListener('resize', fitCanvas);
fitCanvas();

let frameImage = null;   // an ImageData over the program's RGBA frame, made once

// ---- sound ------------------------------------------------------------------

// The speaker of the card's sound layer. The audio context is made when the
// page loads (browsers keep it silent until a tap) so that the player is
// loaded by the time the card starts; the tap resumes it.
const sound = {
    context: null,
    node: null,
    music: null,       // gain for the music
    effects: null,     // gain for the sound effects
    ready: null,       // the player's loading
    voices: [],

    rate: 0,          // the rate the context was asked for (a browser may not offer it)

    prepare(rate) {
        if (this.context && this.rate === rate) return;
        if (this.context) this.context.close();
        const AudioContextClass = window.AudioContext || window.webkitAudioContext;
        if (!AudioContextClass) return;
        this.rate = rate;
        try {
            this.context = new AudioContextClass({ sampleRate: rate, latencyHint: 'playback' });
        } catch (e) {
            this.context = new AudioContextClass({ latencyHint: 'playback' });
        }
        this.music = this.context.createGain();
        this.effects = this.context.createGain();
        this.music.connect(this.context.destination);
        this.effects.connect(this.context.destination);
        const context = this.context;
        this.node = null;
        this.ready = context.audioWorklet
            ? context.audioWorklet.addModule('music-worklet.js').then(() => {
                if (context !== this.context) return;
                this.node = new AudioWorkletNode(context, 'tinselby-music',
                                                 { numberOfInputs: 0, outputChannelCount: [2] });
                this.node.connect(this.music);
              }).catch((e) => console.warn('The music player did not load:', e))
            : Promise.resolve();
    },
    open(rate) {
        this.prepare(rate);
        if (!this.context) return false;
        this.context.resume();
        return true;
    },
    close() {
        this.stopMusic();
        this.stopEffects();
        if (this.context) this.context.suspend();
    },
    suspend(suspended) {
        if (!this.context) return;
        if (suspended) this.context.suspend(); else this.context.resume();
    },
    volumes(music, effects) {
        if (this.music) this.music.gain.value = music;
        if (this.effects) this.effects.gain.value = effects;
    },
    post(message, transfer) {
        const context = this.context;
        this.ready.then(() => {
            if (this.node && context === this.context) this.node.port.postMessage(message, transfer || []);
        });
    },
    playMusic(bytes, loop, paused, interpolationTaps) {
        this.post({ cmd: 'play', bytes, loop, paused, interpolationTaps }, [bytes.buffer]);
    },
    loopMusic(loop) { this.post({ cmd: 'loop', loop }); },
    stopMusic() { if (this.context) this.post({ cmd: 'stop' }); },
    playEffect(voice, samples, rate) {
        if (!this.context) return;
        const buffer = this.context.createBuffer(1, samples.length, rate);
        const data = buffer.getChannelData(0);
        for (let i = 0; i < samples.length; ++i) data[i] = samples[i] / 32768;
        const source = this.context.createBufferSource();
        source.buffer = buffer;
        source.connect(this.effects);
        if (this.voices[voice]) this.voices[voice].stop();
        this.voices[voice] = source;
        source.start();
    },
    stopEffects() {
        for (const v of this.voices) if (v) v.stop();
        this.voices = [];
    },
};

// ---- the screen held awake while the card runs --------------------------------

let wakeLock = null;
let wantWake = false;
function holdScreen(hold) {
    wantWake = hold;
    if (!('wakeLock' in navigator)) return;
    if (hold && !wakeLock && document.visibilityState === 'visible') {
        navigator.wakeLock.request('screen').then((lock) => {
            wakeLock = lock;
            lock.addEventListener('release', () => { if (wakeLock === lock) wakeLock = null; });
            if (!wantWake) lock.release();
        }).catch(() => {});
    } else if (!hold && wakeLock) {
        wakeLock.release();
        wakeLock = null;
    }
}

// ---- the program ------------------------------------------------------------

var Module = {
    locateFile: (path) => path,
    tinselbyNow: () => performance.now() * clockRate,
    tinselbySound: sound,
    tinselbyHoldScreen: holdScreen,
    tinselbyDisplayOpen(open) {
        if (open) {
            context2d.fillStyle = '#000';
            context2d.fillRect(0, 0, WIDTH, HEIGHT);
        }
    },
    tinselbyShowFrame(rgba, frame) {
        if (!frameImage)
            frameImage = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, rgba, WIDTH * HEIGHT * 4),
                                       WIDTH, HEIGHT);
        context2d.putImageData(frameImage, 0, 0);
        if (frame === 1 && !tinselby.firstFrameAt) tinselby.firstFrameAt = performance.now();
        if (tinselby.onFrame) tinselby.onFrame(frame);
    },
    // The program's wasm, loaded here so that a failure shows on the page.
    instantiateWasm(imports, receive) {
        const compiled = WebAssembly.instantiateStreaming
            ? WebAssembly.instantiateStreaming(fetch('tinselby.wasm'), imports)
                .catch(() => fetchBytes().then((bytes) => WebAssembly.instantiate(bytes, imports)))
            : fetchBytes().then((bytes) => WebAssembly.instantiate(bytes, imports));
        compiled.then((r) => receive(r.instance, r.module)).catch(loadFailed);
        return {};
    },
    onAbort() { loadFailed(); },
    onRuntimeInitialized() {
        tinselby.readyAt = performance.now();
        openButton.disabled = false;
        openButton.textContent = 'Tap to open';
        greetingFromAddress();
    },
};

// The wasm's bytes (for servers that do not label it application/wasm).
function fetchBytes() {
    return fetch('tinselby.wasm').then((r) => {
        if (!r.ok) throw new Error(`tinselby.wasm: ${r.status}`);
        return r.arrayBuffer();
    });
}

// The program did not load (a page opened from a file, a server without the
// wasm, a browser without WebAssembly).
function loadFailed() {
    openButton.disabled = true;
    openButton.textContent = 'The card could not load';
    notice.textContent = 'Open it from a web server (for example python3 -m http.server -d out/web) in a ' +
                         'browser with WebAssembly.';
    notice.hidden = false;
}

let timer = 0;
let running = false;

function schedule(wait) {
    if (timer) clearTimeout(timer);
    timer = 0;
    if (wait === -1) { ended(); return; }
    if (wait === -2) return;   // suspended: only an event brings work
    timer = setTimeout(step, wait / clockRate);
}

function step() {
    timer = 0;
    schedule(Module._tinselbyStep());
}

// An event queued a message: run a pass now rather than at the next frame.
function wake() {
    if (running) schedule(0);
}

function start() {
    greetingFromAddress();   // the address as it is now decides the greeting
    showScreen(null);
    sound.prepare(SPEAKER_RATE);
    running = true;
    tinselby.startedAt = performance.now();
    tinselby.firstFrameAt = 0;
    const wait = Module._tinselbyStart();
    tellFocus();   // the card starts with the focus; a hidden or unfocused page suspends it at once
    schedule(wait);
}

function ended() {
    running = false;
    holdScreen(false);
    showScreen('again');
}

function showScreen(name) {
    for (const [key, element] of Object.entries(screens)) element.hidden = key !== name;
}

// ---- input --------------------------------------------------------------------

function tellFocus() {
    // A hidden page loses its wake lock; it is taken again when shown.
    if (wantWake && document.visibilityState === 'visible') holdScreen(true);
    if (!running) return;
    Module._tinselbyFocus(document.visibilityState === 'visible' ? 1 : 0, document.hasFocus() ? 1 : 0);
    wake();
}
document.addEventListener('visibilitychange', tellFocus);
window.addEventListener('blur', tellFocus);
window.addEventListener('focus', tellFocus);

window.addEventListener('keydown', (e) => {
    if (!running || e.ctrlKey || e.altKey || e.metaKey) return;
    if (Module.ccall('tinselbyKey', 'number', ['string'], [e.key])) e.preventDefault();
    wake();
});

const POINTER_EVENTS = { pointerdown: 0, pointermove: 1, pointerup: 2, pointercancel: 3 };
for (const [type, kind] of Object.entries(POINTER_EVENTS)) {
    canvas.addEventListener(type, (e) => {
        if (!running) return;
        if (kind === 0) canvas.setPointerCapture(e.pointerId);
        const box = canvas.getBoundingClientRect();
        const main = e.pointerType !== 'mouse' || e.button === 0 ? 1 : 0;
        Module._tinselbyPointer(kind, e.pointerId, main, e.clientX, e.clientY, box.left, box.top, box.width,
                                box.height);
        e.preventDefault();
        wake();
    });
}

// ---- greetings ------------------------------------------------------------------

// Maps `text` as the card would; the status (0 shown, 1 empty, 2 too long).
function checkGreeting(text) {
    const utf8 = new TextEncoder().encode(text);
    const at = Module._malloc(utf8.length + 1);
    if (!at) return 2;   // more than the program's memory: far more than a card holds
    Module.HEAPU8.set(utf8, at);
    const status = Module._tinselbyCheckGreeting(at, utf8.length);
    Module._free(at);
    return status;
}
const checkedUnknown = () => Module.UTF8ToString(Module._tinselbyCheckedUnknown());
const checkedRefusal = () => Module.UTF8ToString(Module._tinselbyCheckedRefusal());

// The greeting in the address's fragment (#greeting=...), which never
// reaches a server, is the one the next start shows.
const notice = document.getElementById('notice');
function greetingFromAddress() {
    const text = new URLSearchParams(location.hash.slice(1)).get('greeting');
    notice.hidden = true;
    if (text === null) {
        Module._tinselbyUseCheckedGreeting(0);
        return;
    }
    if (checkGreeting(text) === 0) {
        Module._tinselbyUseCheckedGreeting(1);
        return;
    }
    Module._tinselbyUseCheckedGreeting(0);
    notice.textContent = `This link's greeting cannot be shown: ${checkedRefusal()}. ` +
                         'The card opens with its own greeting.';
    notice.hidden = false;
}
window.addEventListener('hashchange', () => {
    if (running || !tinselby.readyAt) return;
    greetingFromAddress();
    showScreen('opener');
});

// The "write your own card" form: the text is checked as it is typed, so the
// characters the font lacks show before the link is made.
const writer = {
    text: document.getElementById('greeting'),
    unknown: document.getElementById('unknown'),
    problem: document.getElementById('problem'),
    link: document.getElementById('link'),
    copy: document.getElementById('copy'),
    open: document.getElementById('try'),
};
function showLink(address) {
    writer.link.value = address;
    writer.open.href = address;
    for (const e of [writer.link, writer.copy, writer.open]) e.hidden = !address;
}
function reviewGreeting() {
    if (!tinselby.readyAt) return 0;
    const status = checkGreeting(writer.text.value);
    const unknown = checkedUnknown();
    writer.unknown.textContent = unknown ? `Not in the card's font, shown as a hyphen: ${unknown}.` : '';
    writer.unknown.hidden = !unknown;
    writer.problem.hidden = true;
    showLink('');
    return status;
}
writer.text.addEventListener('input', reviewGreeting);
document.getElementById('make').addEventListener('click', () => {
    if (reviewGreeting() !== 0) {
        writer.problem.textContent = `The card cannot show this: ${checkedRefusal()}.`;
        writer.problem.hidden = false;
        return;
    }
    const fragment = new URLSearchParams({ greeting: writer.text.value }).toString();
    showLink(`${location.origin}${location.pathname}#${fragment}`);
});
writer.copy.addEventListener('click', () => {
    const done = () => { writer.copy.textContent = 'Copied'; setTimeout(() => { writer.copy.textContent = 'Copy the link'; }, 1500); };
    if (navigator.clipboard && window.isSecureContext) {
        navigator.clipboard.writeText(writer.link.value).then(done, () => {});
    } else {
        writer.link.select();
        if (document.execCommand('copy')) done();
    }
});
document.getElementById('write').addEventListener('click', () => { showScreen('writer'); reviewGreeting(); writer.text.focus(); });
document.getElementById('back').addEventListener('click', () => showScreen('opener'));

// ---- the screens ------------------------------------------------------------------

tinselby.sound = sound;
openButton.addEventListener('click', start);
document.getElementById('replay').addEventListener('click', start);
sound.prepare(SPEAKER_RATE);
