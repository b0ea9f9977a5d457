// What the browser test and the web benchmark share: serving a folder on
// 127.0.0.1 (scripts/serve.py), headless Chromium from the system through
// puppeteer-core in a fresh profile folder, and the page's console watched
// for errors.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const kChromium = '/usr/bin/chromium';
const kServeScript = path.join(__dirname, '..', '..', '..', 'scripts', 'serve.py');
const kStartTimeoutMs = 20000;  // server or browser start-up

// Serves the folder with scripts/serve.py; resolves to { url, stop }.
function serveFolder(folder) {
  return new Promise((resolve, reject) => {
    const server = childProcess.spawn('python3', [kServeScript, folder], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const timer = setTimeout(() => {
      server.kill();
      reject(new Error('the web server did not start'));
    }, kStartTimeoutMs);
    server.on('error', reject);
    readline.createInterface({ input: server.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve({ url: line.trim(), stop: () => server.kill() });
    });
  });
}

// Starts headless Chromium with a profile in a new temporary folder;
// resolves to { browser, close } where close also removes the folder.
async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'asciidemo-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: kChromium,
    headless: true,
    timeout: kStartTimeoutMs,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
      '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`,
    ],
  });
  const close = async () => {
    try {
      await browser.close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  return { browser, close };
}

// Collects what goes wrong in the page: console errors, uncaught
// exceptions, failed or refused requests, and any request that leaves the
// given origins (the page's own, and the frames' it embeds). Returns the
// list, filled as the page runs.
function watchPage(page, ...origins) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => {
    problems.push(`request failed: ${request.url()}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) {
      problems.push(`HTTP ${response.status()}: ${response.url()}`);
    }
  });
  page.on('request', (request) => {
    const url = request.url();
    const known = origins.some((origin) => url.startsWith(origin));
    if (!known && !url.startsWith('data:')) {
      problems.push(`request elsewhere: ${url}`);
    }
  });
  return problems;
}

module.exports = { serveFolder, launchBrowser, watchPage };
