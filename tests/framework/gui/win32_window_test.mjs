// Drives gui_app's Win32 backend under Wine and Xvfb, with the fake WebView2
// loader beside it: the main window's title, size and first navigation, the
// navigation handler on top-level and frame navigations, window.open through
// the new-window handler with the requested geometry, a retitle from another
// thread, a second launch restoring the minimized window, the exit when the
// last window closes, and a runtime that cannot be started.
//   node win32_window_test.mjs <gui_app.exe> <fake WebView2Loader.dll>
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { FakeWebView2 } from '../../fixtures/fake_webview2/fake_webview2.mjs';
import { ensureDisplay, waitFor } from '../../main/gui/harness.mjs';

const [app, fakeLoader] = process.argv.slice(2);
const PATIENCE_MS = 60000;

ensureDisplay();

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vemtra-win32-window-'));
const installed = path.join(folder, 'gui_app.exe');
fs.copyFileSync(app, installed);
fs.copyFileSync(fakeLoader, path.join(folder, 'WebView2Loader.dll'));
const webview = new FakeWebView2(folder, PATIENCE_MS);
const environment = { ...process.env, ...webview.environment };
const identifier = `io.corbelwick.vemtra.win32-window-test-${randomUUID()}`;
const URL = 'http://127.0.0.1:45871/start';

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
const said = (child, line) => waitFor(`"${line}" from gui_app`, () => child.lines.includes(line), PATIENCE_MS);

const main = start([URL]);
try {
  // The window exists with its title and inner size, and the webview, once
  // created, fills it and loads the URL with the handlers already in place.
  await said(main, 'ready');
  await webview.logged('controller 1 Framework Test');
  await webview.logged('bounds 1 640x480');
  await webview.logged('visible 1 1');
  await webview.logged(`navigate 1 ${URL}`);
  webview.command('state 1');
  await webview.loggedLike(/^state 1 iconic=0 visible=1 client=640x480 at=\S+ title=Framework Test$/);

  webview.command('navigate 1 http://127.0.0.1:45871/other?q=1');
  await webview.logged('navigation 1 http://127.0.0.1:45871/other?q=1 allowed');
  webview.command('navigate 1 http://127.0.0.1:45872/start');
  await webview.logged('navigation 1 http://127.0.0.1:45872/start cancelled');
  webview.command('navigate 1 http://elsewhere.test/frame frame');
  await webview.logged('navigation 1 http://elsewhere.test/frame cancelled');
  await said(main, 'navigation http://elsewhere.test/frame deny');

  // A created window answers the request with its own webview, placed and
  // sized as asked; a refused one opens nothing.
  webview.command('open 1 about:blank 30 40 300 200');
  await webview.logged('new-window 1 about:blank opened 2');
  await webview.logged('controller 2 Popup 1');
  await webview.logged('bounds 2 300x200');
  webview.command('state 2');
  await webview.logged('state 2 iconic=0 visible=1 client=300x200 at=30,40 title=Popup 1');
  webview.command('open 1 http://elsewhere.test/');
  await webview.logged('new-window 1 http://elsewhere.test/ refused');
  webview.command('open 1 about:blank');
  await webview.logged('new-window 1 about:blank opened 3');
  assert.ok(!webview.logLines().some((l) => / default$/.test(l)), 'no request was left to the webview');

  main.stdin.write('retitle Retitled Elsewhere\n');
  await webview.stateMatching(1, /^state 1 .* title=Retitled Elsewhere$/);

  // A second launch hands over and ends; the first restores its window.
  webview.command('minimize 1');
  await webview.stateMatching(1, /^state 1 iconic=1 /);
  const focusBefore = webview.logLines().filter((l) => l === 'focus 1').length;
  const second = start([URL, 'handed-over']);
  assert.equal(await second.exited, 0, `second launch: ${second.lines} ${second.errors}`);
  await waitFor('the hand-over', () => main.lines.find((l) => /^second-instance .* handed-over \| /.test(l)), PATIENCE_MS);
  await waitFor('the focus request', () => webview.logLines().filter((l) => l === 'focus 1').length > focusBefore, PATIENCE_MS);
  await webview.stateMatching(1, /^state 1 iconic=0 visible=1 client=640x480 /);

  // Closing windows by the user: the last one ends the loop.
  webview.command('close 2');
  await webview.logged('closed 2');
  webview.command('close 3');
  await webview.logged('closed 3');
  assert.ok(!main.lines.includes('exit-requested none'));
  webview.command('close 1');
  assert.equal(await main.exited, 0);
  await webview.logged('closed 1');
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
