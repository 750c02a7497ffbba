// server.js of the shell's window tests, run by the installation's real
// Node.js: the readiness answer, a page that does what the test asks it to,
// and a line on standard output (the shell's server.log) for every request.
//
// GET  /api/desktop/ready  204 with x-vemtra-instance, or a wrong nonce
//                          when FIXTURE_SERVER_MODE=wrong-nonce
// POST /test/command       queues a JSON command for the page
// GET  /test/command       the page's poll: the next command, or {"do":"none"}
//                          (navigate, frame, open; preview-navigate and
//                          preview-open act through the last window it
//                          opened that stayed open)
// GET  /test/report?...    the page reports what a command did (for an
//                          open: whether its window is open a second later)
// GET  /test/reports       every report so far, as JSON
// GET  /test/redirect?to=URL  302 to URL
// GET  anything else       the page
'use strict';

const http = require('node:http');

const nonce = process.env.FIXTURE_SERVER_MODE === 'wrong-nonce'
  ? '00000000-0000-4000-8000-000000000000'
  : process.env.VEMTRA_STARTUP_NONCE;
const commands = [];
const reports = [];

const PAGE = `<!doctype html><title>fixture page</title><p id="where"></p><script>
document.getElementById('where').textContent = location.href;
const previews = [];
async function poll() {
  try {
    const c = await (await fetch('/test/command')).json();
    if (c.do === 'navigate') location.href = c.url;
    if (c.do === 'preview-navigate') previews.at(-1).location.href = c.url;
    if (c.do === 'preview-open') {
      const opened = previews.at(-1).open(c.url, '', c.features || '');
      setTimeout(() => fetch('/test/report?preview-open=' + encodeURIComponent(c.url) +
        '&window=' + (opened && !opened.closed ? 'open' : 'none')), 1000);
    }
    if (c.do === 'frame') {
      const frame = document.createElement('iframe');
      frame.src = c.url;
      document.body.append(frame);
    }
    if (c.do === 'open') {
      const opened = window.open(c.url, '', c.features || '');
      if (opened && c.write) opened.document.write(c.write);
      // A refused request may still hand the page a window, closed soon after.
      setTimeout(() => {
        if (opened && !opened.closed) previews.push(opened);
        fetch('/test/report?open=' + encodeURIComponent(c.url) + '&window=' + (opened && !opened.closed ? 'open' : 'none'));
      }, 1000);
    }
  } catch (e) {}
  setTimeout(poll, 100);
}
// A print preview sent to this page only shows it: the commands are the main window's.
if (!window.opener) poll();
</script>`;

function send(res, status, headers, body = '') {
  res.writeHead(status, { ...headers, 'content-length': Buffer.byteLength(body), 'cache-control': 'no-store' });
  res.end(body);
}

const server = http.createServer((req, res) => {
  const { pathname, searchParams } = new URL(req.url, 'http://local');
  if (pathname !== '/test/command' || req.method !== 'GET') process.stdout.write(`${req.method} ${req.url}\n`);
  if (pathname === '/api/desktop/ready') return send(res, 204, { 'x-vemtra-instance': nonce });
  if (pathname === '/test/command' && req.method === 'POST') {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => { commands.push(JSON.parse(body)); send(res, 204, {}); });
    return undefined;
  }
  if (pathname === '/test/command') {
    return send(res, 200, { 'content-type': 'application/json' }, JSON.stringify(commands.shift() ?? { do: 'none' }));
  }
  if (pathname === '/test/report') {
    reports.push(Object.fromEntries(searchParams));
    return send(res, 204, {});
  }
  if (pathname === '/test/redirect') return send(res, 302, { location: searchParams.get('to') });
  if (pathname === '/test/reports') return send(res, 200, { 'content-type': 'application/json' }, JSON.stringify(reports));
  return send(res, 200, { 'content-type': 'text/html; charset=utf-8' }, PAGE);
});
server.listen(Number(process.env.PORT), process.env.HOSTNAME, () => {
  process.stdout.write(`listening on ${process.env.HOSTNAME}:${server.address().port}\n`);
});
