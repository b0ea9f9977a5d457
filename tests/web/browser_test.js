// Browser test of the web build: the page in headless Chromium against the
// frames the driver renders natively (tools/demoframes).
//
//   node browser_test.js PAGE_FOLDER DEMOFRAMES SHEET.ppm
//
// Every frame the program shows is fingerprinted in the page (FNV-1a 64 over
// the canvas pixels as 32-bit words, the fingerprint demoframes prints), so
// the run is checked as a whole: the title is the caption, the first frame
// is frame 0 and every later one is the next frame of the native sequence,
// also across Space and the keys '1', '2', '3'; one captured canvas equals
// the native frame pixel for pixel; 'q' stops the frames, keeps the last one
// and changes the hint; nothing is logged as an error and nothing is
// fetched from elsewhere. Prints PASS or FAIL lines; status 0 when all pass.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { serveFolder, launchBrowser, watchPage } = require('./browser.js');

const kCaption = 'KOVA4018';
const kWidth = 640;
const kHeight = 480;
const kHintRunning = 'q or Esc ends, Space restarts the loop';
const kKeyHoldMs = 150;        // a key stays down over several frames
const kFramesBetweenSteps = 20;
const kQuietMs = 600;          // how long a stopped canvas is watched
const kWaitMs = 20000;         // bound on every wait in the page
const kPollMs = 20;            // polling interval of waits in the page
const kMaxNativeFrames = 10000;  // far beyond what a run shows

// Installed before the page's scripts: every animation-frame callback the
// program runs (one per frame) is followed by a fingerprint of the canvas.
function recordFrames() {
  window.demoFrames = [];
  // FNV-1a 64 over 32-bit words, in two 32-bit halves.
  window.demoHash = (words) => {
    let hi = 0xcbf29ce4;
    let lo = 0x84222325;
    for (let i = 0; i < words.length; i++) {
      lo = (lo ^ words[i]) >>> 0;
      const product = lo * 0x1b3;  // exact: below 2^41
      const low = product >>> 0;
      const carry = (product - low) / 4294967296;
      hi = (Math.imul(hi, 0x1b3) + carry + (lo << 8)) >>> 0;
      lo = low;
    }
    return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
  };
  window.demoCanvasWords = () => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width,
                                                      canvas.height).data;
    return new Uint32Array(data.buffer);
  };
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((time) => {
    callback(time);
    window.demoFrames.push(window.demoHash(window.demoCanvasWords()));
  });
}

// Waits in the page until the expression is true.
function waitInPage(page, expression, ...args) {
  return page.waitForFunction(expression, { polling: kPollMs, timeout: kWaitMs },
                              ...args);
}

// Waits until the program has shown `count` more frames.
async function waitFrames(page, count) {
  const now = await page.evaluate(() => window.demoFrames.length);
  await waitInPage(page, (n) => window.demoFrames.length >= n, now + count);
}

// Holds a key down long enough for the program to see it, then lets go.
async function pressKey(page, key) {
  await page.keyboard.down(key);
  await new Promise((resolve) => setTimeout(resolve, kKeyHoldMs));
  await page.keyboard.up(key);
}

// Runs demoframes until every wanted fingerprint has turned up (or the
// sequence bound is reached); resolves to a map fingerprint → frame index.
function nativeIndices(tool, sheet, wanted) {
  return new Promise((resolve, reject) => {
    const missing = new Set(wanted);
    const found = new Map();
    const child = childProcess.spawn(tool, [sheet, String(kMaxNativeFrames)],
                                     { stdio: ['ignore', 'pipe', 'inherit'] });
    child.on('error', reject);
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const [index, hash] = line.split(' ');
      if (missing.delete(hash)) found.set(hash, Number(index));
      if (missing.size === 0) {
        lines.close();
        child.kill();
      }
    });
    lines.on('close', () => resolve(found));
  });
}

// The pixels of a binary PPM file: { width, height, rgb }.
function readPPM(file) {
  const bytes = fs.readFileSync(file);
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.toString('latin1', 0, 64));
  if (!header || header[3] !== '255') throw new Error(`not a P6 file: ${file}`);
  return { width: Number(header[1]), height: Number(header[2]),
           rgb: bytes.subarray(header[0].length) };
}

// Compares canvas bytes (RGBA) with a native frame (PPM); '' when equal,
// else where they first differ and how many pixels do.
function comparePixels(rgba, frame) {
  if (frame.width !== kWidth || frame.height !== kHeight) {
    return `native frame is ${frame.width}x${frame.height}`;
  }
  let differing = 0;
  let first = '';
  for (let i = 0; i < kWidth * kHeight; i++) {
    const [r, g, b, a] = rgba.subarray(4 * i, 4 * i + 4);
    const [nr, ng, nb] = frame.rgb.subarray(3 * i, 3 * i + 3);
    if (r !== nr || g !== ng || b !== nb || a !== 255) {
      if (differing++ === 0) {
        first = `pixel (${i % kWidth}, ${Math.floor(i / kWidth)}) is ` +
                `${[r, g, b, a]}, natively ${[nr, ng, nb]}`;
      }
    }
  }
  return differing === 0 ? '' : `${differing} pixels differ, first ${first}`;
}

async function main() {
  const [pageFolder, tool, sheet] = process.argv.slice(2);
  if (!sheet) {
    console.error('usage: node browser_test.js PAGE_FOLDER DEMOFRAMES SHEET.ppm');
    return 2;
  }
  const results = [];
  const check = (name, ok, detail = '') => {
    results.push(ok);
    console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
  };

  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'asciidemo-web-test-'));
  const server = await serveFolder(pageFolder);
  const chromium = await launchBrowser();
  try {
    const page = await chromium.browser.newPage();
    const problems = watchPage(page, server.url);
    await page.evaluateOnNewDocument(recordFrames);
    await page.goto(server.url, { waitUntil: 'load', timeout: kWaitMs });

    await waitInPage(page, (title) => document.title === title, kCaption);
    check('page title is the caption', (await page.title()) === kCaption);
    const hint = () => page.$eval('#hint', (element) => element.textContent);
    check('hint line while running', (await hint()) === kHintRunning,
          await hint());

    await waitFrames(page, kFramesBetweenSteps);
    // One canvas, fingerprinted and read in the same task.
    const captured = await page.evaluate(() => {
      const words = window.demoCanvasWords();
      const bytes = new Uint8Array(words.buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return { hash: window.demoHash(words), base64: btoa(text) };
    });

    for (const key of [' ', '1', '2', '3', ' ']) {
      await pressKey(page, key);
      await waitFrames(page, kFramesBetweenSteps);
    }

    await pressKey(page, 'q');
    await waitInPage(page, (running) => {
      return document.getElementById('hint').textContent !== running;
    }, kHintRunning);
    check('hint says the loop ended', /ended/.test(await hint()), await hint());
    const stopped = () => page.evaluate(() => ({
      frames: window.demoFrames.length,
      hash: window.demoHash(window.demoCanvasWords()),
    }));
    const atStop = await stopped();
    await new Promise((resolve) => setTimeout(resolve, kQuietMs));
    const later = await stopped();
    const frames = await page.evaluate(() => window.demoFrames);
    check('no frame after q', later.frames === atStop.frames,
          `${later.frames - atStop.frames} more`);
    check('last frame stays on the canvas',
          later.hash === atStop.hash && atStop.hash === frames[frames.length - 1]);

    const indices = await nativeIndices(tool, sheet, [...frames, captured.hash]);
    const sequence = frames.map((hash) => indices.get(hash));
    const unknown = sequence.indexOf(undefined);
    check('every frame is a native frame', unknown < 0,
          `frame ${unknown} of ${frames.length} is none of the first ` +
          `${kMaxNativeFrames}`);
    check('the first frame is frame 0', sequence[0] === 0, `${sequence[0]}`);
    const gap = sequence.findIndex((k, i) => i > 0 && k !== sequence[i - 1] + 1);
    check(`frames run on without a break (${frames.length} frames, keys ` +
          'Space, 1, 2, 3, Space, q)', gap < 0,
          gap < 0 ? '' : `frame ${sequence[gap - 1]} is followed by ${sequence[gap]}`);

    const k = indices.get(captured.hash);
    if (k === undefined) {
      check('captured canvas equals the native frame', false, 'not a native frame');
    } else {
      const ppm = path.join(scratch, 'frame.ppm');
      childProcess.execFileSync(tool, [sheet, String(k + 1), ppm],
                                { stdio: ['ignore', 'ignore', 'inherit'] });
      const difference = comparePixels(Buffer.from(captured.base64, 'base64'),
                                       readPPM(ppm));
      check(`captured canvas equals native frame ${k}`, difference === '',
            difference);
    }
    check('no console error, failed or outside request', problems.length === 0,
          problems.join('; '));
  } finally {
    await chromium.close();
    server.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  const failed = results.filter((ok) => !ok).length;
  console.log(failed === 0 ? `browser test: all ${results.length} checks pass`
                           : `browser test: ${failed} of ${results.length} checks fail`);
  return failed === 0 ? 0 : 1;
}

main().then((status) => { process.exitCode = status; }, (error) => {
  console.log(`FAIL browser test: ${error.stack || error}`);
  process.exitCode = 1;
});
