// The web page as a card people send and receive, in Debian's chromium,
// headless, at a phone's size: the envelope says who the card is from and for
// (names as plain text, cleaned and cut), warns in one line of a greeting the
// font cannot draw wholly, takes the keyboard's focus and opens by keyboard;
// the card stays at whole device pixels with bands in its edge colours and
// has text for screen readers; the form's preview is the real program with
// the form's text, and Send makes a short readable link, hands it to the
// share sheet where the browser has one, and the link opens on its
// envelope; "Save as a video" records one pass of the greeting with its
// music (checked with ffprobe and against the recorder's frames); the manifest,
// icons and link preview tags are in place; and a card once opened opens
// again, music and all, with the network gone.
//
//   node sending_test.mjs PAGE_DIR RECORDER NPM_DIR [CHROMIUM]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { FRAME_PIXELS, makeHarness, musicLevel } from './harness.mjs';

const [pageDir, recorder, npmDir, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const h = makeHarness(npmDir, chromium);
const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const FORM_GREETING = "Merry Christmas, Ada! It's snowing at last.";
const VIDEO_GREETING = 'Hi Ada!';

// A PNG's width and height, from its header.
function pngSize(file) {
    const b = fs.readFileSync(file);
    if (b.length < 24 || b.toString('latin1', 1, 4) !== 'PNG') return null;
    return { width: b.readUInt32BE(16), height: b.readUInt32BE(20) };
}

// The recorder's raw frames as RGB bytes, the channels widened as the page does for its canvas.
function rawRgb(raw) {
    const words = new Uint16Array(fs.readFileSync(raw).buffer.slice(0));
    const rgb = new Uint8Array(words.length * 3);
    for (let i = 0; i < words.length; ++i) {
        const v = words[i], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        rgb[3 * i] = (r << 3) | (r >> 2);
        rgb[3 * i + 1] = (g << 2) | (g >> 4);
        rgb[3 * i + 2] = (b << 3) | (b >> 2);
    }
    return rgb;
}

function meanDifference(a, aFrame, b, bFrame) {
    const n = FRAME_PIXELS * 3;
    let sum = 0;
    for (let i = 0; i < n; ++i) sum += Math.abs(a[aFrame * n + i] - b[bFrame * n + i]);
    return sum / n;
}

try {
    const origin = await h.serve(pageDir);
    const personal = h.record(recorder, 'personal', 120, FORM_GREETING);
    const hi = h.record(recorder, 'hi', 400, VIDEO_GREETING);
    h.served.set('/test/personal.raw', personal);
    const browser = await h.launch();

    // ---- the envelope, link by link ----
    const page = await h.newPage(browser);
    await page.setViewport(PHONE);
    const envelopes = [
        { hash: '', heading: 'A winter card for you' },
        { hash: '#from=J%C3%BCrgen&to=Zo%C3%AB&greeting=Merry+Christmas!', heading: 'A card for Zoë, from Jürgen' },
        { hash: '#to=Zo%C3%AB', heading: 'A card for Zoë' },
        { hash: '#from=Ada', heading: 'A winter card from Ada' },
        // Markup stays text; controls, a direction override and zero-width characters go.
        { hash: `#from=${encodeURIComponent('<b>Ada</b>\u0007\u202E\u200B')}&to=${encodeURIComponent('<img src=x onerror=alert(1)>')}`,
          heading: 'A card for <img src=x onerror=alert(1)>, from <b>Ada</b>' },
        // Cut at 40 characters, a letter with its combining accent counting once.
        { hash: `#from=${encodeURIComponent('e\u0301'.repeat(45))}`, heading: `A winter card from ${'e\u0301'.repeat(40)}` },
        // Latin-1 bytes that are not UTF-8, and a letter the font lacks, each in one quiet line.
        { hash: '#greeting=Gr%FC%DFe', quiet: /^Shown as a hyphen: 2 byte sequences that are not UTF-8\.$/ },
        { hash: `#greeting=${encodeURIComponent('Frohe Weihnachten, Zoë \u0283')}`, quiet: /^Shown as a hyphen: \u0283 \(U\+0283\)\.$/ },
    ];
    for (const e of envelopes) {
        await page.goto('about:blank');
        await page.goto(`${origin}/${e.hash}`);
        await h.ready(page);
        const seen = await page.evaluate(() => {
            const heading = document.getElementById('addressed');
            const quiet = document.getElementById('quiet');
            return { heading: heading.textContent, elements: heading.childElementCount,
                     quiet: quiet.hidden ? '' : quiet.textContent, lines: quiet.getClientRects().length };
        });
        const headingOk = !e.heading || (seen.heading === e.heading && seen.elements === 0);
        const quietOk = e.quiet ? e.quiet.test(seen.quiet) && seen.lines === 1 : seen.quiet === '';
        h.check(headingOk && quietOk, `the envelope of "${e.hash.slice(0, 60)}": "${seen.heading}"` +
                (seen.quiet ? `, "${seen.quiet}"` : ''));
    }

    // ---- keyboard, screen readers, the card at whole device pixels, the bands ----
    await page.goto('about:blank');
    await page.goto(`${origin}/#from=J%C3%BCrgen&to=Zo%C3%AB&greeting=Merry+Christmas!`);
    await h.ready(page);
    const focus = await page.evaluate(() => {
        const e = document.activeElement;
        return { id: e.id, visible: e.matches(':focus-visible'), outline: getComputedStyle(e).outlineStyle };
    });
    h.check(focus.id === 'open' && focus.visible && focus.outline !== 'none',
            `the envelope's open control has the focus, visibly (${focus.id}, outline ${focus.outline})`);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Module._tinselbyFramesPresented() > 50, { timeout: 20000 });
    const playing = await page.evaluate(() => {
        const box = document.getElementById('card').getBoundingClientRect();
        const ratio = window.devicePixelRatio;
        const style = getComputedStyle(document.body);
        // The mean colour of the card's top and bottom rows, as the canvas shows them.
        const pixels = document.getElementById('card').getContext('2d').getImageData(0, 0, 176, 220).data;
        const mean = (row) => [0, 1, 2].map((c) => {
            let sum = 0;
            for (let x = 0; x < 176; ++x) sum += pixels[(row * 176 + x) * 4 + c];
            return sum / 176;
        });
        return { mode: window.tinselby.mode, reader: document.getElementById('reader').textContent,
                 live: document.getElementById('reader').getAttribute('aria-live'),
                 label: document.getElementById('card').getAttribute('aria-label'),
                 box: [box.left, box.top, box.width, box.height].map((v) => v * ratio),
                 bands: [style.getPropertyValue('--top'), style.getPropertyValue('--bottom')],
                 rows: [mean(0), mean(219)] };
    });
    h.check(playing.mode === 'card', 'Enter on the envelope opens the card');
    h.check(playing.reader.startsWith('A card for Zoë, from Jürgen.') && playing.reader.includes('Merry Christmas!') &&
            playing.live === 'polite' && /snow/.test(playing.label || ''),
            `screen readers get "${playing.reader}" and the canvas's label "${playing.label}"`);
    const whole = playing.box.every((v) => Math.abs(v - Math.round(v)) < 1e-6) &&
                  Math.round(playing.box[2]) % 176 === 0 && Math.round(playing.box[2]) / 176 === Math.round(playing.box[3]) / 220;
    h.check(whole, `the card lies at whole device pixels, each card pixel a whole block (${playing.box.join(', ')})`);
    const near = (band, row) => {
        const m = /rgb\((\d+), (\d+), (\d+)\)/.exec(band);
        return m !== null && [1, 2, 3].every((i) => Math.abs(Number(m[i]) - row[i - 1]) < 24);
    };
    h.check(near(playing.bands[0], playing.rows[0]) && near(playing.bands[1], playing.rows[1]) &&
            playing.bands[0] !== playing.bands[1],
            `the bands take the card's edge colours (${playing.bands.join(' above, ')} below; rows ` +
            `${playing.rows.map((r) => r.map(Math.round).join('/')).join(' and ')})`);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('again').hidden, { timeout: 5000 }).catch(() => {});
    const tabbed = [];
    for (let i = 0; i < 3; ++i) {
        tabbed.push(await page.evaluate(() => document.activeElement.id));
        await page.keyboard.press('Tab');
    }
    h.check(tabbed.join(',') === 'replay,again-save,again-write',
            `after Escape the keyboard walks "play again" and its neighbours (${tabbed.join(', ')})`);

    // ---- the form: the preview is the program itself; Send makes a readable link ----
    const form = await h.newPage(browser, 20);
    await form.setViewport(PHONE);
    await form.goto(`${origin}/`);
    await h.ready(form);
    await form.click('#write');
    await form.type('#from', 'Jürgen');
    await form.type('#to', 'Ada');
    await form.evaluate(async (text) => {
        const expected = new Uint16Array(await (await fetch('/test/personal.raw')).arrayBuffer());
        window.previewResult = { compared: 0, differing: 0 };
        window.tinselby.onFrame = (presented) => {
            if (window.tinselby.mode !== 'preview' || window.tinselby.previewed !== text) return;
            const index = presented - 1;
            if (index < 45 || index >= 120) return;
            const at = Module._tinselbyBackBuffer() >> 1;
            const frame = Module.HEAPU16.subarray(at, at + 176 * 220);
            const want = expected.subarray(index * 176 * 220, (index + 1) * 176 * 220);
            window.previewResult.compared++;
            if (!frame.every((v, i) => v === want[i])) window.previewResult.differing++;
        };
        const area = document.getElementById('greeting');
        area.value = text;
        area.dispatchEvent(new Event('input'));
    }, FORM_GREETING);
    await form.waitForFunction(() => window.previewResult.compared >= 40, { timeout: 20000 }).catch(() => {});
    const preview = await form.evaluate(() => ({ ...window.previewResult, mode: window.tinselby.mode }));
    h.check(preview.mode === 'preview' && preview.compared >= 40 && preview.differing === 0,
            `the preview runs the card with the form's greeting: ${preview.compared} frames equal the recorder's, ` +
            `${preview.differing} differ`);
    await form.click('#make');
    const link = await form.evaluate(() => document.getElementById('link').value);
    h.check(link === `${origin}/#from=Jürgen&to=Ada&greeting=Merry+Christmas,+Ada!+It's+snowing+at+last.`,
            `Send makes a short readable link: ${link}`);
    await form.goto('about:blank');
    await form.goto(link);
    await h.ready(form);
    const received = await form.evaluate(() => document.getElementById('addressed').textContent);
    h.check(received === 'A card for Ada, from Jürgen', `the link opens on its envelope: "${received}"`);
    await form.close();

    // Where the browser has a share sheet (phones), Send hands it the title, a line and the link.
    const sharing = await h.newPage(browser);
    await sharing.evaluateOnNewDocument(() => {
        navigator.share = (data) => { window.shared = data; return Promise.resolve(); };
    });
    await sharing.goto(`${origin}/`);
    await h.ready(sharing);
    await sharing.click('#write');
    await sharing.type('#from', 'Jürgen');
    await sharing.type('#to', 'Zoë');
    await sharing.type('#greeting', 'Frohe Weihnachten!');
    await sharing.click('#make');
    const shared = await sharing.evaluate(() => ({ ...window.shared, status: document.getElementById('sent').textContent }));
    h.check(shared.title === 'A card for Zoë' && shared.text === 'A winter card from Jürgen: tap to open it.' &&
            shared.url === `${origin}/#from=Jürgen&to=Zoë&greeting=Frohe+Weihnachten!` && shared.status === 'Sent.',
            `Send with a share sheet: "${shared.title}", "${shared.text}", ${shared.url} (${shared.status})`);
    await sharing.close();

    // ---- saving the card as a video, in real time: the browser's first
    // choice, and WebM, whose recorder leaves the duration out ----
    for (const types of [null, ['video/webm;codecs=vp8,opus']]) {
        const video = await h.newPage(browser);
        if (types) await video.evaluateOnNewDocument((t) => { window.tinselbyVideoTypes = t; }, types);
        await video.setViewport(PHONE);
        await video.goto(`${origin}/#from=Ada&greeting=${encodeURIComponent(VIDEO_GREETING)}`);
        await h.ready(video);
        await video.click('#save');
        await video.waitForFunction(() => !document.getElementById('recording').hidden &&
                                          document.getElementById('progress').value > 0.3, { timeout: 20000 })
            .catch(() => {});
        const progressShown = await video.evaluate(() => !document.getElementById('recording').hidden &&
                                                         document.getElementById('progress').value > 0.3);
        await video.waitForFunction(() => window.tinselby.video, { timeout: 60000, polling: 250 });
        const made = await video.evaluate(async () => {
            const v = window.tinselby.video;
            const bytes = new Uint8Array(await v.blob.arrayBuffer());
            let text = '';
            for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
            return { data: btoa(text), frames: v.frames, type: v.type, pass: v.expected,
                     saved: !document.getElementById('saved').hidden, name: document.getElementById('download').download,
                     href: document.getElementById('download').href };
        });
        const file = path.join(h.work, made.name || 'video');
        fs.writeFileSync(file, Buffer.from(made.data, 'base64'));
        h.check(progressShown && made.saved && made.href.startsWith('blob:') &&
                made.name === `tinselby-card.${made.type === 'video/mp4' ? 'mp4' : 'webm'}`,
                `a progress bar while recording, then ${made.name} to download (${made.type}, ${fs.statSync(file).size} bytes)`);
        const probe = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height',
                                            '-show_entries', 'format=duration', '-of', 'json', file], { encoding: 'utf8' });
        const info = probe.status === 0 ? JSON.parse(probe.stdout) : { streams: [], format: {} };
        const videoStream = info.streams.find((s) => s.codec_type === 'video');
        const audioStream = info.streams.find((s) => s.codec_type === 'audio');
        const duration = Number(info.format.duration);
        h.check(videoStream && videoStream.width === 352 && videoStream.height === 440 && audioStream,
                `the video decodes with a 352 x 440 video stream and an audio stream ` +
                `(${info.streams.map((s) => `${s.codec_type} ${s.codec_name} ${s.width || ''}x${s.height || ''}`).join(', ')})`);
        // One pass: from the first frame to the one in which the greeting has left the screen.
        h.check(Math.abs(made.frames - made.pass) <= 3 && Math.abs(duration - made.frames / 15) < 0.35,
                `it lasts one pass of the greeting: ${made.frames} frames (about ${made.pass} expected), ${duration} s`);
        const decoded = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', 'scale=176:220:flags=area', '-f', 'rawvideo',
                                             '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
        const frames = decoded.status === 0 ? new Uint8Array(decoded.stdout) : new Uint8Array(0);
        const count = frames.length / (FRAME_PIXELS * 3);
        const card = rawRgb(hi);
        // Each sampled frame is near the card's frame of the same time (its
        // timing wavers by a frame or two; the codec blurs a little), and far
        // nearer to it than to the card two seconds away.
        const worst = [];
        let apart = true;
        for (let i = 10; i < count && i < 370; i += 15) {
            let best = Infinity;
            for (let j = Math.max(0, i - 2); j <= i + 2; ++j) best = Math.min(best, meanDifference(frames, i, card, j));
            worst.push(best);
            apart = apart && 2 * best < meanDifference(frames, i, card, i + 30);
        }
        h.check(worst.length >= 5 && Math.max(...worst) < 12 && apart,
                `its frames show the card: ${worst.length} frames within ${worst.length ? Math.max(...worst).toFixed(2) : '-'} ` +
                `of the recorder's on average${apart ? '' : ', one of them as near to another time'}`);
        const pcm = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-vn', '-ac', '1', '-f', 's16le', '-'], { maxBuffer: 1 << 28 });
        const samples = pcm.status === 0 ? new Int16Array(new Uint8Array(pcm.stdout).buffer) : new Int16Array(0);
        let sum = 0;
        for (const s of samples) sum += s * s;
        const rms = samples.length ? Math.sqrt(sum / samples.length) / 32768 : 0;
        h.check(rms > 0.01, `its sound is the music (level ${rms.toFixed(4)})`);
        await video.close();
    }

    // ---- the manifest, the icons and the link preview's tags ----
    const files = await page.evaluate(async () => {
        const manifest = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
        const meta = (key) => {
            const e = document.querySelector(`meta[property="${key}"], meta[name="${key}"]`);
            return e ? e.content : null;
        };
        return { manifest, image: meta('og:image'), twitterImage: meta('twitter:image'), card: meta('twitter:card'),
                 title: meta('og:title'), url: meta('og:url') };
    });
    const icons = files.manifest.icons || [];
    const iconsOk = ['192x192', '512x512'].every((size) => icons.some((i) => {
        const s = i.sizes === size && pngSize(path.join(pageDir, i.src));
        return s && `${s.width}x${s.height}` === size;
    }));
    h.check(files.manifest.display === 'fullscreen' && files.manifest.orientation === 'portrait' && iconsOk &&
            files.manifest.background_color && files.manifest.theme_color,
            `the manifest: ${files.manifest.display}, ${files.manifest.orientation}, icons ${icons.map((i) => i.sizes).join(' and ')}`);
    const picture = pngSize(path.join(pageDir, files.image || 'none'));
    h.check(files.image === 'card-preview.png' && files.twitterImage === files.image && files.url === null &&
            files.card === 'summary_large_image' && picture && picture.width === 352 && picture.height === 440,
            `the link preview's tags name the recorder's picture by a relative path (${files.image}, ` +
            `${picture ? `${picture.width} x ${picture.height}` : 'missing'})`);

    // ---- offline: a card once opened opens again with no network ----
    const offline = await h.newPage(browser, 20);
    await offline.goto(`${origin}/#from=Ada&greeting=Offline+at+last`);
    await h.ready(offline);
    const kept = await offline.evaluate(async () => {
        await navigator.serviceWorker.ready;
        for (let i = 0; i < 50 && !navigator.serviceWorker.controller; ++i) await new Promise((r) => setTimeout(r, 100));
        const cache = await caches.open('tinselby-page');
        return { controlled: !!navigator.serviceWorker.controller, files: (await cache.keys()).length };
    });
    h.offline = true;
    await offline.setOfflineMode(true);
    await offline.reload();
    await h.ready(offline);
    const heading = await offline.evaluate(() => document.getElementById('addressed').textContent);
    await offline.click('#open');
    const played = await offline.waitForFunction(() => Module._tinselbyFramesPresented() > 60, { timeout: 20000 })
        .then(() => true, () => false);
    const level = await musicLevel(offline);
    h.check(kept.controlled && kept.files >= 12 && heading === 'A winter card from Ada' && played &&
            level.state === 'running' && level.rms > 0.001,
            `offline, the card opens again and plays with its music (${kept.files} files kept, ` +
            `"${heading}", music level ${level.rms.toFixed(4)})`);
    // The copy holds the program without SIMD too: a browser without wasm SIMD
    // that opened the card once plays it offline as well.
    const plainOffline = await h.newPage(browser, 20);
    await plainOffline.evaluateOnNewDocument(() => { WebAssembly.validate = () => false; });
    await plainOffline.setOfflineMode(true);
    await plainOffline.goto(`${origin}/#from=Ada&greeting=Offline+at+last`);
    const plainReady = await h.ready(plainOffline).then(() => true, () => false);
    if (plainReady) await plainOffline.click('#open');
    const plainPlayed = plainReady &&
        await plainOffline.waitForFunction(() => Module._tinselbyFramesPresented() > 60, { timeout: 20000 })
            .then(() => true, () => false);
    const plainProgram = await plainOffline.evaluate(() => window.tinselby.program);
    h.check(plainPlayed && plainProgram === 'tinselby-plain',
            `offline, without wasm SIMD, the card plays from the copy (${plainProgram})`);
    await plainOffline.close();
    await offline.setOfflineMode(false);
    h.offline = false;

    // Failed fetches while offline are the point of that part, not errors.
    const errors = h.errors.filter((e) => !/ERR_INTERNET_DISCONNECTED|Failed to fetch|ERR_CONNECTION|net::/.test(e));
    h.check(errors.length === 0, `no errors on the pages ${errors.join(' | ')}`);
} catch (e) {
    console.log(`FAILED: ${e.stack || e}`);
    h.failures++;
} finally {
    await h.cleanup();
}
console.log(h.failures === 0 ? 'sending: all checks passed' : `sending: ${h.failures} checks failed`);
process.exit(h.failures === 0 ? 0 : 1);
