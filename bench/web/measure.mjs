// The web page's weight and speed in Debian's chromium, headless: the page's
// size compressed with gzip, the time from the page's load to its envelope
// and to its first frame, and the share of one core that chromium takes (all
// of its processes, from /proc) while a bare page only puts a 176 x 220
// canvas 15 times a second, scaled like the card, then while the card plays,
// each for 60 seconds, and for 30 seconds with the card behind another tab.
// The card's goals: at most 1.15 times the bare page's CPU while playing,
// under 1 % of a core hidden, the envelope within 300 ms of the load, and
// the page under 1.5 MB gzipped.
//
//   node measure.mjs PAGE_DIR NPM_DIR [SECONDS] [CHROMIUM]
//
// NPM_DIR holds node_modules with puppeteer-core (tests/web/package.json).
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const [pageDir, npmDir, seconds = '60', chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const puppeteer = createRequire(path.join(path.resolve(npmDir), 'package.json'))('puppeteer-core');

// ---- size ----
let raw = 0, gzipped = 0;
for (const name of fs.readdirSync(pageDir).sort()) {
    const data = fs.readFileSync(path.join(pageDir, name));
    const z = zlib.gzipSync(data, { level: 9 }).length;
    raw += data.length;
    gzipped += z;
    console.log(`  ${name.padEnd(24)} ${String(data.length).padStart(9)} bytes, ${String(z).padStart(8)} gzipped`);
}
console.log(`page: ${raw} bytes, ${gzipped} bytes gzipped (${(gzipped / 1048576).toFixed(2)} MiB)`);

// ---- a server for the page ----
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png',
                '.webmanifest': 'application/manifest+json' };
// The bare page: the canvas at the card's size and scale, a changing picture
// put on it every 66 ms, nothing else.
const BARE = `<!DOCTYPE html><html><body style="margin:0;background:#000;overflow:hidden">
<canvas id="c" width="176" height="220" style="position:fixed;image-rendering:pixelated"></canvas><script>
const c = document.getElementById('c'), g = c.getContext('2d', { alpha: false });
const r = devicePixelRatio || 1, k = Math.max(1, Math.floor(Math.min(innerWidth * r / 176, innerHeight * r / 220)));
c.style.width = 176 * k / r + 'px'; c.style.height = 220 * k / r + 'px';
c.style.left = Math.floor((innerWidth * r - 176 * k) / 2) / r + 'px'; c.style.top = Math.floor((innerHeight * r - 220 * k) / 2) / r + 'px';
const image = new ImageData(176, 220); let n = 0;
(function frame() { image.data.fill(n++ & 255); g.putImageData(image, 0, 0); setTimeout(frame, 66); })();
</script></body></html>`;
const server = http.createServer((req, res) => {
    if (req.url === '/bare.html') { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end(BARE); return; }
    const name = req.url === '/' ? 'index.html' : req.url.slice(1).split(/[?#]/)[0];
    if (!/^[A-Za-z0-9._-]+$/.test(name)) { res.writeHead(404).end(); return; }
    fs.readFile(path.join(pageDir, name), (err, data) => {
        if (err) { res.writeHead(404).end(); return; }
        res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream' });
        res.end(data);
    });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));

// CPU time (user + system, in clock ticks) of a process and all its descendants.
function treeTicks(root) {
    const children = new Map();
    const ticks = new Map();
    for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
        try {
            const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            const parent = fields[1];
            ticks.set(pid, Number(fields[11]) + Number(fields[12]));
            if (!children.has(parent)) children.set(parent, []);
            children.get(parent).push(pid);
        } catch (e) { /* gone meanwhile */ }
    }
    let total = 0;
    const stack = [String(root)];
    while (stack.length) {
        const pid = stack.pop();
        total += ticks.get(pid) || 0;
        stack.push(...(children.get(pid) || []));
    }
    return total;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tinselby-measure-'));
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(work, 'profile')}`];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
// Chromium's share of one core over `seconds`.
async function cpuShare(pid, seconds) {
    const hz = 100;   // USER_HZ on Linux
    const before = treeTicks(pid);
    const start = process.hrtime.bigint();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const wall = Number(process.hrtime.bigint() - start) / 1e9;
    const used = (treeTicks(pid) - before) / hz;
    return { wall, used, share: used / wall };
}
const percent = (share) => `${(100 * share).toFixed(1)} %`;

try {
    const pid = browser.process().pid;
    const origin = `http://127.0.0.1:${server.address().port}`;

    // The bare page first, in the same browser.
    const bare = await browser.newPage();
    await bare.goto(`${origin}/bare.html`);
    await new Promise((r) => setTimeout(r, 1000));
    const bareCpu = await cpuShare(pid, Number(seconds));
    console.log(`over ${bareCpu.wall.toFixed(1)} s the bare page: chromium used ${bareCpu.used.toFixed(2)} s of CPU, ` +
                `${percent(bareCpu.share)} of one core`);
    await bare.close();

    const page = await browser.newPage();
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => window.tinselby && window.tinselby.readyAt > 0 && window.tinselby.envelopeAt > 0,
                               { timeout: 30000 });
    await page.click('#open');
    await page.waitForFunction(() => window.tinselby.firstFrameAt > 0, { timeout: 30000 });
    const t = await page.evaluate(() => ({ ...window.tinselby, sound: undefined, onFrame: undefined, video: undefined }));
    console.log(`load to the envelope: ${t.envelopeAt.toFixed(0)} ms (goal 300 ms); ready for the tap: ` +
                `${t.readyAt.toFixed(0)} ms; tap to first frame: ${(t.firstFrameAt - t.startedAt).toFixed(0)} ms`);

    await new Promise((r) => setTimeout(r, 1000));
    const framesBefore = await page.evaluate(() => Module._tinselbyFramesPresented());
    const playing = await cpuShare(pid, Number(seconds));
    const frames = await page.evaluate(() => Module._tinselbyFramesPresented()) - framesBefore;
    console.log(`over ${playing.wall.toFixed(1)} s playing: chromium used ${playing.used.toFixed(2)} s of CPU, ` +
                `${percent(playing.share)} of one core; ${frames} frames (${(frames / playing.wall).toFixed(2)} a second)`);
    console.log(`playing over the bare page: ${(playing.share / bareCpu.share).toFixed(2)} times (goal 1.15)`);

    // The same with the page hidden behind another tab: the card is suspended.
    const other = await browser.newPage();
    await other.bringToFront();
    await new Promise((r) => setTimeout(r, 1000));
    const hidden = await cpuShare(pid, Number(seconds) / 2);
    console.log(`over ${hidden.wall.toFixed(1)} s hidden: ${hidden.used.toFixed(2)} s of CPU, ` +
                `${percent(hidden.share)} of one core (goal under 1 %)`);
} finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
}
