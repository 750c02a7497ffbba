// Drives gui_app under Xvfb with a window manager: the main window's title
// and size, the navigation handler refusing another origin, window.open
// through the new-window handler, a retitle from another thread, a second
// launch handed over to the first, and the exit when the last window closes.
//   node window_test.mjs <path of gui_app>
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import http from 'node:http';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { ensureDisplay } from '../../main/gui/harness.mjs';

const app = process.argv[2];
const PATIENCE_MS = 30000;

ensureDisplay();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, probe, timeout = PATIENCE_MS) {
  // A monotonic clock: this machine's wall clock can jump ahead by a minute.
  const end = performance.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function xdotool(...args) {
  const run = spawnSync('xdotool', args, { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim() : '';
}

const windowsNamed = (title, ...flags) => xdotool('search', ...flags, '--name', `^${title}$`).split('\n').filter(Boolean);

function geometry(id) {
  const fields = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return `${fields.WIDTH}x${fields.HEIGHT}`;
}

// Origin A serves the page, which polls A for what to do next; origin B is
// somewhere the page must never reach.
function serve(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

const commands = [];
let polls = 0;
const PAGE = `<!doctype html><title>page</title><script>
let popup = null;
async function poll() {
  try {
    const c = await (await fetch('/command')).json();
    // A refused navigation leaves this page running, so it keeps polling.
    if (c.do === 'navigate') location.href = c.url;
    if (c.do === 'open') {
      const opened = window.open(c.url, '', c.features);
      if (c.keep) popup = opened;
    }
    if (c.do === 'close-popup' && popup) { popup.close(); popup = null; }
  } catch (e) {}
  setTimeout(poll, 100);
}
poll();
</script>`;
const a = await serve((req, res) => {
  if (req.url.startsWith('/command')) {
    polls++;
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify(commands.shift() ?? { do: 'none' }));
    return;
  }
  res.setHeader('content-type', 'text/html');
  res.end(PAGE);
});
const bRequests = [];
const b = await serve((req, res) => { bRequests.push(req.url); res.end('no'); });
const A = `http://127.0.0.1:${a.address().port}`;
const B = `http://127.0.0.1:${b.address().port}`;

const wm = spawn('openbox', [], { stdio: 'ignore' });
await waitFor('the window manager', () => xdotool('get_desktop') !== '');

// The per-user folders live in a folder of this test's own.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vemtra-gui-'));
const runtime = path.join(home, 'xdg-runtime');
fs.mkdirSync(runtime, { mode: 0o700 });
const env = {
  ...process.env,
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_STATE_HOME: path.join(home, 'state'),
  XDG_RUNTIME_DIR: runtime,
};
const identifier = `org.vemtra.gui-test-${randomUUID()}`;
const lines = [];
const first = spawn(app, [identifier, `${A}/index.html`], { stdio: ['pipe', 'pipe', 'inherit'], env });
let firstExit = null;
first.on('exit', (code) => { firstExit = code; });
let pending = '';
first.stdout.on('data', (chunk) => {
  pending += chunk;
  const parts = pending.split('\n');
  pending = parts.pop();
  lines.push(...parts);
});
const sawLine = (line) => waitFor(`"${line}"`, () => lines.includes(line));

try {
  // A window with its title and size, on the page of origin A.
  await sawLine('ready');
  await sawLine(`navigation ${A}/index.html allow`);
  const [main] = await waitFor('the main window', () => windowsNamed('Framework Test').length && windowsNamed('Framework Test'));
  assert.equal(geometry(main), '640x480');
  await waitFor('the page to poll', () => polls > 0);
  // The webview keeps its own data in the local application-data folder.
  assert.ok(fs.existsSync(path.join(home, 'state', identifier, 'webview')));
  assert.ok(!fs.existsSync(path.join(home, 'data', identifier)));
  // The minimum inner size holds against a smaller size.
  xdotool('windowsize', '--sync', main, '200', '150');
  await waitFor('the minimum size', () => geometry(main) === '400x300');
  xdotool('windowsize', '--sync', main, '640', '480');

  // Another origin is refused and the page stays; the same origin is allowed.
  commands.push({ do: 'navigate', url: `${B}/elsewhere` });
  await sawLine(`navigation ${B}/elsewhere deny`);
  const pollsAfterRefusal = polls;
  await waitFor('the page to go on polling', () => polls > pollsAfterRefusal + 2);
  commands.push({ do: 'navigate', url: `${A}/index.html?again` });
  await sawLine(`navigation ${A}/index.html?again allow`);

  // window.open goes through the new-window handler with the requested size.
  commands.push({ do: 'open', url: 'about:blank', features: 'width=500,height=300', keep: true });
  await sawLine('new-window about:blank size=500x300 position=none create');
  const [popup] = await waitFor('the popup', () => windowsNamed('Popup 1').length && windowsNamed('Popup 1'));
  assert.equal(geometry(popup), '500x300');
  commands.push({ do: 'open', url: 'about:blank', features: 'left=30,top=40,width=320,height=200' });
  await sawLine('new-window about:blank size=320x200 position=30,40 create');
  await waitFor('the placed popup', () => windowsNamed('Popup 2').length > 0);

  // A refused request opens nothing and reaches nothing.
  commands.push({ do: 'open', url: `${B}/popup`, features: 'width=400,height=200' });
  await sawLine(`new-window ${B}/popup size=400x200 position=none deny`);
  const pollsAfterDeny = polls;
  await waitFor('the page to go on polling', () => polls > pollsAfterDeny + 2);
  assert.deepEqual(windowsNamed('Popup 3'), []);

  // A request from another thread retitles the window.
  first.stdin.write('retitle Retitled Window\n');
  await waitFor('the new title', () => windowsNamed('Retitled Window').length > 0);

  // A title far beyond what X takes in one request is cut, and the program
  // lives on with the window.
  first.stdin.write(`retitle ${'x'.repeat(20_000_000)}\n`);
  await waitFor('the cut title', () => xdotool('getwindowname', main) === `${'x'.repeat(4093)}\u2026`);
  first.stdin.write('retitle Retitled Window\n');
  await waitFor('the title back', () => windowsNamed('Retitled Window').length > 0);

  // A second launch hands over, exits with 0 and brings the minimized window back.
  xdotool('windowminimize', main);
  await waitFor('the window to minimize', () => windowsNamed('Retitled Window', '--onlyvisible').length === 0);
  const second = spawnSync(app, [identifier, `${A}/other`, '--second-arg'], { encoding: 'utf8', timeout: PATIENCE_MS, env });
  assert.equal(second.status, 0);
  await sawLine(`second-instance ${identifier} ${A}/other --second-arg | ${process.cwd()}`);
  await waitFor('the window to come back', () => windowsNamed('Retitled Window', '--onlyvisible').length > 0);

  // The page closes its popup; the user closes the other one; closing the
  // last window ends the loop.
  commands.push({ do: 'close-popup' });
  await waitFor('the popup to close', () => windowsNamed('Popup 1').length === 0);
  const [placed] = windowsNamed('Popup 2');
  xdotool('windowactivate', '--sync', placed);
  xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('the placed popup to close', () => windowsNamed('Popup 2').length === 0);
  assert.equal(lines.filter((l) => l.startsWith('exit')).length, 0);
  xdotool('windowactivate', '--sync', main);
  xdotool('key', '--clearmodifiers', 'alt+F4');
  await sawLine('exit-requested none');
  await sawLine('exit');
  await waitFor('the program to end', () => firstExit !== null);
  assert.equal(firstExit, 0);
  assert.deepEqual(bRequests, []);
  console.log('window tests passed');
} catch (error) {
  console.error(error);
  console.error('program output:\n' + lines.join('\n'));
  process.exitCode = 1;
} finally {
  if (firstExit === null) first.kill('SIGKILL');
  wm.kill();
  a.close();
  b.close();
  fs.rmSync(home, { recursive: true, force: true });
}
