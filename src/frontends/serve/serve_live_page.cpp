// serve live page — the browser viewers' page, compiled into the program.
#include "frontends/serve/serve_live.h"

// The canvas is scaled as the web program's page scales it (whole device
// pixels per canvas pixel where they fit, else shrunk smoothly); 'f' or a
// double click switch the full screen. The font sheet comes from /font,
// the frames from the WebSocket at /live: every message is applied to the
// page's cells as it comes, and each animation frame draws only the cells
// changed since the last one, so only the newest frame is drawn. A closed
// connection is said and tried again after 1 s, doubling up to 30 s.
// window.liveShown tells which frame the canvas shows (frame -1: none).
const char kSERVELivePage[] = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KOVA4018 live</title>
<link rel="icon" href="data:,">
<style>
  :root { --canvas-left: 0px; --canvas-top: 0px;
          --canvas-width: 640px; --canvas-height: 480px; }
  html, body { margin: 0; height: 100%; background: #000; }
  canvas { position: absolute; display: block; outline: none;
           left: var(--canvas-left); top: var(--canvas-top);
           width: var(--canvas-width); height: var(--canvas-height);
           image-rendering: crisp-edges; image-rendering: pixelated; }
  canvas.shrunk { image-rendering: auto; }
  #bar { position: absolute; left: 0; right: 0; text-align: center;
         top: calc(var(--canvas-top) + var(--canvas-height)); padding: 8px;
         color: #aaa; font: 14px/20px monospace; }
</style>
</head>
<body>
<canvas id="canvas" width="640" height="480"></canvas>
<div id="bar"><span id="status">connecting</span> | f or a double click: full screen</div>
<script>
  'use strict';
  var kWidth = 640, kHeight = 480;   // the windowed program's screen
  var kColumns = 80, kRows = 60, kGlyph = 8;
  var kLongestStep = 16, kRatioTolerance = 1e-6;
  var kFirstDelayMs = 1000, kLongestDelayMs = 30000;
  var kHeaderBytes = 9, kWhole = 0;
  var kSkip = 0x00, kLiteral = 0x80, kRepeat = 0xC0;
  var kCountBits = 0x3F, kSkipBits = 0x7F;
  var kOpaque = 0xFF000000;
  var root = document.documentElement;
  var bar = document.getElementById('bar');
  var statusLine = document.getElementById('status');
  var canvas = document.getElementById('canvas');
  var context = canvas.getContext('2d');
  var image = context.createImageData(kWidth, kHeight);
  var pixels = new Uint32Array(image.data.buffer);
  var cells = new Int8Array(kColumns * kRows);
  var dirty = new Uint8Array(kColumns * kRows);
  var glyphs = null;        // 256 glyphs of 64 pixels, by code + 128
  var frame = -1;           // the newest frame received
  var whole = false;        // a whole frame came on this connection
  var drawPending = false;
  var delayMs = kFirstDelayMs;
  window.liveShown = { frame: -1 };

  pixels.fill(kOpaque);

  function wholeStep(ratio) {
    for (var step = 1; step <= kLongestStep; step++) {
      if (Math.abs(step * ratio - Math.round(step * ratio)) < kRatioTolerance) return step;
    }
    return 1;
  }
  function divisor(a, b) { return b === 0 ? a : divisor(b, a % b); }

  // As the web program's page: whole device pixels per canvas pixel, as
  // many as fit above the bar, or shrunk with its aspect where none fit.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var roomWidth = root.clientWidth;
    var roomHeight = root.clientHeight - bar.offsetHeight;
    var deviceWidth = roomWidth * ratio, deviceHeight = roomHeight * ratio;
    var scale = Math.floor(Math.min(deviceWidth / kWidth, deviceHeight / kHeight));
    if (scale < 1) {
      var unit = divisor(kWidth, kHeight);
      scale = Math.max(1, Math.floor(Math.min(deviceWidth / (kWidth / unit),
                                              deviceHeight / (kHeight / unit)))) / unit;
    }
    canvas.classList.toggle('shrunk', scale < 1);
    var width = kWidth * scale / ratio, height = kHeight * scale / ratio;
    var step = wholeStep(ratio);
    var left = Math.max(0, Math.floor((roomWidth - width) / 2 / step) * step);
    var top = Math.max(0, Math.floor((roomHeight - height) / 2 / step) * step);
    root.style.setProperty('--canvas-left', left + 'px');
    root.style.setProperty('--canvas-top', top + 'px');
    root.style.setProperty('--canvas-width', width + 'px');
    root.style.setProperty('--canvas-height', height + 'px');
  }

  function keepAsItIs() {}
  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(keepAsItIs);
    } else {
      root.requestFullscreen().catch(keepAsItIs);
    }
  }

  // The glyphs as the windowed program draws them: code c's cell of the
  // sheet starts at (c * 8) mod width, row ((c * 8) div width) * 8, both
  // truncated toward zero; pixels outside the sheet, and the sheet's zero
  // pixels, leave the black screen.
  function makeGlyphs(buffer) {
    var view = new DataView(buffer);
    var width = view.getUint32(0, true), height = view.getUint32(4, true);
    var rgb = new Uint8Array(buffer, 8);
    glyphs = [];
    for (var code = -128; code < 128; code++) {
      var glyph = new Uint32Array(kGlyph * kGlyph).fill(kOpaque);
      var sx = (code * kGlyph) % width;
      var sy = Math.trunc(code * kGlyph / width) * kGlyph;
      for (var y = 0; y < kGlyph; y++) {
        for (var x = 0; x < kGlyph; x++) {
          var px = sx + x, py = sy + y;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          var at = 3 * (py * width + px);
          glyph[y * kGlyph + x] = (kOpaque | rgb[at + 2] << 16 | rgb[at + 1] << 8 | rgb[at]) >>> 0;
        }
      }
      glyphs.push(glyph);
    }
  }

  // Draws the cells changed since the last drawing: the newest frame.
  function draw() {
    drawPending = false;
    if (glyphs === null || frame < 0) return;
    for (var i = 0; i < dirty.length; i++) {
      if (!dirty[i]) continue;
      dirty[i] = 0;
      var glyph = glyphs[cells[i] + 128];
      var base = Math.floor(i / kColumns) * kGlyph * kWidth + (i % kColumns) * kGlyph;
      for (var y = 0; y < kGlyph; y++) {
        pixels.set(glyph.subarray(y * kGlyph, (y + 1) * kGlyph), base + y * kWidth);
      }
    }
    context.putImageData(image, 0, 0);
    window.liveShown = { frame: frame };
  }

  function drawSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(draw);
  }

  // One message: the cells it changes, the frame and the count watching.
  function apply(buffer) {
    var bytes = new Uint8Array(buffer);
    var view = new DataView(buffer);
    if (bytes.length < kHeaderBytes) return;
    if (bytes[0] === kWhole) {
      whole = true;
    } else if (!whole) {
      return;
    }
    frame = view.getUint32(1, true);
    var watching = view.getUint32(5, true);
    statusLine.textContent = watching + (watching === 1 ? ' watches' : ' watch') + ' now';
    var cell = 0;
    for (var at = kHeaderBytes; at < bytes.length && cell < cells.length;) {
      var op = bytes[at++];
      var n, k;
      if (op < kLiteral) {
        cell += (op & kSkipBits) + 1;
      } else if (op < kRepeat) {
        n = (op & kCountBits) + 1;
        for (k = 0; k < n && cell < cells.length; k++, cell++) {
          cells[cell] = bytes[at++] << 24 >> 24;
          dirty[cell] = 1;
        }
      } else {
        n = (op & kCountBits) + 1;
        var value = bytes[at++] << 24 >> 24;
        for (k = 0; k < n && cell < cells.length; k++, cell++) {
          cells[cell] = value;
          dirty[cell] = 1;
        }
      }
    }
    drawSoon();
  }

  function connect() {
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    var socket = new WebSocket(scheme + location.host + '/live');
    socket.binaryType = 'arraybuffer';
    whole = false;
    socket.onopen = function () { delayMs = kFirstDelayMs; };
    socket.onmessage = function (event) { apply(event.data); };
    socket.onclose = function (event) {
      var seconds = delayMs / 1000;
      statusLine.textContent = 'disconnected (' + event.code + '); trying again in ' +
                               seconds + ' s';
      setTimeout(connect, delayMs);
      delayMs = Math.min(2 * delayMs, kLongestDelayMs);
    };
  }

  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  window.addEventListener('keydown', function (event) {
    if (event.key !== 'f' && event.key !== 'F') return;
    if (event.ctrlKey || event.altKey || event.metaKey || event.repeat) return;
    event.preventDefault();
    toggleFullScreen();
  });
  canvas.addEventListener('dblclick', toggleFullScreen);
  fit();
  fetch('/font').then(function (response) {
    if (!response.ok) throw new Error('font sheet: HTTP ' + response.status);
    return response.arrayBuffer();
  }).then(function (buffer) {
    makeGlyphs(buffer);
    for (var i = 0; i < dirty.length; i++) dirty[i] = 1;
    connect();
  }).catch(function (error) {
    statusLine.textContent = 'cannot load the font sheet: ' + error.message;
  });
</script>
</body>
</html>
)PAGE";
