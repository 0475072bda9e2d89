// The web page's weight and speed in Debian's chromium, headless: the page's
// size compressed with gzip, the time from the page's load to its first
// frame, and the share of one core that chromium takes while the card plays
// for 60 seconds and then for 30 seconds behind another tab (all of
// chromium's processes, from /proc).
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
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png' };
const server = http.createServer((req, res) => {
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
try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.tinselby && window.tinselby.readyAt > 0, { timeout: 30000 });
    await page.click('#open');
    await page.waitForFunction(() => window.tinselby.firstFrameAt > 0, { timeout: 30000 });
    const t = await page.evaluate(() => ({ ...window.tinselby, sound: undefined, onFrame: undefined }));
    console.log(`load to ready for the tap: ${t.readyAt.toFixed(0)} ms; tap to first frame: ` +
                `${(t.firstFrameAt - t.startedAt).toFixed(0)} ms; together ${(t.readyAt + t.firstFrameAt - t.startedAt).toFixed(0)} ms`);

    const hz = 100;   // USER_HZ on Linux
    const pid = browser.process().pid;
    const before = treeTicks(pid), framesBefore = await page.evaluate(() => Module._tinselbyFramesPresented());
    const start = process.hrtime.bigint();
    await new Promise((r) => setTimeout(r, Number(seconds) * 1000));
    const wall = Number(process.hrtime.bigint() - start) / 1e9;
    const used = (treeTicks(pid) - before) / hz;
    const frames = await page.evaluate(() => Module._tinselbyFramesPresented()) - framesBefore;
    console.log(`over ${wall.toFixed(1)} s playing: chromium used ${used.toFixed(2)} s of CPU, ` +
                `${(100 * used / wall).toFixed(1)} % of one core; ${frames} frames (${(frames / wall).toFixed(2)} a second)`);

    // The same with the page hidden behind another tab: the card is suspended.
    const other = await browser.newPage();
    await other.bringToFront();
    await new Promise((r) => setTimeout(r, 1000));
    const hiddenBefore = treeTicks(pid);
    const hiddenStart = process.hrtime.bigint();
    await new Promise((r) => setTimeout(r, Number(seconds) * 500));
    const hiddenWall = Number(process.hrtime.bigint() - hiddenStart) / 1e9;
    const hiddenUsed = (treeTicks(pid) - hiddenBefore) / hz;
    console.log(`over ${hiddenWall.toFixed(1)} s hidden: ${hiddenUsed.toFixed(2)} s of CPU, ` +
                `${(100 * hiddenUsed / hiddenWall).toFixed(1)} % of one core`);
} finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
}
