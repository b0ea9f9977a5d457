// Benchmark of the web build in headless Chromium (scripts/web-bench runs it).
//
//   node web_bench.js PAGE_FOLDER WASM_BENCH_FOLDER FRAME_TIME SHEET.ppm
//
// 1. Frame rate: the page of PAGE_FOLDER runs for ten seconds while the
//    frames the program steps are counted (Module._WEBFrameCount); then 'q'
//    ends its loop and the same page's bare animation-frame rate is measured
//    for ten seconds. Printed as the ratio of the demo's rate to its 60
//    frames a second (1 when the demo never falls behind), beside the
//    animation-frame rate.
// 2. Time per frame of the driver's own work (compose, advance, render):
//    frame_time as WebAssembly in the page of WASM_BENCH_FOLDER against the
//    native FRAME_TIME program, the fastest of three runs each, as a ratio.
'use strict';

const childProcess = require('child_process');
const path = require('path');
const { serveFolder, launchBrowser, watchPage } =
    require(path.join(__dirname, '..', 'tests', 'frontends', 'web', 'browser.js'));

const kCaption = 'KOVA4018';
const kMeasureMs = 10000;   // each frame-rate measurement
const kSettleMs = 1000;     // start-up left out of the measurement
const kKeyHoldMs = 150;
const kWaitMs = 60000;
const kRuns = 3;            // frame_time runs per side
const kDemoFps = 60;        // the rate the page steps the demo at
const kFpsTarget = 0.95;
const kLinePattern = /^frame_time: (\d+) ns per frame/;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Installed before the page's scripts: a bare animation-frame counter of
// the page's own.
function countFrames() {
  const request = window.requestAnimationFrame.bind(window);
  // Resolves to animation frames per second over `ms` milliseconds.
  window.measureAnimationFrames = (ms) => new Promise((resolve) => {
    let ticks = 0;
    let start = 0;
    const tick = (time) => {
      if (ticks === 0) start = time;
      if (time - start >= ms) {
        resolve(1000 * ticks / (time - start));
        return;
      }
      ticks++;
      request(tick);
    };
    request(tick);
  });
}

// Frames per second of the demo, then of the bare page after 'q'.
async function frameRates(browser, url) {
  const page = await browser.newPage();
  const problems = watchPage(page, url);
  await page.evaluateOnNewDocument(countFrames);
  await page.goto(url, { waitUntil: 'load', timeout: kWaitMs });
  await page.waitForFunction((title) => document.title === title,
                             { polling: 50, timeout: kWaitMs }, kCaption);
  await sleep(kSettleMs);
  const sample = () => page.evaluate(() => [Module._WEBFrameCount(), performance.now()]);
  const [frames0, time0] = await sample();
  await sleep(kMeasureMs);
  const [frames1, time1] = await sample();
  const demoFps = 1000 * (frames1 - frames0) / (time1 - time0);

  await page.keyboard.down('q');
  await sleep(kKeyHoldMs);
  await page.keyboard.up('q');
  await page.waitForFunction(() => /ended/.test(document.getElementById('hint').textContent),
                             { polling: 50, timeout: kWaitMs });
  const pageFps = await page.evaluate((ms) => window.measureAnimationFrames(ms),
                                      kMeasureMs);
  await page.close();
  if (problems.length > 0) throw new Error(problems.join('; '));
  return { demoFps, pageFps };
}

// Nanoseconds per frame from one run of the WebAssembly frame_time.
async function wasmFrameTime(browser, url) {
  const page = await browser.newPage();
  const line = new Promise((resolve) => {
    page.on('console', (message) => {
      const match = kLinePattern.exec(message.text());
      if (match) resolve(Number(match[1]));
    });
  });
  await page.goto(`${url}frame_time.html`, { timeout: kWaitMs });
  const nanoseconds = await Promise.race([
    line, sleep(kWaitMs).then(() => { throw new Error('no frame_time line'); })]);
  await page.close();
  return nanoseconds;
}

// Nanoseconds per frame from one run of the native frame_time.
function nativeFrameTime(program, sheet) {
  const output = childProcess.execFileSync(program, [sheet], { encoding: 'utf8' });
  const match = kLinePattern.exec(output);
  if (!match) throw new Error(`unexpected output: ${output}`);
  return Number(match[1]);
}

async function main() {
  const [pageFolder, benchFolder, frameTime, sheet] = process.argv.slice(2);
  if (!sheet) {
    console.error('usage: node web_bench.js PAGE_FOLDER WASM_BENCH_FOLDER ' +
                  'FRAME_TIME SHEET.ppm');
    return 2;
  }
  const pageServer = await serveFolder(pageFolder);
  const benchServer = await serveFolder(benchFolder);
  const chromium = await launchBrowser();
  try {
    const { demoFps, pageFps } = await frameRates(chromium.browser, pageServer.url);
    const fpsRatio = demoFps / kDemoFps;
    console.log(`web bench: frames per second ${demoFps.toFixed(1)} (demo) / ` +
                `${kDemoFps} (its rate) = ${fpsRatio.toFixed(3)} (target >= ` +
                `${kFpsTarget}: ${fpsRatio >= kFpsTarget ? 'met' : 'missed'}), at ` +
                `${pageFps.toFixed(1)} animation frames a second of the same page`);

    const wasm = [];
    const native = [];
    for (let run = 0; run < kRuns; run++) {
      wasm.push(await wasmFrameTime(chromium.browser, benchServer.url));
      native.push(nativeFrameTime(frameTime, sheet));
    }
    const wasmNs = Math.min(...wasm);
    const nativeNs = Math.min(...native);
    console.log('web bench: time per frame (compose, advance, render) ' +
                `WebAssembly ${(wasmNs / 1e6).toFixed(3)} ms / native ` +
                `${(nativeNs / 1e6).toFixed(3)} ms = ${(wasmNs / nativeNs).toFixed(2)}`);
  } finally {
    await chromium.close();
    pageServer.stop();
    benchServer.stop();
  }
  return 0;
}

main().then((status) => { process.exitCode = status; }, (error) => {
  console.error(`web bench: ${error.stack || error}`);
  process.exitCode = 1;
});
