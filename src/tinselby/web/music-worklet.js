// The card's music player: libopenmpt (its audio-worklet build from the npm
// package chiptune3) rendering the module on the audio thread, looping by
// itself. The page sends it the module's bytes; nothing is posted back while
// it plays, so the page's thread has no work per block.
import libopenmptPromise from './libopenmpt.worklet.js';

let lib = null;
const libReady = libopenmptPromise().then((l) => { lib = l; });

// libopenmpt renders this many frames at a time, and each render quantum of
// the worklet (128 frames) is served from them: one call into the player
// every eighth quantum rather than every one.
const BLOCK = 1024;
const RENDER_INTERPOLATION_FILTER_LENGTH = 3;   // libopenmpt's render parameter

class CardMusic extends AudioWorkletProcessor {
    constructor() {
        super();
        this.module = 0;
        this.paused = false;
        this.left = 0;
        this.right = 0;
        this.rendered = 0;   // frames in the block
        this.served = 0;     // of which already played
        this.port.onmessage = (e) => libReady.then(() => this.command(e.data));
    }

    command(m) {
        switch (m.cmd) {
        case 'play': this.play(m.bytes, m.loop, m.paused, m.interpolationTaps); break;
        case 'loop': if (this.module) lib._openmpt_module_set_repeat_count(this.module, m.loop ? -1 : 0); break;
        case 'pause': this.paused = !!m.paused; break;
        case 'stop': this.stop(); break;
        }
    }

    play(bytes, loop, paused, interpolationTaps) {
        this.stop();
        const file = lib._malloc(bytes.length);
        lib.HEAPU8.set(bytes, file);
        this.module = lib._openmpt_module_create_from_memory(file, bytes.length, 0, 0, 0);
        lib._free(file);
        if (!this.module) return;   // not a module: the card stays silent
        lib._openmpt_module_set_render_param(this.module, RENDER_INTERPOLATION_FILTER_LENGTH, interpolationTaps);
        // The desktop's player does not emulate the Amiga's resampling either
        // (its libopenmpt leaves it off; this one may turn it on for modules
        // like the card's), and the emulation costs far more than the samples
        // stepped as they are.
        this.setBoolean('render.resampler.emulate_amiga', false);
        lib._openmpt_module_set_repeat_count(this.module, loop ? -1 : 0);
        if (!this.left) {
            this.left = lib._malloc(4 * BLOCK);
            this.right = lib._malloc(4 * BLOCK);
        }
        this.rendered = this.served = 0;
        this.paused = !!paused;
    }

    // A libopenmpt setting by name; a player without it ignores it.
    setBoolean(name, value) {
        // The names are ASCII (and the worklet's scope has no TextEncoder).
        const at = lib._malloc(name.length + 1);
        if (!at) return;
        for (let i = 0; i < name.length; ++i) lib.HEAPU8[at + i] = name.charCodeAt(i);
        lib.HEAPU8[at + name.length] = 0;
        lib._openmpt_module_ctl_set_boolean(this.module, at, value ? 1 : 0);
        lib._free(at);
    }

    stop() {
        if (this.module) lib._openmpt_module_destroy(this.module);
        this.module = 0;
    }

    process(inputs, outputs) {
        if (!this.module || this.paused) return true;
        const out = outputs[0];
        const frames = out[0].length;
        let done = 0;
        while (done < frames) {
            if (this.served === this.rendered) {
                this.rendered = lib._openmpt_module_read_float_stereo(this.module, sampleRate, BLOCK, this.left,
                                                                     this.right);
                this.served = 0;
                if (this.rendered === 0) break;   // the end of a module that does not loop
            }
            const n = Math.min(frames - done, this.rendered - this.served);
            const from = (this.left >> 2) + this.served, fromRight = (this.right >> 2) + this.served;
            out[0].set(lib.HEAPF32.subarray(from, from + n), done);
            if (out.length > 1) out[1].set(lib.HEAPF32.subarray(fromRight, fromRight + n), done);
            this.served += n;
            done += n;
        }
        return true;
    }
}

registerProcessor('tinselby-music', CardMusic);
