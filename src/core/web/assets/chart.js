// The site page's chart: one panel per channel over a shared time axis, each pixel column drawn from the
// lowest to the highest reading the server found in it, lines broken at gaps, gaps shaded by cause.
// Every text from the data goes in through textContent or the canvas, never as markup.
(function () {
  'use strict';
  var host = document.getElementById('chart');
  if (!host) return;
  var PANEL = 130, AXIS = 64, PAD = 8;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function utc(t) {
    return new Date(t * 1000).toISOString().slice(0, 16).replace('T', ' ');
  }
  function fail(message) {
    host.textContent = '';
    host.appendChild(el('p', 'error', message));
    document.documentElement.dataset.error = message;
  }
  function niceTicks(lo, hi, n) {
    var span = hi - lo || 1, step = Math.pow(10, Math.floor(Math.log10(span / n)));
    [1, 2, 5, 10].some(function (m) { if (span / (step * m) <= n) { step *= m; return true; } return false; });
    var out = [];
    for (var v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) out.push(+v.toPrecision(12));
    return out;
  }

  function legend(data) {
    var box = document.getElementById('legend');
    if (!box) return;
    box.textContent = '';
    var causes = {};
    data.gaps.forEach(function (g) {
      causes[g.cause] = causes[g.cause] || { color: g.color, n: 0 };
      causes[g.cause].n++;
    });
    var names = Object.keys(causes);
    box.appendChild(el('span', 'legend-title', names.length ? 'Gaps:' : 'No gaps in this period.'));
    names.forEach(function (name) {
      var item = el('span', 'legend-item');
      var swatch = el('span', 'swatch');
      swatch.style.background = causes[name].color;
      item.appendChild(swatch);
      item.appendChild(document.createTextNode(name + ' (' + causes[name].n + ')'));
      box.appendChild(item);
    });
    var body = document.querySelector('#gaps tbody');
    if (!body) return;
    data.gaps.forEach(function (g) {
      var tr = el('tr');
      [utc(g.from), utc(g.to), g.cause, g.channels.join(', ')].forEach(function (t) { tr.appendChild(el('td', '', t)); });
      body.appendChild(tr);
    });
  }

  function panel(data, ch, width, last) {
    var box = el('div', 'panel');
    box.appendChild(el('div', 'panel-title', ch.unit ? ch.title + ' [' + ch.unit + ']' : ch.title));
    var canvas = el('canvas');
    var height = PANEL + (last ? 22 : 0);
    var ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', ch.title + (ch.unit ? ' [' + ch.unit + ']' : ''));
    box.appendChild(canvas);
    var g = canvas.getContext('2d');
    g.scale(ratio, ratio);
    var plotW = width - AXIS - PAD, cols = data.columns, span = data.to - data.from + 1;
    var colX = function (c) { return AXIS + (c + 0.5) * plotW / cols; };
    var timeX = function (t) { return AXIS + (t - data.from) * plotW / span; };

    var lo = Infinity, hi = -Infinity;
    for (var i = 0; i < cols; i++) {
      if (ch.min[i] !== null) { lo = Math.min(lo, ch.min[i]); hi = Math.max(hi, ch.max[i]); }
    }
    if (lo === Infinity) { lo = 0; hi = 1; }
    if (lo === hi) { lo -= 1; hi += 1; }
    var margin = (hi - lo) * 0.05; lo -= margin; hi += margin;
    var y = function (v) { return PAD + (hi - v) * (PANEL - 2 * PAD) / (hi - lo); };

    g.fillStyle = '#fff';
    g.fillRect(AXIS, 0, plotW, PANEL);
    data.gaps.forEach(function (gap) {
      if (gap.channels.indexOf(ch.heading) < 0) return;
      var x0 = Math.max(AXIS, timeX(gap.from)), x1 = Math.min(AXIS + plotW, timeX(gap.to));
      g.globalAlpha = 0.28;
      g.fillStyle = gap.color;
      g.fillRect(x0, 0, Math.max(1, x1 - x0), PANEL);
      g.globalAlpha = 1;
    });
    g.strokeStyle = '#ddd';
    g.fillStyle = '#444';
    g.font = '11px sans-serif';
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    niceTicks(lo, hi, 4).forEach(function (v) {
      g.beginPath(); g.moveTo(AXIS, y(v) + 0.5); g.lineTo(AXIS + plotW, y(v) + 0.5); g.stroke();
      g.fillText(String(v), AXIS - 4, y(v));
    });
    g.strokeStyle = '#999';
    g.strokeRect(AXIS + 0.5, 0.5, plotW - 1, PANEL - 1);

    var breaks = {};
    ch.breaks.forEach(function (c) { breaks[c] = true; });
    g.strokeStyle = '#1565c0';
    g.lineWidth = 1.2;
    g.beginPath();
    var open = false;
    for (var c = 0; c < cols; c++) {
      if (ch.min[c] === null) { open = false; continue; }
      var x = colX(c), y0 = y(ch.min[c]), y1 = y(ch.max[c]);
      if (open && !breaks[c]) g.lineTo(x, y0); else g.moveTo(x, y0);
      if (y1 !== y0) g.lineTo(x, y1);
      open = true;
    }
    g.stroke();

    if (last) {
      g.fillStyle = '#444';
      g.textAlign = 'center';
      g.textBaseline = 'top';
      var n = Math.max(2, Math.floor(plotW / 160));
      for (var k = 0; k <= n; k++) {
        var t = data.from + (span - 1) * k / n;
        g.textAlign = k === 0 ? 'left' : k === n ? 'right' : 'center';
        g.fillText(utc(t), timeX(t), PANEL + 4);
      }
    }
    return box;
  }

  function draw(data) {
    host.textContent = '';
    legend(data);
    host.appendChild(el('p', 'sub', data.readings + ' readings, ' + data.channels.length + ' channels, times in UTC'));
    var width = Math.max(300, host.clientWidth);
    data.channels.forEach(function (ch, i) { host.appendChild(panel(data, ch, width, i === data.channels.length - 1)); });
    document.documentElement.dataset.drawn = String(Math.round(performance.now()));
  }

  var width = Math.max(300, host.clientWidth) - AXIS - PAD;
  var src = host.getAttribute('data-src') + '&width=' + Math.max(50, Math.min(8000, Math.round(width)));
  host.textContent = 'Loading the readings...';
  fetch(src, { credentials: 'same-origin' })
    .then(function (r) {
      if (!r.ok) return r.text().then(function (t) { throw new Error(t.trim() || ('HTTP ' + r.status)); });
      return r.json();
    })
    .then(draw)
    .catch(function (e) { fail('The chart could not be drawn: ' + e.message); });
})();
