// The real vemtra.exe under Wine and Xvfb on test installations: the fake
// runtime as runtime\node.exe and a WebView2 loader beside the program. The
// per-user folders are the Wine prefix's own (the prefix belongs to the
// tests), emptied of this program's folders before and after each case.
// One case per run, named on the command line:
//   node windows_shell_test.mjs CASE VEMTRA_EXE FAKE_RUNTIME FAKE_LOADER SDK_LOADER
// window      the main window on the entry URL with its title and sizes;
//             navigations off the origin cancelled, on it allowed; about:blank
//             opens print previews where asked, nothing else opens; a
//             preview goes to the app's origin only and opens nothing; the
//             updater's line follows the window; closing the last window ends
//             the program and its server
// hand-over   a second launch exits 0 and restores the minimized main window
// no-runtime  the SDK's loader without a runtime: the start-up problem dialog
//             with the missing-runtime sentence, no server left, exit code 1
// webview-failures
//             the fake loader failing the main window's webview (the call, or
//             its completion, also while a session end is asked for and then
//             called off): the dialog with the runtime's reason, no window and
//             no server left, exit code 1
// quit-while-building
//             a slow runtime making the main window's view (one that answers
//             E_ABORT from inside DestroyWindow, one that never answers a
//             destroyed parent): the window closed meanwhile, after a second
//             launch handed over, or the session ending meanwhile, after the
//             runtime's creation failed: no dialog, no server left, exit code 0
//             within a few seconds
// demo, demo-no-runtime
//             the same on a copy of the Windows demo installation that the
//             scripts lay out (VEMTRA_WINDOWS_DEMO: real Node.js for Windows
//             and the demo server): the window opens on the demo's entry and
//             the updater's line follows; without a runtime, the dialog
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DIALOG_TITLE, IDENTIFIER, pressDialogOk, sleep, waitFor, windowsNamed } from './harness.mjs';
import {
  PATIENCE_MS, closeAndExpectNoServer, processesOf, removePerUserFolders, runCase,
} from './windows_shell.mjs';

const [caseName, vemtra, fakeRuntime, fakeLoader, sdkLoader] = process.argv.slice(2);
const MAIN_TITLE = 'Vemtra';
const PREVIEW_TITLE = 'Vemtra Print Preview';
const QUIT_PATIENCE_MS = 8000;
const MISSING_RUNTIME = 'The Microsoft Edge WebView2 Runtime was not found on this computer, so no window can show '
  + "the app's pages. Install the Microsoft Edge WebView2 Runtime and start the app again.";

// The main window on the entry URL, with its title and its webview filling
// it. Under the tests' wineserver the screen reads 1024x768 whatever Xvfb's
// size, and a window never outgrows its screen: the inner size is 1280x800 or
// as much of it as fits, never less than the minimum (960x600).
async function mainWindowOpens(installation) {
  await installation.webview.logged('controller 1 Vemtra');
  const bounds = await waitFor('the webview bounds', () => installation.webview.logLines().find((l) => /^bounds 1 /.test(l)), PATIENCE_MS);
  const [width, height] = bounds.slice('bounds 1 '.length).split('x').map(Number);
  assert.ok(width >= 960 && width <= 1280 && height >= 600 && height <= 800, bounds);
  const entry = `http://127.0.0.1:${installation.savedPort()}/business`;
  await installation.webview.logged(`navigate 1 ${entry}`);
  const devTools = installation.webview.indexOf(/^devtools 1 0$/);
  assert.ok(devTools >= 0 && devTools < installation.webview.indexOf(/^navigate 1 /), 'DevTools off before the entry page');
  const size = `${width}x${height}`;
  await installation.webview.stateMatching(1, new RegExp(`^state 1 iconic=0 visible=1 client=${size} at=\\S+ title=Vemtra$`));
  return size;
}

const cases = {
  async window(t) {
    const installation = t.installation(fakeLoader);
    const shell = t.start(installation, 'main');
    // The updater's line follows the window: by then the window's webview
    // environment has been asked for.
    const before = await waitFor('the updater line', () => shell.stderr.includes('[updater] check skipped')
      && installation.webview.logLines(), PATIENCE_MS);
    assert.ok(before.some((l) => l.startsWith('environment ')), 'the window came before the updater line');
    await mainWindowOpens(installation);
    // A first launch types into the page at once.
    await installation.webview.logged('focus 1');
    const port = installation.savedPort();
    // A smaller size than the minimum (960x600) is held at the minimum.
    installation.webview.command('resize 1 400 300');
    await installation.webview.logged('resized 1');
    await installation.webview.stateMatching(1, /^state 1 iconic=0 visible=1 client=960x600 /);
    // The webview's data folder is the local data folder itself.
    const environment = installation.webview.logLines().find((l) => l.startsWith('environment '));
    assert.match(environment, new RegExp(`^environment C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Local\\\\${IDENTIFIER.replaceAll('.', '\\.')}$`, 'i'));

    // Off the origin: another port, localhost, https, a frame from elsewhere.
    for (const [uri, frame] of [[`http://127.0.0.1:${port + 1}/away`], [`http://localhost:${port}/away`],
      [`https://127.0.0.1:${port}/away`], ['http://elsewhere.test/framed', 'frame']]) {
      installation.webview.command(`navigate 1 ${uri}${frame ? ' frame' : ''}`);
      await installation.webview.logged(`navigation 1 ${uri} cancelled`);
    }
    installation.webview.command(`navigate 1 http://127.0.0.1:${port}/business?same-origin`);
    await installation.webview.logged(`navigation 1 http://127.0.0.1:${port}/business?same-origin allowed`);

    // Exactly about:blank opens print previews, placed and sized as asked.
    installation.webview.command('open 1 about:blank 40 50 500 300');
    await installation.webview.logged('new-window 1 about:blank opened 2');
    await installation.webview.logged(`controller 2 ${PREVIEW_TITLE}`);
    await installation.webview.logged('bounds 2 500x300');
    await installation.webview.stateMatching(2, new RegExp(`^state 2 iconic=0 visible=1 client=500x300 at=40,50 title=${PREVIEW_TITLE}$`));
    installation.webview.command('open 1 about:blank 60 70 420 260');
    await installation.webview.logged('new-window 1 about:blank opened 3');
    await installation.webview.stateMatching(3, new RegExp(`^state 3 iconic=0 visible=1 client=420x260 at=60,70 title=${PREVIEW_TITLE}$`));
    for (const preview of [2, 3]) {
      const devTools = installation.webview.indexOf(new RegExp(`^devtools ${preview} 0$`));
      assert.ok(devTools >= 0 && devTools < installation.webview.indexOf(new RegExp(`^adopted ${preview}$`)), `DevTools off in preview ${preview}`);
    }

    // A preview loads its own page and the app's origin, nothing else, and
    // opens no window itself.
    await installation.webview.logged('navigation 2 about:blank allowed');
    for (const [uri, outcome, frame] of [[`http://127.0.0.1:${port + 1}/preview-away`, 'cancelled'],
      ['http://elsewhere.test/framed', 'cancelled', 'frame'], [`http://127.0.0.1:${port}/business?preview`, 'allowed']]) {
      installation.webview.command(`navigate 2 ${uri}${frame ? ' frame' : ''}`);
      await installation.webview.logged(`navigation 2 ${uri} ${outcome}`);
    }
    installation.webview.command('open 2 about:blank 10 10 400 200');
    await installation.webview.logged('new-window 2 about:blank refused');

    // A preview whose webview cannot be made, or cannot be guarded, is refused
    // and leaves no window; a webview that was made is closed with it.
    let controllers = 3;
    for (const [mode, madeWebview] of [['controller-call=0x80004005', false], ['controller-completion=0x80070070', false],
      ['event-refused=0x8007139F', true]]) {
      await installation.webview.commandThenLogged(`mode ${mode}`, `mode ${mode}`);
      await installation.webview.commandThenLogged('open 1 about:blank 40 50 500 300', 'new-window 1 about:blank refused');
      if (madeWebview) await installation.webview.logged(`closed ${++controllers} child=1`);
      await waitFor(`no third preview (${mode})`, () => windowsNamed(PREVIEW_TITLE).length === 2, PATIENCE_MS);
    }

    // Anything else opens nothing.
    for (const uri of ['about:blank#print', 'about:blank?print', `http://127.0.0.1:${port + 1}/popup`,
      `http://127.0.0.1:${port}/business?popup`]) {
      installation.webview.command(`open 1 ${uri} 10 10 400 200`);
      await installation.webview.logged(`new-window 1 ${uri} refused`);
    }
    assert.ok(!installation.webview.logLines().some((l) => l.startsWith(`controller ${controllers + 1} `)), 'a refused request made no window');

    // The program ends with its last window.
    installation.webview.command('close 2');
    await installation.webview.logged('closed 2 child=1');
    installation.webview.command('close 3');
    await installation.webview.logged('closed 3 child=1');
    await sleep(300);
    assert.equal(shell.exitCode, undefined);
    await closeAndExpectNoServer(shell, installation);
  },

  async 'hand-over'(t) {
    const installation = t.installation(fakeLoader);
    const first = t.start(installation, 'first');
    const size = await mainWindowOpens(installation);
    installation.webview.command('minimize 1');
    await installation.webview.stateMatching(1, /^state 1 iconic=1 /);
    const logged = installation.read('startup.log');
    const second = t.start(installation, 'second');
    assert.equal(await second.waitForExit(), 0, second.stderr);
    assert.equal(installation.read('startup.log'), logged, 'the second launch touched nothing');
    await installation.webview.stateMatching(1, new RegExp(`^state 1 iconic=0 visible=1 client=${size} `));
    assert.equal(first.exitCode, undefined);
    await closeAndExpectNoServer(first, installation);
  },

  'no-runtime': (t) => startupFailureIsReported(t, t.installation(sdkLoader), MISSING_RUNTIME),

  async 'webview-failures'(t) {
    const dataFolder = /\(C:\\users\\[^\\]+\\AppData\\Local\\io\.corbelwick\.vemtra\.qa\)/;
    // A session end that is called off leaves the runtime's failure what it is.
    const sessionGoesOn = async (installation) => {
      await installation.webview.logged('requested 1 Vemtra');
      await installation.webview.commandThenLogged('query-end-session 1', 'query-end-session 1 1');
      await installation.webview.commandThenLogged('fail-request 1 0x80004005', 'failed-request 1');
      installation.webview.command('end-session 1 0');
    };
    for (const [mode, reason, meanwhile] of [
      ['controller-call=0x8000FFFF', new RegExp(`may not use the app's local data folder ${dataFolder.source}, so no window`)],
      ['controller-completion=0x80070070', /could not make the view of the app's window: .*\(os error 112\)/],
      ['controller-slow-unanswered=120000', /could not make the view of the app's window: .*\(os error -2147467259\)/, sessionGoesOn],
    ]) {
      removePerUserFolders();
      const installation = t.installation(fakeLoader, undefined, mode);
      await startupFailureIsReported(t, installation, reason, meanwhile);
    }
  },

  async 'quit-while-building'(t) {
    const closed = (installation) => installation.webview.command('close-request 1');
    const rows = [
      ['controller-slow=120000', 'a second launch hands over, then the window is closed', async (installation) => {
        const second = t.start(installation, 'second');
        assert.equal(await second.waitForExit(), 0, second.stderr);
        closed(installation);
      }, 1],
      ['controller-slow-unanswered=120000', 'the window is closed', closed, 1],
      ['controller-slow-unanswered=120000', 'the session ends', async (installation) => {
        await installation.webview.commandThenLogged('query-end-session 1', 'query-end-session 1 1');
        // The runtime's own processes end with the session.
        await installation.webview.commandThenLogged('fail-request 1 0x80004005', 'failed-request 1');
        await sleep(300);
        assert.deepEqual(windowsNamed(DIALOG_TITLE), [], 'no dialog while the session may end');
        installation.webview.command('end-session 1 1');
      }, 0],
    ];
    for (const [mode, what, end, abandoned] of rows) {
      removePerUserFolders();
      const installation = t.installation(fakeLoader, undefined, mode);
      const shell = t.start(installation, 'main');
      await installation.webview.logged('requested 1 Vemtra');
      assert.match(installation.read('startup.log'), /^Local server ready$/m, what);
      assert.notDeepEqual(processesOf(installation.node), [], what);
      await end(installation);
      // Well within the build's own 20 s bound for a silent runtime.
      await waitFor(`the program to end soon after ${what}`, () => shell.exitCode !== undefined, QUIT_PATIENCE_MS);
      assert.equal(shell.exitCode, 0, `${what}: ${shell.stderr}`);
      assert.ok(!shell.stderr.includes('Vemtra could not start.'), `${what}: ${shell.stderr}`);
      assert.deepEqual(processesOf(installation.node), [], what);
      assert.equal(installation.webview.logLines().filter((l) => l === 'abandoned 1').length, abandoned, what);
    }
  },

  async demo(t) {
    const installation = t.installation(fakeLoader, demoInstallation());
    const shell = t.start(installation, 'main');
    await waitFor('the updater line', () => shell.stderr.includes('[updater] check skipped'), PATIENCE_MS);
    await installation.webview.logged('controller 1 Vemtra');
    const entry = new RegExp(`^navigate 1 http://127\\.0\\.0\\.1:${installation.savedPort()}/\\S*$`);
    await waitFor('the entry page', () => installation.webview.logLines().some((l) => entry.test(l)), PATIENCE_MS);
    await closeAndExpectNoServer(shell, installation);
  },

  'demo-no-runtime': (t) => startupFailureIsReported(t, t.installation(sdkLoader, demoInstallation()), MISSING_RUNTIME),
};

function demoInstallation() {
  const demo = process.env.VEMTRA_WINDOWS_DEMO;
  if (!demo || !fs.existsSync(path.join(demo, 'runtime', 'node.exe'))) {
    throw new Error('VEMTRA_WINDOWS_DEMO names no Windows demo installation');
  }
  return demo;
}

// A main window that cannot be built (the SDK's loader finds no runtime
// under Wine; the fake fails as asked, after `meanwhile` if given): the
// dialog names the reason, and while it is open the server and the window
// are gone already.
async function startupFailureIsReported(t, installation, reason, meanwhile) {
  const shell = t.start(installation, 'main');
  if (meanwhile) await meanwhile(installation);
  const [dialog] = await waitFor('the dialog', () => windowsNamed(DIALOG_TITLE).length === 1 && windowsNamed(DIALOG_TITLE), PATIENCE_MS);
  const told = typeof reason === 'string' ? (text) => text.includes(reason) : (text) => reason.test(text);
  await waitFor(`${reason} on standard error`, () => told(shell.stderr), PATIENCE_MS);
  assert.ok(shell.stderr.includes(`${DIALOG_TITLE}\nVemtra could not start.\n\n`), shell.stderr);
  assert.match(installation.read('startup.log'), /^Local server spawned with PID \d+$/m);
  assert.deepEqual(processesOf(installation.node), []);
  assert.deepEqual(windowsNamed(MAIN_TITLE), [], 'no main window is left');
  await sleep(300);
  assert.equal(shell.exitCode, undefined, 'the dialog blocks the exit');
  pressDialogOk(dialog);
  assert.equal(await shell.waitForExit(), 1);
  assert.deepEqual(processesOf(installation.node), []);
}

if (!cases[caseName]) {
  console.error(`unknown case ${caseName}; the cases are: ${Object.keys(cases).join(', ')}`);
  process.exit(64);
}
await runCase(caseName, cases[caseName]);
