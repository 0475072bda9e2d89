// The page around the card: the envelope that says who the card is from and
// for, the canvas, the page's events as the card's input, the frame loop's
// passes on the browser's timers, the music through an audio worklet, the
// "write your own card" form with the card running small beside it, sending
// a card's link, saving the card as a video, and the service worker that
// keeps the page for use offline.
//
// The card's program (tinselby.js and .wasm, or tinselby-plain.js and .wasm
// in a browser without WebAssembly SIMD) runs one pass of its frame loop
// per call of _tinselbyStep, which returns how long to wait before the next
// pass. Nothing here waits in a loop, so the browser stays free between
// passes. Names at the top level must not be the program's runtime's own
// (tinselby.js declares run, for one). One program runs one card at a time: the card on the page, the
// form's preview or a recording. For tests, window.tinselbyClockRate (set
// before the page loads) runs the card's clock that many times faster;
// tinselby.onFrame(n), when set, is called after each presented frame.
'use strict';

const WIDTH = 176, HEIGHT = 220;
const SPEAKER_RATE = 22050;   // the card's speaker rate: the player renders at it
const NAME_MAX = 40;          // characters of a name on the envelope
const PREVIEW_FROM = 45;      // the preview opens on this frame: the scene, just before the greeting comes in
const VIDEO_SCALE = 2;        // the video's pixels per card pixel
const clockRate = Number(window.tinselbyClockRate) > 0 ? Number(window.tinselbyClockRate) : 1;

const $ = (id) => document.getElementById(id);
const canvas = $('card');
const context2d = canvas.getContext('2d', { alpha: false });
const previewCanvas = $('preview');
const previewContext = previewCanvas.getContext('2d', { alpha: false });
const screens = { opener: $('opener'), again: $('again'), writer: $('writer'), recording: $('recording'),
                  saved: $('saved') };
const openButton = $('open');
const saveButton = $('save');
const notice = $('notice');
const quietLine = $('quiet');
const reader = $('reader');

// What tests and the curious can reach.
const tinselby = window.tinselby = {
    onFrame: null,
    loadedAt: performance.now(),
    envelopeAt: 0,    // the envelope's still is on the canvas
    readyAt: 0,       // the program is ready for the tap
    firstFrameAt: 0,
    startedAt: 0,
    mode: null,       // what the program runs: 'card', 'preview', 'record' or null
    video: null,      // the last saved video: { blob, frames, type, expected (frames estimated) }
    previewed: null,  // the greeting of the form's preview
    program: null,    // the build of the program the page loads: 'tinselby' (wasm SIMD) or 'tinselby-plain'
};

// ---- the canvas at whole device pixels, and the bands around it -------------

function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const wide = window.innerWidth * ratio, high = window.innerHeight * ratio;
    const scale = Math.max(1, Math.floor(Math.min(wide / WIDTH, high / HEIGHT)));
    // Size and place in device pixels, so that every card pixel is a whole block of them.
    canvas.style.width = (WIDTH * scale / ratio) + 'px';
    canvas.style.height = (HEIGHT * scale / ratio) + 'px';
    canvas.style.left = (Math.max(0, Math.floor((wide - WIDTH * scale) / 2)) / ratio) + 'px';
    canvas.style.top = (Math.max(0, Math.floor((high - HEIGHT * scale) / 2)) / ratio) + 'px';
    // The bands' colours meet behind the card, from its top edge to its bottom edge.
    const top = Math.max(0, Math.floor((high - HEIGHT * scale) / 2)) / ratio;
    document.body.style.setProperty('--card-top', top + 'px');
    document.body.style.setProperty('--card-bottom', (top + HEIGHT * scale / ratio) + 'px');
    const small = Math.max(1, Math.floor(ratio));
    previewCanvas.style.width = (WIDTH * small / ratio) + 'px';
    previewCanvas.style.height = (HEIGHT * small / ratio) + 'px';
}
window.addEventListener('resize', fitCanvas);
fitCanvas();

// The page above the card takes the colour of its top row and the page below
// it that of its bottom row: each channel's median over the row, so that a
// passing snowflake does not change it. Set only when it changes.
const rowChannel = new Uint8Array(WIDTH);
const bands = { top: '', bottom: '' };
function rowColour(bytes, row) {
    const rgb = [];
    for (let channel = 0; channel < 3; ++channel) {
        for (let x = 0; x < WIDTH; ++x) rowChannel[x] = bytes[(row * WIDTH + x) * 4 + channel];
        rowChannel.sort();
        rgb.push(rowChannel[WIDTH >> 1]);
    }
    return `rgb(${rgb[0]}, ${rgb[1]}, ${rgb[2]})`;
}
function setBands(bytes) {
    const top = rowColour(bytes, 0), bottom = rowColour(bytes, HEIGHT - 1);
    if (top !== bands.top) document.body.style.setProperty('--top', bands.top = top);
    if (bottom !== bands.bottom) document.body.style.setProperty('--bottom', bands.bottom = bottom);
}

// The envelope's still: the scene, drawn on the card's canvas until the card opens.
const still = new Image();
still.onload = () => {
    if (tinselby.mode) return;
    showStill();
    tinselby.envelopeAt = performance.now();
};
still.src = 'envelope.png';
function showStill() {
    if (!still.complete || !still.naturalWidth) return;
    context2d.drawImage(still, 0, 0, WIDTH, HEIGHT);
    setBands(context2d.getImageData(0, 0, WIDTH, HEIGHT).data);
}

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
        // renderSizeHint, where the browser takes it, runs the worklet a block
        // of 1024 frames at a time rather than every 128 (the player's own
        // block), an eighth of the wake-ups of the audio thread.
        try {
            this.context = new AudioContextClass({ sampleRate: rate, latencyHint: 'playback', renderSizeHint: 1024 });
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

// The program's files: its SIMD build where the browser compiles wasm SIMD
// (a module of one function with two SIMD instructions validates), else the
// same program without SIMD, which draws the same frames more slowly.
const SIMD_CHECK = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                   65, 0, 253, 15, 253, 98, 11]);
const programName = typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_CHECK)
    ? 'tinselby' : 'tinselby-plain';
tinselby.program = programName;

// The card's clock: the page's, run faster for tests, and moved ahead when the
// preview skips the card's opening.
let clockAhead = 0;

var Module = {
    locateFile: (path) => path,
    tinselbyNow: () => performance.now() * clockRate + clockAhead,
    tinselbySound: sound,
    tinselbyHoldScreen: (hold) => { if (tinselby.mode !== 'preview') holdScreen(hold); },
    tinselbyDisplayOpen(open) {
        if (open) {
            const target = tinselby.mode === 'preview' ? previewContext : context2d;
            target.fillStyle = '#000';
            target.fillRect(0, 0, WIDTH, HEIGHT);
        }
    },
    tinselbyShowFrame(rgba, frame) {
        if (!frameImage)
            frameImage = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, rgba, WIDTH * HEIGHT * 4),
                                       WIDTH, HEIGHT);
        if (tinselby.mode === 'preview') {
            previewContext.putImageData(frameImage, 0, 0);
        } else {
            context2d.putImageData(frameImage, 0, 0);
            setBands(frameImage.data);
            if (frame === 1 && !tinselby.firstFrameAt) tinselby.firstFrameAt = performance.now();
            if (tinselby.mode === 'record') recordFrame(frame);
        }
        if (tinselby.onFrame) tinselby.onFrame(frame);
    },
    // The program's wasm, loaded here so that a failure shows on the page.
    instantiateWasm(imports, receive) {
        const compiled = WebAssembly.instantiateStreaming
            ? WebAssembly.instantiateStreaming(fetch(`${programName}.wasm`), imports)
                .catch(() => fetchBytes().then((bytes) => WebAssembly.instantiate(bytes, imports)))
            : fetchBytes().then((bytes) => WebAssembly.instantiate(bytes, imports));
        compiled.then((r) => receive(r.instance, r.module)).catch(loadFailed);
        return {};
    },
    onAbort() { loadFailed(); },
    onRuntimeInitialized() {
        tinselby.readyAt = performance.now();
        openButton.disabled = false;
        saveButton.disabled = !videoRecording();
        openButton.textContent = 'Tap to open';
        readEnvelope();
        if (!screens.opener.hidden) openButton.focus();
    },
};

// The wasm's bytes (for servers that do not label it application/wasm).
function fetchBytes() {
    return fetch(`${programName}.wasm`).then((r) => {
        if (!r.ok) throw new Error(`${programName}.wasm: ${r.status}`);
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

function schedule(wait) {
    if (timer) clearTimeout(timer);
    timer = 0;
    if (wait === -1) { ended(); return; }
    if (wait === -2) return;   // suspended: only an event brings work
    timer = setTimeout(step, wait / clockRate);
}

function step() {
    timer = 0;
    const wait = Module._tinselbyStep();
    // A recording ends after the pass that drew its last frame, not inside it.
    if (recording && recording.done) {
        stopProgram();
        finishRecording(true);
        return;
    }
    schedule(wait);
}

// An event queued a message: run a pass now rather than at the next frame.
function wake() {
    if (tinselby.mode) schedule(0);
}

// Starts the program as `mode`: the card on the page with its music
// ('card', 'record') or the form's silent preview ('preview'). A program
// already running is stopped first.
function runProgram(mode) {
    stopProgram();
    tinselby.mode = mode;
    Module.tinselbySound = mode === 'preview' ? null : sound;
    if (mode !== 'preview') {
        sound.prepare(SPEAKER_RATE);
        tinselby.startedAt = performance.now();
        tinselby.firstFrameAt = 0;
    }
    const wait = Module._tinselbyStart();
    tellFocus();   // the card starts with the focus; a hidden or unfocused page suspends it at once
    schedule(wait);
}

// Ends the running program without the "play again" screen.
function stopProgram() {
    if (timer) clearTimeout(timer);
    timer = 0;
    if (!tinselby.mode) return;
    const mode = tinselby.mode;
    tinselby.mode = null;
    Module._tinselbyStop();
    if (mode !== 'preview') holdScreen(false);
}

function openCard() {
    readEnvelope();   // the address as it is now decides the greeting
    showScreen(null);
    runProgram('card');
    reader.textContent = `${envelope.heading}. ${envelope.greetingText}`;
}

// The card ended by itself (Escape, F7).
function ended() {
    const mode = tinselby.mode;
    tinselby.mode = null;
    holdScreen(false);
    reader.textContent = '';
    if (mode === 'record') {
        finishRecording(false);
    } else if (mode === 'card') {
        showScreen('again');
        $('replay').focus();
    }
}

function showScreen(name) {
    for (const [key, element] of Object.entries(screens)) element.hidden = key !== name;
}

// ---- input --------------------------------------------------------------------

function tellFocus() {
    // A hidden page loses its wake lock; it is taken again when shown.
    if (wantWake && document.visibilityState === 'visible') holdScreen(true);
    if (!tinselby.mode) return;
    Module._tinselbyFocus(document.visibilityState === 'visible' ? 1 : 0, document.hasFocus() ? 1 : 0);
    wake();
}
document.addEventListener('visibilitychange', tellFocus);
window.addEventListener('blur', tellFocus);
window.addEventListener('focus', tellFocus);

// Keys reach the card while it plays on the page; the form's preview takes none.
const cardHasKeys = () => tinselby.mode === 'card' || tinselby.mode === 'record';
window.addEventListener('keydown', (e) => {
    if (!cardHasKeys() || e.ctrlKey || e.altKey || e.metaKey) return;
    if (tinselby.mode === 'record' && e.target.closest && e.target.closest('#recording')) return;
    if (Module.ccall('tinselbyKey', 'number', ['string'], [e.key])) e.preventDefault();
    wake();
});

const POINTER_EVENTS = { pointerdown: 0, pointermove: 1, pointerup: 2, pointercancel: 3 };
for (const [type, kind] of Object.entries(POINTER_EVENTS)) {
    canvas.addEventListener(type, (e) => {
        if (!cardHasKeys()) return;
        if (kind === 0) canvas.setPointerCapture(e.pointerId);
        const box = canvas.getBoundingClientRect();
        const main = e.pointerType !== 'mouse' || e.button === 0 ? 1 : 0;
        Module._tinselbyPointer(kind, e.pointerId, main, e.clientX, e.clientY, box.left, box.top, box.width,
                                box.height);
        e.preventDefault();
        wake();
    });
}

// ---- links: who the card is from and for, and its greeting --------------------

// The bytes of a fragment's value: '+' is a space, %XX one byte (so that a
// link may carry bytes that are not UTF-8, as a greeting file may), anything
// else its UTF-8.
function valueBytes(text) {
    const bytes = [];
    const encoder = new TextEncoder();
    for (let i = 0; i < text.length;) {
        if (text[i] === '+') {
            bytes.push(32);
            ++i;
        } else if (text[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(text.slice(i + 1, i + 3))) {
            bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
            i += 3;
        } else {
            const ch = String.fromCodePoint(text.codePointAt(i));
            for (const b of encoder.encode(ch)) bytes.push(b);
            i += ch.length;
        }
    }
    return Uint8Array.from(bytes);
}

// The fragment's fields (#from=...&to=...&greeting=...) as bytes by name; the
// first of a repeated name counts.
function fragmentFields(hash) {
    const fields = new Map();
    for (const part of hash.replace(/^#/, '').split('&')) {
        if (!part) continue;
        const eq = part.indexOf('=');
        const name = new TextDecoder().decode(valueBytes(eq < 0 ? part : part.slice(0, eq)));
        if (!fields.has(name)) fields.set(name, valueBytes(eq < 0 ? '' : part.slice(eq + 1)));
    }
    return fields;
}

// A name as the envelope shows it: controls, format and other invisible
// characters removed, white space as single spaces, at most NAME_MAX
// characters (as a reader counts them: a letter with its accents is one).
// It is only ever set as text, never read as markup.
const INVISIBLE = /[\p{Cc}\p{Cf}\p{Co}\p{Cs}\p{Cn}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/gu;
function cleanName(text) {
    const plain = text.replace(INVISIBLE, '').replace(/\s+/gu, ' ').trim();
    const characters = typeof Intl === 'object' && Intl.Segmenter
        ? Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(plain), (s) => s.segment)
        : Array.from(plain);
    return characters.slice(0, NAME_MAX).join('').trim();
}

function addressedTo(from, to) {
    if (from && to) return `A card for ${to}, from ${from}`;
    if (to) return `A card for ${to}`;
    if (from) return `A winter card from ${from}`;
    return 'A winter card for you';
}

// A link's value readable as it is: letters of any script, digits and the
// punctuation a fragment allows stay, a space is '+', the rest is %XX.
function linkValue(text) {
    let out = '';
    for (const ch of text) {
        if (ch === ' ') out += '+';
        else if (/^[A-Za-z0-9\-._~!$'()*,;:@/?]$/.test(ch) || /^[\p{L}\p{N}\p{M}]$/u.test(ch)) out += ch;
        else {
            try { out += encodeURIComponent(ch); } catch (e) { out += '%EF%BF%BD'; }   // a lone surrogate
        }
    }
    return out;
}
function cardLink(from, to, greeting) {
    const fields = [];
    if (from) fields.push(`from=${linkValue(from)}`);
    if (to) fields.push(`to=${linkValue(to)}`);
    if (greeting) fields.push(`greeting=${linkValue(greeting)}`);
    return `${location.origin}${location.pathname}${fields.length ? '#' + fields.join('&') : ''}`;
}

// ---- greetings ------------------------------------------------------------------

// Maps the greeting's UTF-8 `bytes` as the card would; the status (0 shown, 1 empty, 2 too long).
function checkGreetingBytes(bytes) {
    const at = Module._malloc(bytes.length + 1);
    if (!at) return 2;   // more than the program's memory: far more than a card holds
    Module.HEAPU8.set(bytes, at);
    const status = Module._tinselbyCheckGreeting(at, bytes.length);
    Module._free(at);
    return status;
}
const checkGreeting = (text) => checkGreetingBytes(new TextEncoder().encode(text));
const checkedUnknown = () => Module.UTF8ToString(Module._tinselbyCheckedUnknown());
const checkedRefusal = () => Module.UTF8ToString(Module._tinselbyCheckedRefusal());

// The envelope from the address's fragment, which never reaches a server:
// who the card is from and for, and the greeting the next start shows.
const envelope = { heading: 'A winter card for you', greetingText: '' };
function readEnvelope() {
    const fields = fragmentFields(location.hash);
    const text = (name) => fields.has(name) ? cleanName(new TextDecoder().decode(fields.get(name))) : '';
    envelope.heading = addressedTo(text('from'), text('to'));
    $('addressed').textContent = envelope.heading;
    document.title = `${envelope.heading} · Tinselby`;
    notice.hidden = true;
    quietLine.hidden = true;
    if (!tinselby.readyAt) return;
    const greeting = fields.get('greeting');
    envelope.greetingText = Module.UTF8ToString(Module._tinselbyOwnGreeting());
    if (greeting === undefined) {
        Module._tinselbyUseCheckedGreeting(0);
        return;
    }
    if (checkGreetingBytes(greeting) === 0) {
        Module._tinselbyUseCheckedGreeting(1);
        envelope.greetingText = new TextDecoder().decode(greeting);
        const unknown = checkedUnknown();
        if (unknown) {
            quietLine.textContent = `Shown as a hyphen: ${unknown}.`;
            quietLine.title = quietLine.textContent;
            quietLine.hidden = false;
        }
        return;
    }
    Module._tinselbyUseCheckedGreeting(0);
    notice.textContent = `This link's greeting cannot be shown: ${checkedRefusal()}. ` +
                         'The card opens with its own greeting.';
    notice.hidden = false;
}
window.addEventListener('hashchange', () => {
    if (tinselby.mode === 'card' || tinselby.mode === 'record' || !tinselby.readyAt) return;
    stopProgram();
    readEnvelope();
    showScreen('opener');
    showStill();
    openButton.focus();
});

// ---- the "write your own card" form ------------------------------------------------

// The text is checked as it is typed, so the characters the font lacks show
// before the link is made, and the card itself runs small beside it with the
// text as it stands.
const writer = {
    from: $('from'),
    to: $('to'),
    text: $('greeting'),
    unknown: $('unknown'),
    problem: $('problem'),
    link: $('link'),
    copy: $('copy'),
    open: $('try'),
    sent: $('sent'),
    previewTimer: 0,
    previewed: null,   // the greeting the preview shows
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
    writer.sent.textContent = '';
    showLink('');
    return status;
}

// The preview: the card with the form's greeting (its own while the form's is
// empty or too long), silent, opened at the scene so the text comes in at once.
function runPreview() {
    writer.previewTimer = 0;
    if (screens.writer.hidden || !tinselby.readyAt) return;
    const text = writer.text.value;
    if (tinselby.mode === 'preview' && text === writer.previewed) return;
    writer.previewed = tinselby.previewed = text;
    Module._tinselbyUseCheckedGreeting(checkGreeting(text) === 0 ? 1 : 0);
    runProgram('preview');
    // The opening's frames, drawn at once on a clock moved ahead by a frame each.
    for (let passes = 0; tinselby.mode === 'preview' && Module._tinselbyFramesPresented() < PREVIEW_FROM &&
                         passes < 4 * PREVIEW_FROM; ++passes) {
        clockAhead += 70;
        if (Module._tinselbyStep() === -1) break;
    }
    if (tinselby.mode === 'preview') schedule(0);
}
function previewSoon() {
    if (writer.previewTimer) clearTimeout(writer.previewTimer);
    writer.previewTimer = setTimeout(runPreview, 250);
}
function openWriter() {
    stopProgram();
    showScreen('writer');
    reviewGreeting();
    writer.previewed = null;
    runPreview();
    writer.from.focus();
}
function closeWriter() {
    stopProgram();
    readEnvelope();
    showScreen('opener');
    showStill();
    openButton.focus();
}
writer.text.addEventListener('input', () => { reviewGreeting(); previewSoon(); });
for (const field of [writer.from, writer.to]) field.addEventListener('input', () => { writer.sent.textContent = ''; showLink(''); });

function copyText(text, input) {
    if (navigator.clipboard && window.isSecureContext)
        return navigator.clipboard.writeText(text).then(() => true, () => false);
    input.hidden = false;
    input.select();
    let copied = false;
    try { copied = document.execCommand('copy'); } catch (e) { copied = false; }
    return Promise.resolve(copied);
}

// Send: the share sheet where the browser has one, otherwise the link copied.
$('make').addEventListener('click', () => {
    if (reviewGreeting() !== 0) {
        writer.problem.textContent = `The card cannot show this: ${checkedRefusal()}.`;
        writer.problem.hidden = false;
        return;
    }
    const from = cleanName(writer.from.value), to = cleanName(writer.to.value);
    const link = cardLink(from, to, writer.text.value);
    showLink(link);
    const title = to ? `A card for ${to}` : 'A winter card';
    const line = from ? `A winter card from ${from}: tap to open it.` : 'A winter card: tap to open it.';
    if (navigator.share) {
        navigator.share({ title, text: line, url: link }).then(
            () => { writer.sent.textContent = 'Sent.'; }, () => { writer.sent.textContent = ''; });
        return;
    }
    copyText(link, writer.link).then((copied) => {
        writer.sent.textContent = copied ? 'The link is copied: paste it into a message.'
                                         : 'Copy the link above and paste it into a message.';
    });
});
writer.copy.addEventListener('click', () => {
    copyText(writer.link.value, writer.link).then((copied) => {
        if (!copied) return;
        writer.copy.textContent = 'Copied';
        setTimeout(() => { writer.copy.textContent = 'Copy the link'; }, 1500);
    });
});
writer.open.addEventListener('click', () => stopProgram());
$('write').addEventListener('click', openWriter);
$('again-write').addEventListener('click', openWriter);
$('back').addEventListener('click', closeWriter);

// ---- saving the card as a video ------------------------------------------------------

// The card from its first frame to the end of one pass of its greeting, with
// its music, recorded in the page: MediaRecorder on a canvas twice the card's
// size, one video frame per card frame, and on the music's audio node.
// window.tinselbyVideoTypes, set before the page loads, replaces the list (for tests).
const VIDEO_TYPES = Array.isArray(window.tinselbyVideoTypes) ? window.tinselbyVideoTypes
    : ['video/mp4;codecs=avc1.42E01E,mp4a.40.2', 'video/mp4', 'video/webm;codecs=vp9,opus',
       'video/webm;codecs=vp8,opus', 'video/webm'];
const videoRecording = () => typeof MediaRecorder === 'function' && !!HTMLCanvasElement.prototype.captureStream &&
                             VIDEO_TYPES.some((t) => MediaRecorder.isTypeSupported(t));
let recording = null;
let savedUrl = '';

function saveVideo() {
    if (!tinselby.readyAt || !videoRecording()) return;
    stopProgram();
    readEnvelope();
    sound.prepare(SPEAKER_RATE);
    const frameCanvas = document.createElement('canvas');
    frameCanvas.width = WIDTH * VIDEO_SCALE;
    frameCanvas.height = HEIGHT * VIDEO_SCALE;
    const frameContext = frameCanvas.getContext('2d', { alpha: false });
    frameContext.imageSmoothingEnabled = false;
    const stream = frameCanvas.captureStream(0);
    const audio = sound.context ? sound.context.createMediaStreamDestination() : null;
    if (audio) {
        sound.music.connect(audio);
        for (const track of audio.stream.getAudioTracks()) stream.addTrack(track);
    }
    const type = VIDEO_TYPES.find((t) => MediaRecorder.isTypeSupported(t));
    const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 2500000 });
    recording = { recorder, stream, audio, frameContext, chunks: [], frames: 0, total: 0, type, kept: false,
                  done: false };
    recorder.ondataavailable = (e) => { if (e.data && e.data.size) recording.chunks.push(e.data); };
    recorder.onstop = () => videoMade(recorder);
    recorder.start(1000);
    $('progress').value = 0;
    showScreen('recording');
    $('cancel').focus();
    runProgram('record');
    recording.total = Math.max(1, Module._tinselbyPassFrames());
}

// Each frame of the recording: onto the video's canvas, and the end once the
// greeting has passed (the scroller has started it again from the right).
function recordFrame(frame) {
    if (!recording) return;
    recording.frameContext.drawImage(canvas, 0, 0, WIDTH * VIDEO_SCALE, HEIGHT * VIDEO_SCALE);
    const track = recording.stream.getVideoTracks()[0];
    if (track && track.requestFrame) track.requestFrame();
    recording.frames = frame;
    $('progress').value = Math.min(1, frame / recording.total);
    if (frame > 31 && Module._tinselbyScrollX() === -4) recording.done = true;
}

// Ends the recording: kept, it becomes the video to save; otherwise it is dropped.
function finishRecording(keep) {
    if (!recording) return;
    recording.kept = keep;
    if (recording.recorder.state !== 'inactive') recording.recorder.stop();
    else videoMade(recording.recorder);
}

// A WebM file as MediaRecorder writes it has no duration (it is written as it
// goes), so players show no length and cannot seek: this adds one to its
// Info element. Only the layout recorders write is changed (EBML header,
// then a Segment whose Info comes before anything that points into it);
// anything else is returned as it is.
function webmWithDuration(bytes, milliseconds) {
    // An element's ID (its marker bits kept) or size (marker removed) at `at`.
    const vint = (at, keepMarker) => {
        const first = bytes[at];
        let length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
        if (length > 8 || at + length > bytes.length) return null;
        let value = keepMarker ? first : first & (0xFF >> length);
        let allOnes = value === (0xFF >> length);
        for (let i = 1; i < length; ++i) {
            value = value * 256 + bytes[at + i];
            allOnes = allOnes && bytes[at + i] === 0xFF;
        }
        return { length, value, unknown: !keepMarker && allOnes };
    };
    const element = (at) => {
        const id = vint(at, true);
        const size = id && vint(at + id.length, false);
        return size ? { id: id.value, start: at + id.length + size.length, size: size.value, unknown: size.unknown,
                        headerLength: id.length + size.length } : null;
    };
    const header = element(0);
    if (!header || header.id !== 0x1A45DFA3 || header.unknown) return bytes;
    const segment = element(header.start + header.size);
    if (!segment || segment.id !== 0x18538067) return bytes;
    let at = segment.start;
    let info = null;
    while (at < bytes.length) {
        const e = element(at);
        if (!e || e.unknown || e.id === 0x114D9B74 /* SeekHead: it holds offsets */) return bytes;
        if (e.id === 0x1549A966) { info = e; break; }
        at = e.start + e.size;
    }
    if (!info) return bytes;
    let scale = 1000000;   // the timecode scale in nanoseconds
    for (let p = info.start; p < info.start + info.size;) {
        const e = element(p);
        if (!e) return bytes;
        if (e.id === 0x4489) return bytes;   // it has a duration
        if (e.id === 0x2AD7B1) {
            scale = 0;
            for (let i = 0; i < e.size; ++i) scale = scale * 256 + bytes[e.start + i];
        }
        p = e.start + e.size;
    }
    if (!scale) return bytes;
    // Duration: ID 0x4489, size 8, a big-endian double in timecode-scale units.
    const duration = new Uint8Array(11);
    duration.set([0x44, 0x89, 0x88]);
    new DataView(duration.buffer).setFloat64(3, milliseconds * 1e6 / scale);
    // The Info's new size in the 8-byte form; the Segment's size becomes unknown
    // (as recorders leave it) so that nothing else needs counting.
    const size = (value) => {
        const v = new Uint8Array(8);
        v[0] = 0x01;
        for (let i = 7, n = value; i >= 1; --i, n = Math.floor(n / 256)) v[i] = n % 256;
        return v;
    };
    const infoEnd = info.start + info.size;
    const segmentIdLength = vint(header.start + header.size, true).length;
    return new Blob([bytes.subarray(0, header.start + header.size + segmentIdLength),
                     new Uint8Array([0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF]),
                     bytes.subarray(segment.start, info.start - info.headerLength),
                     bytes.subarray(info.start - info.headerLength, info.start - info.headerLength +
                                    vint(info.start - info.headerLength, true).length),
                     size(info.size + duration.length), bytes.subarray(info.start, infoEnd), duration,
                     bytes.subarray(infoEnd)]);
}

function videoMade(recorder) {
    if (!recording || recording.recorder !== recorder) return;
    const r = recording;
    recording = null;
    for (const track of r.stream.getTracks()) track.stop();
    if (r.audio) sound.music.disconnect(r.audio);
    if (!r.kept) {
        showScreen('opener');
        showStill();
        openButton.focus();
        return;
    }
    const type = r.type.split(';')[0];
    const recorded = new Blob(r.chunks, { type });
    if (type !== 'video/webm') {
        offerVideo(r, recorded, type);
        return;
    }
    recorded.arrayBuffer().then((buffer) => {
        const fixed = webmWithDuration(new Uint8Array(buffer), r.frames * 1000 / 15);
        offerVideo(r, fixed instanceof Blob ? new Blob([fixed], { type }) : recorded, type);
    });
}

// The saved screen for a finished video.
function offerVideo(r, blob, type) {
    tinselby.video = { blob, frames: r.frames, type, expected: r.total };
    const name = `tinselby-card.${type === 'video/mp4' ? 'mp4' : 'webm'}`;
    if (savedUrl) URL.revokeObjectURL(savedUrl);
    savedUrl = URL.createObjectURL(blob);
    const link = $('download');
    link.href = savedUrl;
    link.download = name;
    const seconds = Math.round(r.frames / 15);
    $('saved-what').textContent = `The video is ready: ${seconds} seconds, ${(blob.size / 1048576).toFixed(1)} MB.`;
    const file = typeof File === 'function' ? new File([blob], name, { type }) : null;
    const shareVideo = $('share-video');
    shareVideo.hidden = !(file && navigator.canShare && navigator.canShare({ files: [file] }));
    shareVideo.onclick = () => navigator.share({ files: [file], title: envelope.heading }).catch(() => {});
    showScreen('saved');
    link.focus();
}

$('cancel').addEventListener('click', () => { stopProgram(); finishRecording(false); });
saveButton.addEventListener('click', saveVideo);
$('again-save').addEventListener('click', saveVideo);
$('saved-back').addEventListener('click', () => { showScreen('opener'); showStill(); openButton.focus(); });

// ---- the screens ------------------------------------------------------------------

tinselby.sound = sound;
openButton.addEventListener('click', openCard);
// A tap anywhere on the envelope opens it, but not on its other controls.
screens.opener.addEventListener('click', (e) => {
    if (!openButton.disabled && !e.target.closest('button, a, input, textarea')) openCard();
});
$('replay').addEventListener('click', openCard);
readEnvelope();
sound.prepare(SPEAKER_RATE);

// The program's script, the one of the build this browser runs (it finds
// Module above when it runs, after this script).
const programScript = document.createElement('script');
programScript.src = `${programName}.js`;
programScript.async = true;
programScript.onerror = loadFailed;
document.body.appendChild(programScript);

// The service worker keeps the page's files, so a card once opened opens again offline.
if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol))
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('No offline copy:', e));
