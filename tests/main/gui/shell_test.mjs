// The real program on test installations under Xvfb with a window manager.
// One case per run, named on the command line:
//   node shell_test.mjs CASE VEMTRA SOURCE_DIR
// lifecycle       a fresh and then an existing installation open the main
//                 window (its size and minimum size) on the entry page; closing it stops the server; a
//                 second launch exits 0 and brings the window back; SIGKILL
//                 of the shell leaves no server behind
// page-rules      navigations to other origins stay put; window.open of
//                 exactly about:blank opens print previews, nothing else does;
//                 a preview goes to the app's origin only and opens nothing
// startup-failures  a damaged data folder, a saved port held by another
//                 program and a server that fails the readiness check: the
//                 dialog with the start-up message, exit code 1, no server
//                 left, the port free, the saved data unchanged
// demo            the real demo installation shows its entry page
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import {
  DIALOG_TITLE, closeWindow, geometry, isRunning, listenOn, portIsFree, pressDialogOk, processesOf, runCase, sleep,
  waitFor, windowsNamed, xdotool,
} from './harness.mjs';

const [caseName, vemtra, sourceDir] = process.argv.slice(2);
const MAIN_TITLE = 'Vemtra';
const PREVIEW_TITLE = 'Vemtra Print Preview';

const mainWindow = () => waitFor('the main window', () => windowsNamed(MAIN_TITLE).length === 1 && windowsNamed(MAIN_TITLE)[0]);
const requested = (home, line) => waitFor(`"${line}" in server.log`, () => home.read('server.log').split('\n').includes(line));

// Asks the fixture page, through its server, to do something.
async function command(home, body) {
  const res = await fetch(`http://127.0.0.1:${home.savedPort()}/test/command`, { method: 'POST', body: JSON.stringify(body) });
  assert.equal(res.status, 204);
}
async function reports(home) {
  return (await fetch(`http://127.0.0.1:${home.savedPort()}/test/reports`)).json();
}

async function closeAndExpectNoServer(shell, home, window) {
  const pid = home.serverPid();
  assert.ok(isRunning(pid), 'the server runs while the window is open');
  const logged = home.read('startup.log');
  closeWindow(window);
  assert.equal(await shell.waitForExit(), 0);
  assert.equal(home.read('startup.log'), logged, 'the exit logs nothing');
  assert.ok(!isRunning(pid), 'the server ended with the shell');
  assert.deepEqual(processesOf(home.node), []);
}

const cases = {
  async lifecycle(t) {
    const home = t.home();
    home.layOutFixture(vemtra);

    // Fresh: the data folder is made, the window opens on the entry page.
    const fresh = t.start(home);
    const first = await mainWindow();
    assert.equal(geometry(first), '1280x800');
    xdotool('windowsize', '--sync', first, '500', '400');
    await waitFor('the minimum size to hold', () => geometry(first) === '960x600');
    await requested(home, 'GET /business');
    for (const name of ['vemtra.db', 'auth-secret.txt', 'device-id.txt', 'server-port.txt', 'media-layout-v1.txt']) {
      assert.ok(fs.existsSync(home.file(name)), `${name} was created`);
    }
    await closeAndExpectNoServer(fresh, home, first);
    const saved = home.savedData();

    // Existing: the same saved data, a new server on the same port.
    const existing = t.start(home);
    const main = await mainWindow();
    await requested(home, 'GET /business');
    assert.deepEqual(home.savedData(), saved);

    // A second launch hands over, exits 0 and brings the minimized window back.
    xdotool('windowminimize', main);
    await waitFor('the window to minimize', () => windowsNamed(MAIN_TITLE).length === 0);
    const logged = home.read('startup.log');
    const second = t.start(home);
    assert.equal(await second.waitForExit(), 0);
    assert.equal(home.read('startup.log'), logged, 'the second launch touched nothing');
    await waitFor('the window to come back', () => windowsNamed(MAIN_TITLE).length === 1);
    assert.equal(windowsNamed(MAIN_TITLE).length, 1);
    assert.equal(existing.exitCode, undefined);

    // A shell killed outright takes its server with it.
    const pid = home.serverPid();
    assert.ok(isRunning(pid));
    existing.kill('SIGKILL');
    await existing.waitForExit();
    await waitFor('the server to end with the killed shell', () => !isRunning(pid), 10000);
    assert.deepEqual(processesOf(home.node), []);
  },

  async 'page-rules'(t) {
    const home = t.home();
    home.layOutFixture(vemtra);
    const elsewhere = [];
    const other = http.createServer((req, res) => { elsewhere.push(req.url); res.end('elsewhere'); });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    const otherOrigin = `http://127.0.0.1:${other.address().port}`;
    try {
      const shell = t.start(home);
      const main = await mainWindow();
      await requested(home, 'GET /business');
      const port = home.savedPort();

      // Other origins stay put: another port, the same port on localhost,
      // https; a redirect there and a frame from there load nothing either.
      for (const url of [`${otherOrigin}/away`, `http://localhost:${port}/away`, `https://127.0.0.1:${port}/away`,
        `/test/redirect?to=${encodeURIComponent(`${otherOrigin}/redirected`)}`]) {
        await command(home, { do: 'navigate', url });
      }
      await command(home, { do: 'frame', url: `${otherOrigin}/framed` });
      await requested(home, `GET /test/redirect?to=${encodeURIComponent(`${otherOrigin}/redirected`)}`);
      await command(home, { do: 'navigate', url: '/business?same-origin' });
      await requested(home, 'GET /business?same-origin');
      assert.deepEqual(elsewhere, []);
      assert.ok(!home.read('server.log').split('\n').includes('GET /away'));

      // Exactly about:blank opens a print preview of the requested size.
      await command(home, { do: 'open', url: 'about:blank', features: 'width=500,height=300', write: '<p>preview</p>' });
      const [preview] = await waitFor('the print preview', () => windowsNamed(PREVIEW_TITLE).length === 1 && windowsNamed(PREVIEW_TITLE));
      assert.equal(geometry(preview), '500x300');
      await command(home, { do: 'open', url: 'about:blank', features: 'left=40,top=50,width=420,height=260' });
      await waitFor('the second print preview', () => windowsNamed(PREVIEW_TITLE).length === 2);

      // Anything else opens nothing.
      for (const url of ['about:blank#print', 'about:blank?print', `${otherOrigin}/popup`, '/business?popup']) {
        await command(home, { do: 'open', url, features: 'width=400,height=200' });
      }
      await waitFor('the page to report six requests', async () => (await reports(home)).length === 6);
      const answers = Object.fromEntries((await reports(home)).map((r) => [r.open, r.window]));
      assert.deepEqual(answers, {
        'about:blank': 'open', 'about:blank#print': 'none', 'about:blank?print': 'none', [`${otherOrigin}/popup`]: 'none',
        '/business?popup': 'none',
      });
      await sleep(500);
      assert.equal(windowsNamed(PREVIEW_TITLE).length, 2);
      assert.equal(windowsNamed(MAIN_TITLE).length, 1);
      assert.deepEqual(elsewhere, []);
      assert.ok(!home.read('server.log').split('\n').includes('GET /business?popup'), 'a refused window loaded nothing');

      // A preview goes to the app's origin only, and opens no window itself.
      await command(home, { do: 'preview-navigate', url: `${otherOrigin}/preview-away` });
      await command(home, { do: 'preview-navigate', url: '/business?preview' });
      await requested(home, 'GET /business?preview');
      await command(home, { do: 'preview-open', url: 'about:blank', features: 'width=300,height=200' });
      const previewOpen = await waitFor('the preview\'s request', async () => (await reports(home)).find((r) => 'preview-open' in r));
      assert.equal(previewOpen.window, 'none');
      assert.deepEqual(elsewhere, []);
      assert.equal(windowsNamed(PREVIEW_TITLE).length, 2);

      // The program ends with its last window.
      for (const id of windowsNamed(PREVIEW_TITLE)) closeWindow(id);
      await waitFor('the previews to close', () => windowsNamed(PREVIEW_TITLE).length === 0);
      assert.equal(shell.exitCode, undefined);
      await closeAndExpectNoServer(shell, home, main);
    } finally {
      other.close();
    }
  },

  async 'startup-failures'(t) {
    // An existing installation whose server ran once.
    const prepare = async () => {
      const home = t.home();
      home.layOutFixture(vemtra);
      const shell = t.start(home);
      const main = await mainWindow();
      await requested(home, 'GET /business');
      await closeAndExpectNoServer(shell, home, main);
      return home;
    };
    const failures = [
      {
        name: 'an empty database',
        damage: (home) => fs.truncateSync(home.file('vemtra.db'), 0),
        message: 'Vemtra found an empty or invalid existing local database.',
      },
      {
        name: 'the saved port held by another program',
        damage: async (home) => listenOn(home.savedPort()),
        message: 'because another program is using it.',
        log: /^Saved local address unavailable: /m,
        portHeld: true,
      },
      {
        name: 'a server that does not prove itself',
        env: { FIXTURE_SERVER_MODE: 'wrong-nonce' },
        message: 'Vemtra could not start.',
        log: /^Local server did not become ready: /m,
        serverStarted: true,
      },
    ];
    for (const failure of failures) {
      const home = await prepare();
      const held = await failure.damage?.(home);
      const saved = home.savedData();
      const logged = home.read('startup.log');
      const shell = t.start(home, failure.env);
      const [dialog] = await waitFor(`the dialog (${failure.name})`, () => windowsNamed(DIALOG_TITLE).length === 1 && windowsNamed(DIALOG_TITLE));
      assert.ok(shell.stderr.includes('Vemtra could not start.\n\n'), failure.name);
      assert.ok(shell.stderr.includes(failure.message), `${failure.name}: ${shell.stderr}`);
      assert.ok(shell.stderr.includes('\n\nKeep the app data directory and contact support if this continues.'));
      // While the dialog is open: no server, the port free, no window.
      assert.deepEqual(processesOf(home.node), [], failure.name);
      const newLines = home.read('startup.log').slice(logged.length);
      if (failure.log) assert.match(newLines, failure.log);
      assert.ok(!newLines.includes('Stopped a local server'), 'nothing of this installation was stopped');
      if (failure.serverStarted) assert.match(newLines, /^Local server spawned with PID \d+$/m);
      else assert.ok(!newLines.includes('Local server spawned'));
      if (!failure.portHeld) assert.ok(await portIsFree(home.savedPort()), failure.name);
      assert.deepEqual(windowsNamed(MAIN_TITLE), []);
      await sleep(300);
      assert.equal(shell.exitCode, undefined, 'the dialog blocks the exit');
      pressDialogOk(dialog);
      assert.equal(await shell.waitForExit(), 1, failure.name);
      assert.deepEqual(home.savedData(), saved, `${failure.name}: the saved data is unchanged`);
      assert.deepEqual(processesOf(home.node), []);
      held?.close();
    }
  },

  async demo(t) {
    const home = t.home();
    home.layOutDemo(vemtra, sourceDir);
    const shell = t.start(home);
    const main = await mainWindow();
    await requested(home, '[server] GET /business 200');
    await closeAndExpectNoServer(shell, home, main);
  },
};

if (!cases[caseName]) {
  console.error(`unknown case ${caseName}; the cases are: ${Object.keys(cases).join(', ')}`);
  process.exit(64);
}
await runCase(caseName, cases[caseName]);
