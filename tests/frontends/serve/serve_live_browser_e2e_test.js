// Browser test of asciidemo-serve --http: two headless Chromiums on
// the served page against the frames the windowed program draws
// (tools/demoframes), with the puppeteer-core of tests/frontends/web.
//
//   node serve_live_browser_e2e_test.js SERVE DEMOFRAMES SHEET_FOLDER
//
// The server runs from SHEET_FOLDER (where it finds the font sheet) with a
// slow frame rate and a frame limit. Every frame either tab draws is
// fingerprinted in the page with the frame number the page says it shows
// (FNV-1a 64 over the canvas pixels as 32-bit words, as demoframes prints
// it), so every frame drawn (at this rate most of them; a busy page draws
// only the newest of those that came) must equal the windowed program's frame of
// that number, pixel for pixel; both draw the last frame; the count line
// says two watch; the frame limit's close frame (1001) is said, and the
// page tries again after 1 s, then (the server gone) after 2 s; both
// browsers agree to compressed frames; the server ends with status 0. The
// page itself: the canvas scaled by whole steps or shrunk to fit, and 'f'
// or a double click entering and leaving the full screen. Each page
// is in a browser of its own: a browser's page behind another gets no
// animation frames. Nothing is logged as an error
// and nothing fetched from elsewhere. Prints PASS or FAIL lines; status 0
// when all pass.
'use strict';

const childProcess = require('child_process');
const path = require('path');
const readline = require('readline');
const { launchBrowser, watchPage } = require('../web/browser.js');

const kFps = 10;           // slow enough for every frame to be drawn
const kFrames = 60;        // frames the server shows before it ends
const kTabs = 2;
const kWaitMs = 30000;     // bound on every wait
const kLayoutMs = 5000;    // for the canvas to fit a new window
const kStartMs = 10000;    // for the server's address line
const kAddressLine = /browsers at (http:\/\/\S+)/;
const kTitle = 'KOVA4018 live';
const kGoingAway = 1001;
const kDeflateLine = /connected: browser, deflate$/;
const kRetries = [  // what the status line says after the server ends
  `disconnected (${kGoingAway}); trying again in 1 s`,
  'trying again in 2 s',
];
const kRetriesMs = 5000;  // both said within this

// Installed before the page's scripts: after each animation frame, the
// frame the page says it shows, the fingerprint of the canvas, and the
// status line, whenever the frame changed.
function recordFrames() {
  window.demoHash = (words) => {
    let hi = 0xcbf29ce4;
    let lo = 0x84222325;
    for (let i = 0; i < words.length; i++) {
      lo = (lo ^ words[i]) >>> 0;
      const product = lo * 0x1b3;
      const low = product >>> 0;
      const carry = (product - low) / 4294967296;
      hi = (Math.imul(hi, 0x1b3) + carry + (lo << 8)) >>> 0;
      lo = low;
    }
    return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
  };
  window.demoFrames = [];
  window.demoStatus = [];
  document.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status');
    new MutationObserver(() => window.demoStatus.push(status.textContent))
      .observe(status, { childList: true, characterData: true, subtree: true });
  });
  const request = window.requestAnimationFrame.bind(window);
  let last = -1;
  window.requestAnimationFrame = (callback) => request((time) => {
    callback(time);
    const shown = window.liveShown;
    if (!shown || shown.frame === last) return;
    last = shown.frame;
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width,
                                                      canvas.height).data;
    window.demoFrames.push({ frame: shown.frame,
                             hash: window.demoHash(new Uint32Array(data.buffer)) });
  });
}

// The fingerprints of native frames 0 .. count-1 (demoframes).
function nativeHashes(tool, sheet, count) {
  const output = childProcess.execFileSync(tool, [sheet, String(count)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return output.toString().trim().split('\n').map((line) => line.split(' ')[1]);
}

// Window sizes (pixel ratio 1) and the canvas's size in CSS pixels there:
// scaled by the largest whole number that fits above the status line,
// shrunk with its aspect below 640 x 480.
const kLayouts = [
  { what: '1920 x 1080', width: 1920, height: 1080, canvas: [1280, 960], smooth: false },
  { what: '800 x 600', width: 800, height: 600, canvas: [640, 480], smooth: false },
  { what: '560 x 460', width: 560, height: 460, canvas: [560, 420], smooth: true },
];

// The canvas's box and whether it is drawn smoothly.
function canvasLayout(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const bar = document.getElementById('bar').getBoundingClientRect();
    return { width: box.width, height: box.height, barTop: bar.top,
             bottom: box.bottom, smooth: canvas.classList.contains('shrunk') };
  });
}

// Whether the page's full screen becomes wanted (true: entered) within
// the bound.
function fullScreenBecomes(page, wanted) {
  return page.waitForFunction((entered) => {
    return (document.fullscreenElement !== null) === entered;
  }, { timeout: kWaitMs }, wanted).then(() => true, () => false);
}

// Starts the server; resolves to { url, process } once it names the page.
function startServer(program, folder) {
  return new Promise((resolve, reject) => {
    const server = childProcess.spawn(program, [
      '--listen', '127.0.0.1:0', '--http', '127.0.0.1:0',
      '--fps', String(kFps), '--frames', String(kFrames),
    ], { cwd: folder, stdio: ['ignore', 'ignore', 'pipe'] });
    const timer = setTimeout(() => {
      server.kill();
      reject(new Error('the server did not name its page'));
    }, kStartMs);
    server.on('error', reject);
    const lines = [];
    readline.createInterface({ input: server.stderr }).on('line', (line) => {
      lines.push(line);
      const match = kAddressLine.exec(line);
      if (!match) return;
      clearTimeout(timer);
      resolve({ url: match[1], process: server, lines });
    });
  });
}

async function main() {
  const [program, tool, folder] = process.argv.slice(2).map((arg) => path.resolve(arg));
  if (process.argv.length !== 5) {
    console.error('usage: node serve_live_browser_e2e_test.js SERVE DEMOFRAMES SHEET_FOLDER');
    return 2;
  }
  const results = [];
  const check = (name, ok, detail = '') => {
    results.push(ok);
    console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
  };
  const native = nativeHashes(tool, path.join(folder, 'font8x8.ppm'), kFrames);
  const browsers = [];
  for (let i = 0; i < kTabs; i++) browsers.push(await launchBrowser());
  const server = await startServer(program, folder);
  const ended = new Promise((resolve) => {
    server.process.on('exit', (code, signal) => resolve({ code, signal }));
  });
  try {
    const pages = [];
    const problems = [];
    for (let i = 0; i < kTabs; i++) {
      const page = await browsers[i].browser.newPage();
      problems.push(watchPage(page, server.url, server.url.replace('http:', 'ws:')));
      await page.evaluateOnNewDocument(recordFrames);
      await page.goto(server.url, { waitUntil: 'load', timeout: kWaitMs });
      pages.push(page);
    }
    check('page title', (await pages[0].title()) === kTitle, await pages[0].title());
    const page = pages[0];
    for (const layout of kLayouts) {
      await page.setViewport({ width: layout.width, height: layout.height });
      // The page fits the canvas on the resize event that follows.
      await page.waitForFunction((width) => {
        return document.getElementById('canvas').getBoundingClientRect().width === width;
      }, { timeout: kLayoutMs }, layout.canvas[0]).catch(() => {});
      const seen = await canvasLayout(page);
      check(`at ${layout.what} the canvas is ${layout.canvas.join(' x ')}` +
            `${layout.smooth ? ', smoothed' : ''}, above the status line`,
            seen.width === layout.canvas[0] && seen.height === layout.canvas[1] &&
            seen.smooth === layout.smooth && seen.bottom <= seen.barTop,
            JSON.stringify(seen));
    }
    await page.keyboard.press('f');
    check('f enters the full screen', await fullScreenBecomes(page, true));
    await page.keyboard.press('f');
    check('f leaves it', await fullScreenBecomes(page, false));
    await page.click('#canvas', { clickCount: 2 });
    check('a double click enters it', await fullScreenBecomes(page, true));
    await page.click('#canvas', { clickCount: 2 });
    check('a double click leaves it', await fullScreenBecomes(page, false));
    const status = await ended;
    check('the server ends with status 0 after its frames',
          status.code === 0, JSON.stringify(status));
    const compressed = server.lines.filter((line) => kDeflateLine.test(line));
    check('both browsers take compressed frames (permessage-deflate)',
          compressed.length === kTabs, server.lines.join('\n'));
    await new Promise((resolve) => setTimeout(resolve, kRetriesMs));
    for (const [i, page] of pages.entries()) {
      const tab = `tab ${i + 1}`;
      const statuses = await page.evaluate(() => window.demoStatus);
      const after = statuses.slice(statuses.indexOf(kRetries[0]));
      check(`${tab} said the close and the growing delays`,
            after.length >= kRetries.length &&
            kRetries.every((text, k) => after[k].endsWith(text)),
            statuses.slice(-3).join(' | '));
      const frames = await page.evaluate(() => window.demoFrames);
      const wrong = frames.filter(({ frame, hash }) => native[frame] !== hash);
      check(`${tab}: every frame drawn is the windowed program's of its number`,
            frames.length > 0 && wrong.length === 0,
            `${frames.length} drawn, ${wrong.length} differ, first ${JSON.stringify(wrong[0])}`);
      const numbers = frames.map(({ frame }) => frame);
      check(`${tab} drew the frames in order, most of them, up to the last`,
            numbers.every((n, k) => k === 0 || n > numbers[k - 1]) &&
            numbers.length >= kFrames / 2 &&
            numbers[numbers.length - 1] === kFrames - 1,
            numbers.join(','));
      check(`${tab} said two watch`, statuses.includes('2 watch now'),
            [...new Set(statuses)].join(' | '));
      check(`${tab}: nothing went wrong in the page`,
            problems[i].filter((text) => !/ws:|WebSocket/.test(text)).length === 0,
            problems[i].join('; '));
    }
  } finally {
    server.process.kill();
    for (const browser of browsers) await browser.close();
  }
  const failed = results.filter((ok) => !ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(error);
  process.exit(1);
});
