// Drives gui_app's Win32 backend under Wine and Xvfb, with the fake WebView2
// loader beside it: the main window's title, size, settings, focus and first
// navigation, the navigation handler on top-level and frame navigations,
// window.open through the new-window handler with the requested geometry, a
// moved window, a retitle from another thread, a second launch restoring the
// minimized window, the exit when the last window closes; then each way the
// runtime can fail a window's webview, for a popup and for the main window,
// a popup closed before its webview comes, and a popup placed at a negative
// position at 144 DPI.
//   node win32_window_test.mjs <gui_app.exe> <fake WebView2Loader.dll>
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { FakeWebView2 } from '../../fixtures/fake_webview2/fake_webview2.mjs';
import { spawnSync } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';
import { ensureDisplay, waitFor, waitForClosedWineDesktop, windowsNamed } from '../../main/gui/harness.mjs';

const [app, fakeLoader] = process.argv.slice(2);
const PATIENCE_MS = 60000;

ensureDisplay();
waitForClosedWineDesktop();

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

// Short enough that a popup whose webview never comes is refused soon.
const main = start([URL], { ...environment, GUI_APP_WEBVIEW_START_TIMEOUT_MS: '8000' });
try {
  // The window exists with its title and inner size, and the webview, once
  // created, fills it and loads the URL with the handlers already in place.
  await said(main, 'ready');
  await webview.logged('controller 1 Framework Test');
  await webview.logged('bounds 1 640x480');
  await webview.logged('visible 1 1');
  await webview.logged(`navigate 1 ${URL}`);
  assert.ok(webview.indexOf(/^devtools 1 0$/) >= 0 && webview.indexOf(/^devtools 1 0$/) < webview.indexOf(/^navigate 1 /),
    'DevTools are off before the first navigation');
  // The window had the focus before its webview existed: the webview takes it.
  await webview.logged('focus 1');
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
  assert.ok(webview.indexOf(/^devtools 2 0$/) >= 0 && webview.indexOf(/^devtools 2 0$/) < webview.indexOf(/^adopted 2$/),
    'DevTools are off before the webview is handed to the page');
  webview.command('open 1 http://elsewhere.test/');
  await webview.logged('new-window 1 http://elsewhere.test/ refused');
  webview.command('open 1 about:blank');
  await webview.logged('new-window 1 about:blank opened 3');

  // A popup whose webview fails, or never comes, refuses the request and
  // leaves no window; a webview that was made is closed with its window.
  let controllers = 3;
  let popups = 2;
  for (const [mode, madeWebview] of [['controller-call=0x80004005', false], ['controller-completion=0x80070070', false],
    ['webview-missing=0x80004005', true], ['settings-missing=0x80004002', true], ['devtools-ignored=0x80070005', true],
    ['new-window-refused=0x80070057', true], ['event-refused=0x8007139F', true], ['controller-silent', false]]) {
    await webview.commandThenLogged(`mode ${mode}`, `mode ${mode}`);
    await webview.commandThenLogged('open 1 about:blank 30 40 300 200', 'new-window 1 about:blank refused');
    popups += 1;
    if (madeWebview) await webview.logged(`closed ${++controllers} child=1`);
    await waitFor(`popup ${popups} (${mode}) to be gone`, () => windowsNamed(`Popup ${popups}`).length === 0, PATIENCE_MS);
  }
  // A popup closed before its webview comes refuses the request and is
  // destroyed once, whether the runtime answers E_ABORT from inside its
  // DestroyWindow or never answers; the next popup still opens.
  let slow = 0;
  for (const mode of ['controller-slow=60000', 'controller-slow-unanswered=60000']) {
    await webview.commandThenLogged(`mode ${mode}`, `mode ${mode}`);
    webview.command('open 1 about:blank 30 40 300 200');
    popups += 1;
    await webview.logged(`requested ${++slow} Popup ${popups}`);
    await webview.commandThenLogged(`close-request ${slow}`, 'new-window 1 about:blank refused');
    await waitFor(`popup ${popups} (${mode}) to be gone`, () => windowsNamed(`Popup ${popups}`).length === 0, PATIENCE_MS);
    assert.equal(webview.logLines().filter((l) => l === `abandoned ${slow}`).length, 1, `${mode}: destroyed once`);
  }
  webview.command('open 1 about:blank');
  await webview.logged(`new-window 1 about:blank opened ${++controllers}`);
  const lastPopup = controllers;
  assert.ok(!webview.logLines().some((l) => / default$/.test(l)), 'no request was left to the webview');

  await webview.commandThenLogged('move 1 100 120', 'moved 1');

  // A title beyond any title bar is cut before it reaches the window.
  main.stdin.write(`retitle ${'x'.repeat(100_000)}\n`);
  await webview.stateMatching(1, new RegExp(`^state 1 .* title=x{4093}\u2026$`));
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
  // Closed while the webview's own window is still there.
  for (const popup of [2, 3, lastPopup]) {
    webview.command(`close ${popup}`);
    await webview.logged(`closed ${popup} child=1`);
  }
  assert.ok(!main.lines.includes('exit-requested none'));
  webview.command('close 1');
  assert.equal(await main.exited, 0);
  await webview.logged('closed 1 child=1');
  assert.deepEqual(main.lines.slice(-2), ['exit-requested none', 'exit']);
} catch (error) {
  console.error('gui_app said:', main.lines, main.errors);
  throw error;
} finally {
  main.kill();
}

// A main window whose webview cannot be made is no window: the setup fails
// with the runtime's reason. A runtime that never answers fails it too, once
// the (here shortened) wait is over, and so does a UI thread that COM was set
// up on in the wrong apartment.
const SILENT_WAIT_MS = 3000;
const noAnswer = /The Microsoft Edge WebView2 Runtime did not answer within 3 seconds, so no window can show the app's pages\. Restart the computer/;
const fake = (mode) => ({ VEMTRA_FAKE_WEBVIEW2_MODES: mode });
const mainWindowFailures = [
  [fake('environment-call=0x80070002'), false, /The Microsoft Edge WebView2 Runtime was not found on this computer, .*Install the Microsoft Edge WebView2 Runtime/],
  [fake('environment-completion=0x80070070'), false, /The WebView2 environment for the app's windows could not be created: .*\(os error 112\)/],
  [fake('environment-silent'), false, noAnswer],
  [fake('controller-call=0x8000FFFF'), false, /The Microsoft Edge WebView2 Runtime may not use the app's local data folder \(C:\\users\\.*\), so no window/],
  [fake('controller-completion=0x8007139F'), false, /Another program uses the app's local data folder \(C:\\users\\.*\) for WebView2 with other settings/],
  [fake('controller-completion=0x80070070'), false, /could not make the view of the app's window: .*\(os error 112\)/],
  [fake('controller-silent'), false, noAnswer],
  [fake('webview-missing=0x80004005'), true, /could not make the view of the app's window: .*\(os error -2147467259\)/],
  [fake('devtools-ignored=0x80070005'), true, /could not make the view of the app's window: .*\(os error 5\)/],
  [fake('navigate-refused=0x80070057'), true, /could not make the view of the app's window: .*\(os error 87\)/],
  // The runtime's answer for a webview it has closed: none of the data folder's.
  [fake('event-refused=0x8007139F'), true, /could not make the view of the app's window: .*\(os error 5023\)/],
  [{ GUI_APP_MULTITHREADED_APARTMENT: '1' }, false,
    /The app's window thread could not be prepared for the Microsoft Edge WebView2 Runtime, so no window can show the app's pages\. .*\(os error -2147417850\)/],
];
for (const [setting, madeWebview, says] of mainWindowFailures) {
  webview.reset();
  const mode = JSON.stringify(setting);
  const failing = start([URL], { ...environment, ...setting, GUI_APP_WEBVIEW_START_TIMEOUT_MS: String(SILENT_WAIT_MS) });
  // A window that comes up all the same must fail its row, not hang it.
  const exited = await Promise.race([failing.exited, delay(PATIENCE_MS, 'still running')]);
  if (exited === 'still running') failing.kill();
  assert.equal(exited, 1, `${mode}: ${failing.lines} ${failing.errors}`);
  assert.match(failing.errors, /Failed to setup app: /, mode);
  assert.match(failing.errors, says, mode);
  assert.ok(!failing.lines.includes('ready'), mode);
  if (madeWebview) assert.ok(webview.logLines().includes('closed 1 child=1'), `${mode}: the webview was closed with its window`);
}

// A popup placed left of and above the primary monitor, at 144 DPI: its
// position is scaled as the negative number it is.
const desktopKey = 'HKCU\\Control Panel\\Desktop';
const reg = (...args) => spawnSync('wine', ['reg', ...args], { stdio: 'ignore' }).status;
assert.equal(reg('add', desktopKey, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', '144', '/f'), 0);
try {
  webview.reset();
  const scaled = start([URL]);
  try {
    await said(scaled, 'ready');
    await webview.logged(`navigate 1 ${URL}`);
    webview.command('open 1 about:blank -1000 -1000 300 200');
    await webview.logged('new-window 1 about:blank opened 2');
    const state = await webview.stateMatching(2, /^state 2 .*client=450x300 /);
    const [x, y] = state.match(/ at=(-?\d+),(-?\d+) /).slice(1).map(Number);
    assert.ok(Math.abs(x + 1500) <= 2 && Math.abs(y + 1500) <= 2, state);
  } finally {
    scaled.kill();
  }
} finally {
  reg('delete', desktopKey, '/v', 'LogPixels', '/f');
}

fs.rmSync(folder, { recursive: true, force: true });
console.log('win32 window tests passed');
