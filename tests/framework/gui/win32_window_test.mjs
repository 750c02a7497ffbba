// Drives gui_app's Win32 backend under Wine and Xvfb, with the fake WebView2
// loader beside it: the main window's title, size and first navigation, the
// navigation handler on top-level and frame navigations, window.open through
// the new-window handler with the requested geometry, a retitle from another
// thread, a second launch restoring the minimized window, the exit when the
// last window closes, and a runtime that cannot be started.
//   node win32_window_test.mjs <gui_app.exe> <fake WebView2Loader.dll>
import { spawn, spawnSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [app, fakeLoader] = process.argv.slice(2);
const PATIENCE_MS = 60000;

if (!process.env.DISPLAY) {
  const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1400x900x24', process.execPath, ...process.argv.slice(1)],
                        { stdio: 'inherit' });
  process.exit(run.status ?? 1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, probe, timeout = PATIENCE_MS) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vemtra-win32-window-'));
const installed = path.join(folder, 'gui_app.exe');
fs.copyFileSync(app, installed);
fs.copyFileSync(fakeLoader, path.join(folder, 'WebView2Loader.dll'));
const logFile = path.join(folder, 'log');
const commandFile = path.join(folder, 'commands');
fs.writeFileSync(commandFile, '');
const environment = {
  ...process.env,
  VEMTRA_FAKE_WEBVIEW2_LOG: `Z:${logFile}`,
  VEMTRA_FAKE_WEBVIEW2_COMMANDS: `Z:${commandFile}`,
};
const identifier = `io.corbelwick.vemtra.win32-window-test-${randomUUID()}`;
const URL = 'http://127.0.0.1:45871/start';

const logLines = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean) : []);
const logged = (line) => waitFor(`"${line}" from the fake webview`, () => logLines().includes(line));
const loggedLike = (pattern) => waitFor(`${pattern} from the fake webview`, () => logLines().find((l) => pattern.test(l)));
const command = (line) => fs.appendFileSync(commandFile, `${line}\n`);
// Asks for a window's state until it matches: requests that go through
// gui_app's standard input reach the window on a path of their own.
async function stateMatching(number, pattern) {
  let asked = 0;
  return waitFor(`window ${number} matching ${pattern}`, () => {
    const states = logLines().filter((l) => l.startsWith(`state ${number} `));
    if (states.length >= asked && asked > 0 && pattern.test(states.at(-1))) return states.at(-1);
    if (states.length >= asked) {
      asked = states.length + 1;
      command(`state ${number}`);
    }
    return undefined;
  });
}

function start(args, env = environment) {
  const child = spawn('wine', [installed, identifier, ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  child.lines = [];
  child.errors = '';
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const parts = pending.split('\n');
    pending = parts.pop();
    child.lines.push(...parts.map((l) => l.replace(/\r$/, '')));
  });
  child.stderr.on('data', (chunk) => { child.errors += chunk; });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}
const said = (child, line) => waitFor(`"${line}" from gui_app`, () => child.lines.includes(line));

const main = start([URL]);
try {
  // The window exists with its title and inner size, and the webview, once
  // created, fills it and loads the URL with the handlers already in place.
  await said(main, 'ready');
  await logged('controller 1 Framework Test');
  await logged('bounds 1 640x480');
  await logged('visible 1 1');
  await logged(`navigate 1 ${URL}`);
  command('state 1');
  await loggedLike(/^state 1 iconic=0 visible=1 client=640x480 at=\S+ title=Framework Test$/);

  command('navigate 1 http://127.0.0.1:45871/other?q=1');
  await logged('navigation 1 http://127.0.0.1:45871/other?q=1 allowed');
  command('navigate 1 http://127.0.0.1:45872/start');
  await logged('navigation 1 http://127.0.0.1:45872/start cancelled');
  command('navigate 1 http://elsewhere.test/frame frame');
  await logged('navigation 1 http://elsewhere.test/frame cancelled');
  await said(main, 'navigation http://elsewhere.test/frame deny');

  // A created window answers the request with its own webview, placed and
  // sized as asked; a refused one opens nothing.
  command('open 1 about:blank 30 40 300 200');
  await logged('new-window 1 about:blank opened 2');
  await logged('controller 2 Popup 1');
  await logged('bounds 2 300x200');
  command('state 2');
  await logged('state 2 iconic=0 visible=1 client=300x200 at=30,40 title=Popup 1');
  command('open 1 http://elsewhere.test/');
  await logged('new-window 1 http://elsewhere.test/ refused');
  command('open 1 about:blank');
  await logged('new-window 1 about:blank opened 3');
  assert.ok(!logLines().some((l) => / default$/.test(l)), 'no request was left to the webview');

  main.stdin.write('retitle Retitled Elsewhere\n');
  await stateMatching(1, /^state 1 .* title=Retitled Elsewhere$/);

  // A second launch hands over and ends; the first restores its window.
  command('minimize 1');
  await stateMatching(1, /^state 1 iconic=1 /);
  const focusBefore = logLines().filter((l) => l === 'focus 1').length;
  const second = start([URL, 'handed-over']);
  assert.equal(await second.exited, 0, `second launch: ${second.lines} ${second.errors}`);
  await waitFor('the hand-over', () => main.lines.find((l) => /^second-instance .* handed-over \| /.test(l)));
  await waitFor('the focus request', () => logLines().filter((l) => l === 'focus 1').length > focusBefore);
  await stateMatching(1, /^state 1 iconic=0 visible=1 client=640x480 /);

  // Closing windows by the user: the last one ends the loop.
  command('close 2');
  await logged('closed 2');
  command('close 3');
  await logged('closed 3');
  assert.ok(!main.lines.includes('exit-requested none'));
  command('close 1');
  assert.equal(await main.exited, 0);
  await logged('closed 1');
  assert.deepEqual(main.lines.slice(-2), ['exit-requested none', 'exit']);
} catch (error) {
  console.error('gui_app said:', main.lines, main.errors);
  throw error;
} finally {
  main.kill();
}

// Without the runtime the window cannot be built; the program says so.
const failing = start([URL], { ...environment, VEMTRA_FAKE_WEBVIEW2_FAIL: '0x80070002' });
assert.equal(await failing.exited, 1);
assert.match(failing.errors, /Failed to setup app: The Microsoft Edge WebView2 Runtime was not found on this computer, .*Install the Microsoft Edge WebView2 Runtime/);

fs.rmSync(folder, { recursive: true, force: true });
console.log('win32 window tests passed');
