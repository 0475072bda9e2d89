// What the web page's browser tests share: checks that count failures, a
// scratch folder and clean-ups, the recorder's raw frames, a server for the
// page that can go offline, and Debian's chromium headless through
// puppeteer-core (from NPM_DIR's node_modules).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

export const FRAME_PIXELS = 176 * 220;

export function makeHarness(npmDir, chromium) {
    const puppeteer = createRequire(path.join(path.resolve(npmDir), 'package.json'))('puppeteer-core');
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tinselby-web-'));
    const cleanups = [() => fs.rmSync(work, { recursive: true, force: true })];
    const h = {
        work,
        failures: 0,
        errors: [],   // errors the pages reported
        check(ok, what) {
            console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
            if (!ok) h.failures++;
        },
        onCleanup(c) { cleanups.push(c); },
        async cleanup() {
            for (const c of cleanups.reverse()) {
                try { await c(); } catch (e) { /* already gone */ }
            }
        },
        // The recorder's raw frames of the card (`frames` of them), with the greeting text when given.
        record(recorder, name, frames, greetingText) {
            const raw = path.join(work, `${name}.raw`);
            const args = ['--frames', String(frames), '--raw', raw];
            if (greetingText !== undefined) {
                const file = path.join(work, `${name}.txt`);
                fs.writeFileSync(file, greetingText);
                args.push('--greeting', file);
            }
            const r = spawnSync(recorder, args, { encoding: 'utf8' });
            if (r.status !== 0) throw new Error(`${recorder} ${args.join(' ')} failed: ${r.stderr}`);
            return raw;
        },
        // Serves the page's folder, and test files by address (h.served). With
        // h.offline set, every request is cut off as if the network were gone.
        served: new Map(),
        offline: false,
        requestsWhileOffline: 0,
        async serve(pageDir) {
            const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                            '.png': 'image/png', '.raw': 'application/octet-stream',
                            '.webmanifest': 'application/manifest+json' };
            const server = http.createServer((req, res) => {
                if (h.offline) {
                    h.requestsWhileOffline++;
                    req.socket.destroy();
                    return;
                }
                const url = new URL(req.url, 'http://127.0.0.1');
                let file = h.served.get(url.pathname);
                if (!file) {
                    const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
                    if (!/^[A-Za-z0-9._-]+$/.test(name)) { res.writeHead(404).end(); return; }
                    file = path.join(pageDir, name);
                }
                fs.readFile(file, (err, data) => {
                    if (err) { res.writeHead(404).end(); return; }
                    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
                    res.end(data);
                });
            });
            await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
            cleanups.push(() => new Promise((r) => { server.closeAllConnections(); server.close(r); }));
            return `http://127.0.0.1:${server.address().port}`;
        },
        async launch() {
            const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                          '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(work, 'profile')}`];
            if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');   // chromium's sandbox refuses root
            const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
            cleanups.push(() => browser.close());
            return browser;
        },
        // A new page whose errors count against the test, with the card's clock `clockRate` times faster.
        async newPage(browser, clockRate) {
            const page = await browser.newPage();
            page.on('pageerror', (e) => h.errors.push(e.message));
            page.on('console', (m) => { if (m.type() === 'error') h.errors.push(m.text()); });
            page.on('response', (r) => { if (r.status() >= 400) h.errors.push(`${r.status()} for ${r.url()}`); });
            if (clockRate) await page.evaluateOnNewDocument((rate) => { window.tinselbyClockRate = rate; }, clockRate);
            return page;
        },
        async ready(page) {
            await page.waitForFunction(() => window.tinselby && window.tinselby.readyAt > 0, { timeout: 30000 });
        },
    };
    return h;
}

// The loudest of ten looks at the music over a second (so that a rest in the
// tune does not count as silence): the audio context's state and the level.
export function musicLevel(page) {
    return page.evaluate(async () => {
        const s = window.tinselby.sound;
        const analyser = s.context.createAnalyser();
        analyser.fftSize = 2048;
        s.music.connect(analyser);
        const data = new Float32Array(analyser.fftSize);
        let rms = 0;
        for (let i = 0; i < 10; ++i) {
            await new Promise((r) => setTimeout(r, 100));
            analyser.getFloatTimeDomainData(data);
            let sum = 0;
            for (const v of data) sum += v * v;
            rms = Math.max(rms, Math.sqrt(sum / data.length));
        }
        s.music.disconnect(analyser);
        return { state: s.context.state, rms };
    });
}
