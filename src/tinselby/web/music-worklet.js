// The card's music player: libopenmpt (its audio-worklet build from the npm
// package chiptune3) rendering the module on the audio thread, looping by
// itself. The page sends it the module's bytes; nothing is posted back while
// it plays, so the page's thread has no work per block.
import libopenmptPromise from './libopenmpt.worklet.js';

let lib = null;
const libReady = libopenmptPromise().then((l) => { lib = l; });

const BLOCK = 128;   // frames per render quantum of an audio worklet
const RENDER_INTERPOLATION_FILTER_LENGTH = 3;   // libopenmpt's render parameter

class CardMusic extends AudioWorkletProcessor {
    constructor() {
        super();
        this.module = 0;
        this.paused = false;
        this.left = 0;
        this.right = 0;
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
        lib._openmpt_module_set_repeat_count(this.module, loop ? -1 : 0);
        if (!this.left) {
            this.left = lib._malloc(4 * BLOCK);
            this.right = lib._malloc(4 * BLOCK);
        }
        this.paused = !!paused;
    }

    stop() {
        if (this.module) lib._openmpt_module_destroy(this.module);
        this.module = 0;
    }

    process(inputs, outputs) {
        if (!this.module || this.paused) return true;
        const out = outputs[0];
        const frames = Math.min(out[0].length, BLOCK);
        const got = lib._openmpt_module_read_float_stereo(this.module, sampleRate, frames, this.left, this.right);
        if (got > 0) {
            out[0].set(lib.HEAPF32.subarray(this.left >> 2, (this.left >> 2) + got));
            if (out.length > 1) out[1].set(lib.HEAPF32.subarray(this.right >> 2, (this.right >> 2) + got));
        }
        return true;
    }
}

registerProcessor('tinselby-music', CardMusic);
