// The web page in Debian's chromium, headless, against the native program:
// the page loads and opens with one tap, every frame from 0 to 600 and a few
// later ones equal the recorder's frames of the same card (the built-in
// greeting, then a greeting in the address), the music plays after the tap,
// hiding the page suspends the card and its sound and showing it resumes
// them, and Escape ends the card on the "play again" screen, from which the
// card starts again from its first frame.
//
//   node page_test.mjs PAGE_DIR RECORDER NPM_DIR [CHROMIUM]
//
// NPM_DIR holds node_modules with puppeteer-core (npm ci of this folder's
// package.json there).
// The page's clock runs 20 times faster here (window.tinselbyClockRate): a
// frame is the same whenever it is drawn, and the run takes seconds, not
// minutes. The page, the recorder's frames and nothing else are served from
// 127.0.0.1.
//
// A browser without WebAssembly SIMD is played by a page whose
// WebAssembly.validate answers false before the page's script runs: it loads
// the program built without SIMD (binaryen's validator, with SIMD disabled,
// refuses the SIMD build and accepts that one), with the same frames.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { FRAME_PIXELS, makeHarness, musicLevel } from './harness.mjs';

const [pageDir, recorder, npmDir, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const h = makeHarness(npmDir, chromium);
const check = h.check;
const FIRST_RUN = 601;                  // frames 0 .. 600, every one
const LATER = [1000, 1500, 2000];       // and these
const LAST = LATER[LATER.length - 1];
const CLOCK_RATE = 20;

// Opens the page, taps it open and compares frames with `rawAddress`'s.
// Resolves to what the page found.
// `meanwhile`, when given, runs once the card has started (input the card
// is to ignore).
async function compareFrames(page, address, rawAddress, meanwhile) {
    await page.goto(address);
    await page.waitForFunction(() => window.tinselby && window.tinselby.readyAt > 0, { timeout: 30000 });
    await page.evaluate(async (rawAddress, FRAME_PIXELS, FIRST_RUN, LATER) => {
        const expected = new Uint16Array(await (await fetch(rawAddress)).arrayBuffer());
        const wanted = new Set(LATER);
        const result = window.testResult = { compared: 0, mismatches: [], last: -1 };
        window.tinselby.onFrame = (presented) => {
            const index = presented - 1;
            result.last = index;
            if (index >= FIRST_RUN && !wanted.has(index)) return;
            const at = Module._tinselbyBackBuffer() >> 1;
            const frame = Module.HEAPU16.subarray(at, at + FRAME_PIXELS);
            const want = expected.subarray(index * FRAME_PIXELS, (index + 1) * FRAME_PIXELS);
            let differing = 0, first = -1;
            for (let i = 0; i < FRAME_PIXELS; ++i)
                if (frame[i] !== want[i]) { if (first < 0) first = i; ++differing; }
            result.compared++;
            if (differing && result.mismatches.length < 5)
                result.mismatches.push({ index, differing, first, got: frame[first], want: want[first] });
        };
    }, rawAddress, FRAME_PIXELS, FIRST_RUN, LATER);
    await page.click('#open');
    if (meanwhile) await meanwhile();
    await page.waitForFunction((LAST) => window.testResult.last >= LAST, { timeout: 120000, polling: 200 }, LAST);
    return page.evaluate(() => window.testResult);
}

// The program files (tinselby*.js and .wasm) the page asks for, as they are asked for.
function programRequests(page) {
    const names = [];
    page.on('request', (r) => {
        const name = new URL(r.url()).pathname.slice(1);
        if (/^tinselby.*\.(js|wasm)$/.test(name)) names.push(name);
    });
    return names;
}

// Whether binaryen's validator accepts the wasm file with SIMD disabled.
function validWithoutSimd(file) {
    const r = spawnSync('wasm-opt', ['--all-features', '--disable-simd', file, '-o', '/dev/null'], { stdio: 'ignore' });
    if (r.error) throw new Error(`wasm-opt (binaryen, installed with emscripten): ${r.error.message}`);
    return r.status === 0;
}

function describe(result) {
    return result.mismatches.map((m) => `frame ${m.index}: ${m.differing} pixels differ, the first at ` +
        `(${m.first % 176}, ${Math.floor(m.first / 176)}): 0x${m.got.toString(16)} for 0x${m.want.toString(16)}`).join('; ');
}

try {
    const builtIn = h.record(recorder, 'built-in', LAST + 1);
    const greetingText = "Merry Christmas, Ada! It's snowing at last.";
    const personal = h.record(recorder, 'personal', LAST + 1, greetingText);
    h.served.set('/test/built-in.raw', builtIn);
    h.served.set('/test/personal.raw', personal);
    check(fs.statSync(builtIn).size === (LAST + 1) * FRAME_PIXELS * 2, 'the recorder wrote every frame');
    check(!fs.readFileSync(builtIn).equals(fs.readFileSync(personal)), 'the personal greeting changes the frames');
    // Greetings in other scripts: Polish letters with marks, and Cyrillic.
    const languages = [
        { name: 'polish', text: 'Weso\u0142ych \u015awi\u0105t, \u0141ukasz! \u017b\u00f3\u0142\u0107 \u017ar\u00f3d\u0142a' },
        { name: 'russian', text: '\u0421 \u0420\u043e\u0436\u0434\u0435\u0441\u0442\u0432\u043e\u043c, ' +
                                 '\u042e\u043b\u0438\u044f! \u0401\u043b\u043a\u0430 \u00ab\u0439\u043e\u00bb' },
    ];
    for (const l of languages)
        h.served.set(`/test/${l.name}.raw`, h.record(recorder, l.name, LAST + 1, l.text));

    const origin = await h.serve(pageDir);
    const browser = await h.launch();
    const page = await h.newPage(browser, CLOCK_RATE);
    const requested = programRequests(page);
    const errors = h.errors;

    // The built-in greeting, with taps, a drag and other keys on the way,
    // which reach the card as stylus messages and key codes it ignores.
    const ignoredInput = async () => {
        const box = await (await page.$('#card')).boundingBox();
        await page.mouse.click(box.x + 40, box.y + 60);
        await page.mouse.move(box.x + 100, box.y + 100);
        await page.mouse.down();
        await page.mouse.move(box.x + 100, box.y + 180, { steps: 4 });
        await page.mouse.up();
        for (const key of ['a', 'ArrowUp', 'Enter', 'Tab', 'F2']) await page.keyboard.press(key);
    };
    let result = await compareFrames(page, `${origin}/`, '/test/built-in.raw', ignoredInput);
    check(result.compared === FIRST_RUN + LATER.length && result.mismatches.length === 0,
          `frames 0-${FIRST_RUN - 1} and ${LATER.join(', ')} equal the recorder's (${result.compared} compared) ${describe(result)}`);
    check(requested.join() === 'tinselby.js,tinselby.wasm',
          `with wasm SIMD, the page loads the SIMD program alone (${requested.join(', ')})`);

    // The music plays: the player's output is not silent.
    const level = await musicLevel(page);
    check(level.state === 'running' && level.rms > 0.001, `the music plays (context ${level.state}, level ${level.rms.toFixed(4)})`);

    // Hiding the page suspends the card and its sound; showing it resumes them.
    const other = await browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 5000 }).catch(() => {});
    const hidden = await page.evaluate(async () => {
        const before = Module._tinselbyFramesPresented();
        await new Promise((r) => setTimeout(r, 400));
        return { visibility: document.visibilityState, frames: Module._tinselbyFramesPresented() - before,
                 sound: window.tinselby.sound.context.state };
    });
    check(hidden.visibility === 'hidden' && hidden.frames === 0 && hidden.sound === 'suspended',
          `a hidden page draws nothing and is silent (${hidden.frames} frames, sound ${hidden.sound})`);
    await page.bringToFront();
    const shown = await page.evaluate(async () => {
        const before = Module._tinselbyFramesPresented();
        await new Promise((r) => setTimeout(r, 400));
        return { frames: Module._tinselbyFramesPresented() - before, sound: window.tinselby.sound.context.state };
    });
    check(shown.frames > 0 && shown.sound === 'running', `shown again, the card goes on (${shown.frames} frames, sound ${shown.sound})`);
    await other.close();

    // Escape ends the card on the quiet "play again" screen, and it plays again from its first frame.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('again').hidden, { timeout: 5000 }).catch(() => {});
    const ended = await page.evaluate(() => ({ again: !document.getElementById('again').hidden,
                                               sound: window.tinselby.sound.context.state }));
    check(ended.again && ended.sound !== 'running', `Escape ends the card on the "play again" screen (sound ${ended.sound})`);
    const replay = await page.evaluate(async (FRAME_PIXELS) => {
        const expected = new Uint16Array(await (await fetch('/test/built-in.raw')).arrayBuffer()).subarray(0, FRAME_PIXELS);
        return new Promise((resolve) => {
            window.tinselby.onFrame = (presented) => {
                if (presented !== 1) return;
                const at = Module._tinselbyBackBuffer() >> 1;
                const frame = Module.HEAPU16.subarray(at, at + FRAME_PIXELS);
                resolve(frame.every((v, i) => v === expected[i]));
            };
            document.getElementById('replay').click();
        });
    }, FRAME_PIXELS);
    check(replay, 'played again, the card starts from its first frame');
    await page.keyboard.press('F7');
    const endedByF7 = await page.waitForFunction(() => !document.getElementById('again').hidden, { timeout: 5000 })
        .then(() => true, () => false);
    check(endedByF7, 'F7 ends the card too');

    // A greeting in the address.
    const personalPage = await h.newPage(browser, CLOCK_RATE);
    result = await compareFrames(personalPage, `${origin}/#greeting=${encodeURIComponent(greetingText)}`, '/test/personal.raw');
    check(result.compared === FIRST_RUN + LATER.length && result.mismatches.length === 0,
          `with #greeting=, the frames equal the recorder's with --greeting (${result.compared} compared) ${describe(result)}`);

    for (const l of languages) {
        const languagePage = await h.newPage(browser, CLOCK_RATE);
        result = await compareFrames(languagePage, `${origin}/#greeting=${encodeURIComponent(l.text)}`, `/test/${l.name}.raw`);
        check(result.compared === FIRST_RUN + LATER.length && result.mismatches.length === 0,
              `a ${l.name} greeting link gives the recorder's frames (${result.compared} compared) ${describe(result)}`);
        await languagePage.close();
    }

    // A browser without wasm SIMD plays the program built without it, frame
    // for frame the same, with its music, with and without a greeting.
    check(!validWithoutSimd(path.join(pageDir, 'tinselby.wasm')) &&
          validWithoutSimd(path.join(pageDir, 'tinselby-plain.wasm')),
          'tinselby.wasm holds SIMD instructions and tinselby-plain.wasm none');
    const withoutSimd = [
        { address: `${origin}/`, raw: '/test/built-in.raw', what: 'the built-in greeting' },
        { address: `${origin}/#greeting=${encodeURIComponent(greetingText)}`, raw: '/test/personal.raw',
          what: 'a greeting in the address' },
    ];
    for (const c of withoutSimd) {
        const plainPage = await h.newPage(browser, CLOCK_RATE);
        await plainPage.evaluateOnNewDocument(() => { WebAssembly.validate = () => false; });
        const plainRequested = programRequests(plainPage);
        result = await compareFrames(plainPage, c.address, c.raw);
        check(result.compared === FIRST_RUN + LATER.length && result.mismatches.length === 0,
              `without wasm SIMD, ${c.what}: the frames equal the recorder's (${result.compared} compared) ${describe(result)}`);
        check(plainRequested.join() === 'tinselby-plain.js,tinselby-plain.wasm',
              `without wasm SIMD, the page loads the program without SIMD alone (${plainRequested.join(', ')})`);
        if (c === withoutSimd[0]) {
            const plainLevel = await musicLevel(plainPage);
            check(plainLevel.state === 'running' && plainLevel.rms > 0.001,
                  `without wasm SIMD, the music plays (context ${plainLevel.state}, level ${plainLevel.rms.toFixed(4)})`);
        }
        await plainPage.close();
    }

    // The "write your own card" form: unknown characters show before the link
    // is made, an empty or too long text is refused, and the link it makes
    // carries the text.
    const form = await h.newPage(browser);
    await form.goto(`${origin}/`);
    await form.waitForFunction(() => window.tinselby && window.tinselby.readyAt > 0, { timeout: 30000 });
    await form.click('#write');
    const cases = [
        { text: 'Frohe Weihnachten, J\u00fcrgen \u2603 \u2602 \u0283', unknown: ['\u2602 (U+2602)', '\u0283 (U+0283)'],
          drawn: ['\u00fc', '\u2603'], link: true },
        { text: '\u00c7a va, \u0393\u03b9\u03ce\u03c1\u03b3\u03bf, \u0419\u043e!', unknown: [], link: true },
        { text: "Ada's card", unknown: [], link: true },
        { text: '   ', unknown: [], link: false },
        { text: 'A'.repeat(4984), unknown: [], link: true },
        { text: 'A'.repeat(4985), unknown: [], link: false },
    ];
    for (const c of cases) {
        const seen = await form.evaluate((text) => {
            const area = document.getElementById('greeting');
            area.value = text;
            area.dispatchEvent(new Event('input'));
            const unknownBefore = document.getElementById('unknown').hidden ? '' : document.getElementById('unknown').textContent;
            document.getElementById('make').click();
            const link = document.getElementById('link');
            return { unknownBefore, link: link.hidden ? '' : link.value,
                     problem: document.getElementById('problem').hidden ? '' : document.getElementById('problem').textContent };
        }, c.text);
        const named = c.unknown.every((u) => seen.unknownBefore.includes(u)) && (c.unknown.length > 0) === (seen.unknownBefore !== '') &&
                      (c.drawn || []).every((d) => !seen.unknownBefore.includes(d));
        const carried = c.link ? new URLSearchParams(new URL(seen.link).hash.slice(1)).get('greeting') === c.text
                               : seen.link === '' && seen.problem !== '';
        check(named && carried, `the form with ${JSON.stringify(c.text.slice(0, 30))} (${c.text.length} characters): ` +
              `${seen.unknownBefore || 'nothing unknown'}; ${c.link ? 'a link' : seen.problem}`);
    }
    // A link whose greeting the card cannot hold says so, and the card opens with its own words.
    await form.goto(`${origin}/#greeting=${'B'.repeat(4985)}`);
    await form.waitForFunction(() => window.tinselby && window.tinselby.readyAt > 0, { timeout: 30000 });
    const notice = await form.evaluate(() => document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent);
    check(/cannot be shown: .*4,984/.test(notice), `a link with too long a greeting is refused: "${notice}"`);
    await form.close();

    check(errors.length === 0, `no errors on the page ${errors.join(' | ')}`);
} catch (e) {
    console.log(`FAILED: ${e.stack || e}`);
    h.failures++;
} finally {
    await h.cleanup();
}
console.log(h.failures === 0 ? 'web page: all checks passed' : `web page: ${h.failures} checks failed`);
process.exit(h.failures === 0 ? 0 : 1);
