// Browser test of the web build: the page in headless Chromium against the
// frames the driver renders natively (tools/demoframes).
//
//   node browser_e2e_test.js PAGE_FOLDER DEMOFRAMES SHEET.ppm
//
// Every frame the program shows is fingerprinted in the page (FNV-1a 64 over
// the canvas pixels as 32-bit words, the fingerprint demoframes prints) with
// the count of frames stepped that the program reports, so the run is
// checked as a whole: the title is the caption, the first frame shown is
// frame 0 and every one shown is the native frame its count says, also
// across Space and the keys '1', '2', '3'; one captured canvas equals the
// native frame pixel for pixel; 'q' stops the frames, keeps the last one
// and changes the hint; nothing is logged as an error and nothing is
// fetched from elsewhere. With the page's clock faked (animation frames and
// performance.now), displays of 144, 120, 75, 60 (with uneven refreshes)
// and 30 Hz step 60 frames a second, each animation frame drawing only the
// newest of its frames, and a hidden-tab gap resumes with a few frames
// instead of racing. The `message` URL parameter: a valid one changes the
// scroller rows and nothing else, an invalid one warns once and shows the
// default frames. The page itself: at a 1920 x 1080 window the canvas is
// scaled by the largest whole number that fits, and a screenshot of it
// equals its own pixels as whole blocks (no smoothing); other window sizes
// and pixel ratios keep whole device-pixel blocks; windows too small for
// one device pixel per canvas pixel show all of it, shrunk with its aspect
// and smoothed; after a click elsewhere the canvas has the focus again, also
// inside an iframe of another origin, where keys then reach the program;
// 'f' and the button enter and leave the browser's full screen, the hint
// still in view, and the program never sees 'f'. Prints PASS or FAIL lines;
// status 0 when all pass.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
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
const kWindow = { width: 1920, height: 1080 };  // the main run's window
const kWindowScale = 2;        // 1440 rows would not fit above the hint
const kFullScreenKey = 'f';
const kFrameSize = { width: 700, height: 560 };  // the iframe around the page
const kFramesPerSecond = 60;   // the demo's rate on every display
const kPacingSeconds = 2;      // of the faked clock, per display
const kHiddenMs = 10000;       // a hidden tab's gap in animation frames
const kMostStepsAfterGap = 4;  // a few frames, not the gap's 600
// Frames stepped with the faked clock: the pages of the message test show
// frame kMessageFrames - 1, where the scroller shows the text's first
// letters; no faked run steps more than kFakeFramesBound.
const kMessageFrames = 240;
const kFakeFramesBound = 400;
// The scroller's block letters: canvas rows 45 to 50, 8 pixel rows each.
const kScrollerRows = { first: 45 * 8, last: 51 * 8 - 1 };
const kMessageWarning = /message/;
// Mean difference of a colour channel (0 .. 255) between a shrunk canvas on
// the screen and its pixels drawn smoothly at that size: below 10 as the
// page shows them in Chromium, 13 and more drawn without smoothing, 30 and
// more drawn 4 device pixels aside.
const kShrunkTolerance = 12;

// Installed before the page's scripts: the canvas's words and their
// fingerprint, and the count of frames the program has stepped (0 until it
// runs).
function canvasHelpers() {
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
  // The canvas's RGBA bytes in base64, to be read outside the page.
  window.demoCanvasBase64 = () => {
    const bytes = new Uint8Array(window.demoCanvasWords().buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  window.demoFrameCount = () => {
    return window.Module && window.Module.calledRun ? window.Module._WEBFrameCount() : 0;
  };
}

// Installed before the page's scripts: after every animation-frame callback
// the program runs that steps frames, the count of frames stepped and a
// fingerprint of the canvas are noted; every key-down that reaches the
// document, where the program listens, is noted too.
function recordFrames() {
  window.demoFrames = [];
  window.demoKeysSeen = [];
  window.demoRequestFrame = window.requestAnimationFrame.bind(window);
  document.addEventListener('keydown', (event) => {
    window.demoKeysSeen.push(event.key);
  });
  const request = window.demoRequestFrame;
  let lastCount = 0;
  window.requestAnimationFrame = (callback) => request((time) => {
    callback(time);
    const count = window.demoFrameCount();
    if (count === lastCount) return;
    lastCount = count;
    window.demoFrames.push({ count, hash: window.demoHash(window.demoCanvasWords()) });
  });
}

// Installed before the page's scripts instead of recordFrames: a clock of
// the test's own. performance.now stands still and animation frames come
// only when demoTick(ms) moves the clock on by ms and runs the callbacks
// waiting, with the new time; demoDraws counts what reaches a canvas.
function fakeClock() {
  let now = 1000;  // as if the page had run for a second
  let waiting = [];
  let lastId = 0;
  Object.defineProperty(performance, 'now', { value: () => now, configurable: true });
  window.requestAnimationFrame = (callback) => {
    waiting.push(callback);
    return ++lastId;
  };
  window.demoDraws = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.demoDraws++;
    return put.apply(this, args);
  };
  window.demoWaiting = () => waiting.length > 0;
  window.demoTick = (ms) => {
    now += ms;
    const due = waiting;
    waiting = [];
    for (const callback of due) callback(now);
  };
  // Runs an animation frame after each of the intervals (ms); returns the
  // frames each stepped, the draws, and the count and fingerprint after the
  // last.
  window.demoRun = (intervals) => {
    const steps = [];
    const draws = window.demoDraws;
    for (const ms of intervals) {
      const before = window.demoFrameCount();
      window.demoTick(ms);
      steps.push(window.demoFrameCount() - before);
    }
    return { steps, draws: window.demoDraws - draws, count: window.demoFrameCount(),
             hash: window.demoHash(window.demoCanvasWords()) };
  };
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

// Resolves once the page has run two more animation frames, by when a
// change of the window has reached its resize listeners. Frames requested
// here are not the program's, so they are not recorded.
function settle(page) {
  return page.evaluate(() => new Promise((resolve) => {
    window.demoRequestFrame(() => window.demoRequestFrame(() => resolve()));
  }));
}

// Holds a key down long enough for the program to see it, then lets go.
async function pressKey(page, key) {
  await page.keyboard.down(key);
  await new Promise((resolve) => setTimeout(resolve, kKeyHoldMs));
  await page.keyboard.up(key);
}

// The fingerprints of native frames 0 .. count-1 (demoframes).
function nativeHashes(tool, sheet, count) {
  const output = childProcess.execFileSync(tool, [sheet, String(count)], {
    stdio: ['ignore', 'pipe', 'inherit'], maxBuffer: 64 * count + 4096,
  });
  return output.toString().trim().split('\n').map((line) => line.split(' ')[1]);
}

// Native frame k as a picture (demoframes), read from a file in scratch.
function nativeFrame(tool, sheet, k, scratch) {
  const ppm = path.join(scratch, `frame${k}.ppm`);
  childProcess.execFileSync(tool, [sheet, String(k + 1), ppm],
                            { stdio: ['ignore', 'ignore', 'inherit'] });
  return readPPM(ppm);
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

// The pixel rows in which canvas bytes (RGBA) and a native frame (PPM of
// the same size) differ.
function differingRows(rgba, frame) {
  const rows = [];
  for (let y = 0; y < kHeight; y++) {
    for (let x = 0; x < kWidth; x++) {
      const i = y * kWidth + x;
      if (rgba[4 * i] !== frame.rgb[3 * i] || rgba[4 * i + 1] !== frame.rgb[3 * i + 1] ||
          rgba[4 * i + 2] !== frame.rgb[3 * i + 2]) {
        rows.push(y);
        break;
      }
    }
  }
  return rows;
}

// Resolves to true when the expression becomes true in the page (or frame)
// within the usual bound, to false when it does not.
function becomes(target, expression, ...args) {
  return target.waitForFunction(expression, { polling: kPollMs, timeout: kWaitMs },
                                ...args).then(() => true, () => false);
}

// Where the page has put the canvas, the hint line and the bar around it
// (CSS pixels), with the window's size and pixel ratio, the canvas's image
// rendering and whether the canvas has the focus in a focused document.
function pageLayout(target) {
  return target.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const canvas = document.getElementById('canvas');
    return {
      canvas: box('canvas'),
      hint: box('hint'),
      bar: box('bar'),
      width: window.innerWidth,
      height: window.innerHeight,
      ratio: window.devicePixelRatio,
      rendering: getComputedStyle(canvas).imageRendering,
      focused: document.hasFocus() && document.activeElement === canvas,
    };
  });
}

// '' when the canvas shows each pixel as a block of whole device pixels,
// the most that fit beside and above the hint line (`scale` of them when
// given), not smoothed, with the hint under it and both in the window; else
// what is
// wrong. Where the blocks land on the screen is screenshotProblem's to see.
function layoutProblem(layout, scale) {
  const device = (length) => length * layout.ratio;
  const { canvas, hint } = layout;
  const shown = Math.round(device(canvas.right - canvas.left)) / kWidth;
  const rows = Math.round(device(canvas.bottom - canvas.top));
  const roomWidth = device(layout.width);
  const roomHeight = device(layout.height - (hint.bottom - hint.top));
  if (!Number.isInteger(shown) || rows !== shown * kHeight) {
    return `canvas is ${device(canvas.right - canvas.left)} x ${rows} device pixels`;
  }
  if (scale !== undefined && shown !== scale) return `scale ${shown}, not ${scale}`;
  if ((shown + 1) * kWidth <= roomWidth && (shown + 1) * kHeight <= roomHeight) {
    return `scale ${shown} where ${shown + 1} fits`;
  }
  if (layout.rendering !== 'pixelated') return `image rendering ${layout.rendering}`;
  return placementProblem(layout, canvas, hint);
}

// '' when the canvas and the hint under it are inside the window and apart,
// else what is wrong.
function placementProblem(layout, canvas, hint) {
  const inWindow = (r) => r.left >= 0 && r.top >= 0 && r.right <= layout.width &&
                          r.bottom <= layout.height;
  if (!inWindow(canvas) || !inWindow(hint)) {
    return `canvas ${JSON.stringify(canvas)} or hint ${JSON.stringify(hint)} ` +
           `outside the ${layout.width} x ${layout.height} window`;
  }
  if (hint.top < canvas.bottom) return 'the hint overlaps the canvas';
  return '';
}

// Takes a screenshot of the window and compares the canvas's place in it
// with the canvas's own pixels, each scaled up to a square block of device
// pixels; '' when every screenshot pixel there equals its canvas pixel,
// else where they first differ and how many do.
async function screenshotProblem(page) {
  const png = await page.screenshot({ encoding: 'base64' });
  return page.evaluate(async (encoded, width, height) => {
    const canvas = document.getElementById('canvas');
    const r = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    const scale = Math.round(r.width * ratio) / width;
    const left = Math.round(r.left * ratio);
    const top = Math.round(r.top * ratio);
    if (!Number.isInteger(scale)) return `canvas is ${r.width * ratio} device pixels wide`;
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    const shot = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    if (left + scale * width > shot.width || top + scale * height > shot.height) {
      return `screenshot of ${shot.width} x ${shot.height} misses the canvas`;
    }
    const board = new OffscreenCanvas(scale * width, scale * height);
    const context = board.getContext('2d');
    context.drawImage(shot, -left, -top);
    const seen = context.getImageData(0, 0, board.width, board.height).data;
    const own = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    let differing = 0;
    let first = '';
    for (let y = 0; y < board.height; y++) {
      for (let x = 0; x < board.width; x++) {
        const i = 4 * (y * board.width + x);
        const j = 4 * (Math.floor(y / scale) * width + Math.floor(x / scale));
        if (seen[i] !== own[j] || seen[i + 1] !== own[j + 1] || seen[i + 2] !== own[j + 2]) {
          if (differing++ === 0) {
            first = `at (${x}, ${y}) of the canvas ${[...seen.subarray(i, i + 3)]}, ` +
                    `its pixel ${[...own.subarray(j, j + 3)]}`;
          }
        }
      }
    }
    return differing === 0 ? '' : `${differing} pixels differ, first ${first}`;
  }, png, kWidth, kHeight);
}

// '' when the canvas, too large for the window at one device pixel per
// pixel, shows all of it inside the window, shrunk to as much of the room
// above the hint line as fits with its aspect (within a step of 4 x 3
// device pixels) and smoothed, with the hint under it; else what is wrong.
function shrinkProblem(layout) {
  const device = (length) => length * layout.ratio;
  const { canvas, hint, bar } = layout;
  const width = Math.round(device(canvas.right - canvas.left));
  const height = Math.round(device(canvas.bottom - canvas.top));
  const roomWidth = device(layout.width);
  const roomHeight = device(layout.height - (bar.bottom - bar.top));
  if (width >= kWidth || height >= kHeight) return `canvas is ${width} x ${height} device pixels`;
  if (Math.abs(width * kHeight - height * kWidth) > kWidth / 4) {
    return `canvas of ${width} x ${height} device pixels is not of the aspect ${kWidth}:${kHeight}`;
  }
  if (roomWidth - width >= 4 && roomHeight - height >= 3) {
    return `canvas of ${width} x ${height} device pixels in a room of ${roomWidth} x ${roomHeight}`;
  }
  if (layout.rendering === 'pixelated') return 'a shrunk canvas without smoothing';
  return placementProblem(layout, canvas, hint);
}

// Takes a screenshot of the window and compares the canvas's place in it
// with the canvas's own pixels drawn smoothly at that size; '' when they
// differ by at most kShrunkTolerance on average per colour channel, else by
// how much.
async function shrunkScreenshotProblem(page) {
  const png = await page.screenshot({ encoding: 'base64' });
  return page.evaluate(async (encoded) => {
    const canvas = document.getElementById('canvas');
    const r = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    const width = Math.round(r.width * ratio);
    const height = Math.round(r.height * ratio);
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    const shot = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const seenBoard = new OffscreenCanvas(width, height);
    const seenContext = seenBoard.getContext('2d');
    seenContext.drawImage(shot, -Math.round(r.left * ratio), -Math.round(r.top * ratio));
    const seen = seenContext.getImageData(0, 0, width, height).data;
    const ownBoard = new OffscreenCanvas(width, height);
    const ownContext = ownBoard.getContext('2d');
    ownContext.imageSmoothingQuality = 'high';
    ownContext.drawImage(canvas, 0, 0, width, height);
    const own = ownContext.getImageData(0, 0, width, height).data;
    let sum = 0;
    for (let i = 0; i < seen.length; i += 4) {
      sum += Math.abs(seen[i] - own[i]) + Math.abs(seen[i + 1] - own[i + 1]) +
             Math.abs(seen[i + 2] - own[i + 2]);
    }
    return sum / (3 * width * height);
  }, png).then((mean) => (mean <= kShrunkTolerance ? '' : `differs by ${mean.toFixed(1)} on average`));
}

// Windows too small for one device pixel per canvas pixel.
const kShrinkCases = [
  { what: 'narrow window, the width limits', width: 400, height: 600, ratio: 1 },
  { what: 'short window, the height limits', width: 800, height: 400, ratio: 1 },
  { what: 'window of 640 x 480 with the hint line under the canvas', width: 640,
    height: 480, ratio: 1 },
  { what: 'small window at pixel ratio 1.5', width: 400, height: 300, ratio: 1.5 },
];

// Enters the full screen through `toggle` and leaves it again through it,
// checking the page in between.
async function checkFullScreen(page, check, how, toggle) {
  const entered = await toggle().then(() => becomes(page, () => {
    return document.fullscreenElement === document.documentElement;
  }), () => false);
  check(`full screen entered by ${how}`, entered);
  await settle(page);
  const problem = layoutProblem(await pageLayout(page));
  check('in full screen the canvas is scaled whole and the hint is in view',
        problem === '', problem);
  const left = await toggle().then(() => becomes(page, () => {
    return document.fullscreenElement === null;
  }), () => false);
  check(`full screen left by ${how}`, entered && left);
}

// Window sizes and pixel ratios, with the scale that fits (worked out by
// hand: the hint line under the canvas takes some 20 to 40 CSS pixels).
const kWindowCases = [
  { what: 'small window', width: 1280, height: 720, ratio: 1, scale: 1 },
  { what: 'large window', width: 2560, height: 1600, ratio: 1, scale: 3 },
  { what: 'square window, the width limits', width: 1400, height: 1400, ratio: 1,
    scale: 2 },
  { what: 'pixel ratio 1.5', width: 1600, height: 900, ratio: 1.5, scale: 2 },
  { what: 'pixel ratio 1.25', width: 1366, height: 768, ratio: 1.25, scale: 1 },
  { what: 'pixel ratio 2', width: 1280, height: 720, ratio: 2, scale: 2 },
  { what: 'window under 640 x 480 at pixel ratio 2', width: 400, height: 320, ratio: 2,
    scale: 1 },
];

// The page inside an iframe of another origin (served from the scratch
// folder): a click on the page's hint line or on its canvas, after the
// focus was in the embedding page, gives the canvas the focus, and keys
// then reach the program. Returns the problems seen in that page.
async function checkEmbedded(browser, pageUrl, scratch, check) {
  const folder = path.join(scratch, 'embedding');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'index.html'),
    '<!doctype html>\n<html lang="en"><head><meta charset="utf-8">' +
    '<title>embedding page</title><link rel="icon" href="data:,"></head>\n' +
    '<body><button id="outside" type="button">outside</button>\n' +
    `<iframe id="demo" src="${pageUrl}" width="${kFrameSize.width}" ` +
    `height="${kFrameSize.height}"></iframe></body></html>\n`);
  const server = await serveFolder(folder);
  try {
    const page = await browser.newPage();
    const problems = watchPage(page, server.url, pageUrl);
    await page.goto(server.url, { waitUntil: 'load', timeout: kWaitMs });
    const frame = page.frames().find((f) => f.url().startsWith(pageUrl));
    if (!frame || !await becomes(frame, (title) => document.title === title, kCaption)) {
      check('the page runs in an iframe', false, 'no frame with the caption');
      return problems;
    }
    const problem = layoutProblem(await pageLayout(frame));
    check('in an iframe the canvas is scaled whole and the hint is in view',
          problem === '', problem);
    check('in an iframe that does not allow full screen the button is hidden',
          await frame.evaluate(() => {
            const button = document.getElementById('fullscreen');
            return button !== null && button.hidden;
          }));
    for (const [what, selector] of [['hint line', '#hint'], ['canvas', '#canvas']]) {
      await page.click('#outside');
      const away = !(await pageLayout(frame)).focused;
      await (await frame.$(selector)).click();
      check(`in an iframe, a click on the ${what} gives the canvas the focus`,
            away && (await pageLayout(frame)).focused,
            away ? '' : 'the focus did not leave the frame first');
    }
    await pressKey(page, 'q');
    check('in an iframe, q reaches the program after a click on the canvas',
          await becomes(frame, () => /ended/.test(document.getElementById('hint').textContent)));
    await page.close();
    return problems;
  } finally {
    server.stop();
  }
}

// Opens the page (with the query) on the faked clock and waits until the
// program waits for its first animation frame; resolves to { page,
// warnings, problems }: the console's warnings and what watchPage sees.
async function openFaked(browser, url, query = '') {
  const page = await browser.newPage();
  const problems = watchPage(page, url);
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warn') warnings.push(message.text());
  });
  await page.evaluateOnNewDocument(canvasHelpers);
  await page.evaluateOnNewDocument(fakeClock);
  await page.goto(url + query, { waitUntil: 'load', timeout: kWaitMs });
  await waitInPage(page, () => window.demoWaiting());
  return { page, warnings, problems };
}

// The intervals between `seconds` worth of animation frames at hz, after a
// first one; every other refresh early and the rest late by jitterMs.
function refreshes(hz, seconds, jitterMs = 0) {
  const times = [];
  for (let i = 0; i <= hz * seconds; i++) {
    times.push(i * 1000 / hz + (i % 2 === 0 ? jitterMs : -jitterMs));
  }
  return times.map((time, i) => (i === 0 ? 0 : time - times[i - 1]));
}

// Displays, each with the frames an animation frame may step after the
// first (which steps frame 0).
const kPacingCases = [
  { what: 'a 144 Hz display', hz: 144, each: [0, 1] },
  { what: 'a 120 Hz display', hz: 120, each: [0, 1] },
  { what: 'a 75 Hz display', hz: 75, each: [0, 1] },
  { what: 'a 60 Hz display, refreshes 1.5 ms early and late in turn', hz: 60,
    jitterMs: 1.5, each: [1, 1] },
  { what: 'a 30 Hz display', hz: 30, each: [2, 2] },
];

// '' when a faked run stepped as expected: `frames` in all, within one,
// the steps of each animation frame after the first within `each`, one
// draw per animation frame that stepped and none otherwise, and the canvas
// showing the native frame of the count; else what is wrong.
function runProblem(run, frames, each, native) {
  const total = run.steps.reduce((sum, steps) => sum + steps, 0);
  if (Math.abs(total - frames) > 1) return `${total} frames, not ${frames}`;
  const odd = run.steps.findIndex((steps, i) => i > 0 && (steps < each[0] || steps > each[1]));
  if (odd >= 0) return `animation frame ${odd} stepped ${run.steps[odd]} frames`;
  const stepping = run.steps.filter((steps) => steps > 0).length;
  if (run.draws !== stepping) {
    return `${run.draws} draws in ${stepping} animation frames that stepped`;
  }
  if (run.hash !== native[run.count - 1]) return `the canvas is not frame ${run.count - 1}`;
  return '';
}

// The page on the faked clock: 60 frames a second on every display of
// kPacingCases, and a hidden tab's gap that resumes without racing. Returns
// the problems seen in those pages.
async function checkPacing(browser, url, native, check) {
  const problems = [];
  const frames = 1 + kFramesPerSecond * kPacingSeconds;
  for (const row of kPacingCases) {
    const faked = await openFaked(browser, url);
    const run = await faked.page.evaluate((intervals) => window.demoRun(intervals),
                                          refreshes(row.hz, kPacingSeconds, row.jitterMs));
    const problem = runProblem(run, frames, row.each, native);
    check(`on ${row.what}, ${frames} frames in ${kPacingSeconds} s`,
          problem === '', problem);
    problems.push(...faked.problems);
    await faked.page.close();
  }

  const faked = await openFaked(browser, url);
  const intervals = refreshes(kFramesPerSecond, 1);
  const before = await faked.page.evaluate((list) => window.demoRun(list), intervals);
  const gap = await faked.page.evaluate((ms) => window.demoRun([ms]), kHiddenMs);
  const after = await faked.page.evaluate((list) => window.demoRun(list.slice(1)),
                                          intervals);
  const gapSteps = gap.steps[0];
  const problem = gapSteps < 1 || gapSteps > kMostStepsAfterGap
    ? `${gapSteps} frames after the gap`
    : runProblem(after, kFramesPerSecond, [1, 1], native);
  check(`after ${kHiddenMs / 1000} s without animation frames (a hidden tab) ` +
        `at most ${kMostStepsAfterGap} frames, then one per refresh again at 60 Hz`,
        problem === '' && before.count === 1 + kFramesPerSecond, problem);
  problems.push(...faked.problems);
  await faked.page.close();
  return problems;
}

// The `message` URL parameter: the query, and whether the page shows a
// text of its own or the default one with a warning (or, without the
// parameter, without one).
const kMessageCases = [
  { what: 'a sentence', message: 'HELLO, WORLD! 1 + 1 = 2 & 100% ok?', own: true },
  { what: 'one character', message: 'X', own: true },
  { what: 'the longest, 1,000 characters', message: 'ABCDEFGHIJ'.repeat(100), own: true },
  { what: 'no parameter', own: false, warns: false },
];
const kBadMessageCases = [
  { what: 'empty', message: '' },
  { what: '1,001 characters', message: 'A'.repeat(1001) },  // one too many
  { what: 'a letter outside ASCII', message: 'caf\u00e9' },  // not ASCII
  { what: 'a tab', message: 'tab\there' },                  // a control code
  { what: 'a zero byte', message: 'ab\u0000cd' },           // ends a C string
  { what: 'DEL', message: 'del\u007f' },                    // not printable
];

// Each message case on the faked clock at 60 Hz until frame
// kMessageFrames - 1: a text of its own changes pixel rows of the
// scroller's and no others (against the default native frame, given), and
// differs from the other texts; the default text shows the native frame,
// after one warning for a bad message. Returns the problems seen.
async function checkMessages(browser, url, native, defaultFrame, check) {
  const problems = [];
  const ownHashes = new Set();
  const cases = [...kMessageCases,
                 ...kBadMessageCases.map((row) => ({ ...row, own: false, warns: true }))];
  for (const row of cases) {
    const query = row.message === undefined ? ''
                                            : `?message=${encodeURIComponent(row.message)}`;
    const faked = await openFaked(browser, url, query);
    const intervals = refreshes(kFramesPerSecond, kMessageFrames / kFramesPerSecond)
      .slice(0, kMessageFrames);
    const run = await faked.page.evaluate((list) => window.demoRun(list), intervals);
    const base64 = await faked.page.evaluate(() => window.demoCanvasBase64());
    const warned = faked.warnings.filter((text) => kMessageWarning.test(text)).length;
    let problem = '';
    if (run.count !== kMessageFrames) {
      problem = `${run.count} frames stepped`;
    } else if (faked.warnings.length !== (row.warns ? 1 : 0) || (row.warns && warned !== 1)) {
      problem = `warnings: ${JSON.stringify(faked.warnings)}`;
    } else if (row.own) {
      const rows = differingRows(Buffer.from(base64, 'base64'), defaultFrame);
      const outside = rows.filter((y) => y < kScrollerRows.first || y > kScrollerRows.last);
      if (rows.length === 0) problem = 'the default text shows';
      else if (outside.length > 0) problem = `pixel row ${outside[0]} differs`;
      else if (ownHashes.has(run.hash)) problem = 'the same picture as another text';
      ownHashes.add(run.hash);
    } else if (run.hash !== native[kMessageFrames - 1]) {
      problem = 'not the default frame';
    }
    const shows = row.own ? 'its own text in the scroller' : 'the default text';
    const warning = row.warns ? ', one warning' : '';
    check(`message ${row.what}: ${shows}${warning}`, problem === '', problem);
    problems.push(...faked.problems);
    await faked.page.close();
  }
  return problems;
}

async function main() {
  const [pageFolder, tool, sheet] = process.argv.slice(2);
  if (!sheet) {
    console.error('usage: node browser_e2e_test.js PAGE_FOLDER DEMOFRAMES SHEET.ppm');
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
    await page.evaluateOnNewDocument(canvasHelpers);
    await page.evaluateOnNewDocument(recordFrames);
    await page.setViewport(kWindow);
    await page.goto(server.url, { waitUntil: 'load', timeout: kWaitMs });

    await waitInPage(page, (title) => document.title === title, kCaption);
    check('page title is the caption', (await page.title()) === kCaption);
    const hint = () => page.$eval('#hint', (element) => element.textContent);
    check('hint line while running', (await hint()) === kHintRunning,
          await hint());
    const fitted = layoutProblem(await pageLayout(page), kWindowScale);
    check(`at ${kWindow.width} x ${kWindow.height} the canvas is scaled by ` +
          `${kWindowScale} and the hint is in view`, fitted === '', fitted);

    await waitFrames(page, kFramesBetweenSteps);
    // One canvas, with its count, read in the same task.
    const captured = await page.evaluate(() => ({
      count: window.demoFrameCount(), base64: window.demoCanvasBase64(),
    }));

    const clicks = [
      ['the page beside the canvas', () => page.mouse.click(1, 1)],
      ['the hint line', () => page.click('#hint')],
    ];
    for (const [what, click] of clicks) {
      await click();
      check(`the canvas has the focus after a click on ${what}`,
            (await pageLayout(page)).focused);
    }
    for (const key of [' ', '1', '2', '3', ' ']) {
      await pressKey(page, key);
      await waitFrames(page, kFramesBetweenSteps);
    }
    await checkFullScreen(page, check, `the key ${kFullScreenKey}`,
                          () => pressKey(page, kFullScreenKey));
    await waitFrames(page, kFramesBetweenSteps);
    await checkFullScreen(page, check, 'the button', () => page.click('#fullscreen'));
    await waitFrames(page, kFramesBetweenSteps);
    const keysSeen = await page.evaluate(() => window.demoKeysSeen);
    check(`the key ${kFullScreenKey} does not reach the program`,
          keysSeen.includes(' ') && !keysSeen.includes(kFullScreenKey),
          `keys seen: ${keysSeen.join(',')}`);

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
    const last = frames[frames.length - 1];
    check('no frame after q', later.frames === atStop.frames,
          `${later.frames - atStop.frames} more`);
    check('last frame stays on the canvas',
          later.hash === atStop.hash && atStop.hash === last.hash);

    const native = nativeHashes(tool, sheet, Math.max(last.count, kFakeFramesBound));
    check('the first frame shown is frame 0', frames[0].count === 1,
          `frame ${frames[0].count - 1}`);
    const wrong = frames.find((frame) => frame.hash !== native[frame.count - 1]);
    check(`every frame shown is the native frame its count says (${frames.length} ` +
          `shown of ${last.count}, keys Space, 1, 2, 3, Space, full screen twice, q)`,
          wrong === undefined, wrong && `frame ${wrong.count - 1} is not`);
    const difference = comparePixels(Buffer.from(captured.base64, 'base64'),
                                     nativeFrame(tool, sheet, captured.count - 1, scratch));
    check(`captured canvas equals native frame ${captured.count - 1}`,
          difference === '', difference);

    // The stopped canvas, seen on the screen.
    const seen = await screenshotProblem(page);
    check(`at ${kWindow.width} x ${kWindow.height} the screenshot shows the ` +
          'canvas pixels as whole blocks', seen === '', seen);
    for (const row of kWindowCases) {
      await page.setViewport({ width: row.width, height: row.height,
                               deviceScaleFactor: row.ratio });
      await settle(page);
      const problem = layoutProblem(await pageLayout(page), row.scale) ||
                      await screenshotProblem(page);
      check(`${row.what} (${row.width} x ${row.height}, ratio ${row.ratio}): ` +
            `scale ${row.scale}, whole blocks on the screen`, problem === '', problem);
    }

    for (const row of kShrinkCases) {
      await page.setViewport({ width: row.width, height: row.height,
                               deviceScaleFactor: row.ratio });
      await settle(page);
      const problem = shrinkProblem(await pageLayout(page)) ||
                      await shrunkScreenshotProblem(page);
      check(`${row.what} (${row.width} x ${row.height}, ratio ${row.ratio}): all of ` +
            'the canvas in view, shrunk with its aspect and smoothed', problem === '', problem);
    }

    problems.push(...await checkEmbedded(chromium.browser, server.url, scratch, check));
    problems.push(...await checkPacing(chromium.browser, server.url, native, check));
    problems.push(...await checkMessages(chromium.browser, server.url, native,
                                         nativeFrame(tool, sheet, kMessageFrames - 1, scratch),
                                         check));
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
