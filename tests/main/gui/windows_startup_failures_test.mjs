// The start-up's failures on the real vemtra.exe under Wine and Xvfb, with
// the fake runtime and the fake WebView2 loader. One row per run, named on
// the command line:
//   node windows_startup_failures_test.mjs ROW VEMTRA_EXE FAKE_RUNTIME FAKE_LOADER PROBE SQUATTER
// Each row provokes one failure, on an existing installation whose main
// window opened once or, where the row says so, on a fresh prefix, and
// expects: the start-up problem dialog, its text copied to standard error,
// no server while it is open and the exit held until its OK is pressed;
// then the row's exit code, no server, the per-user data as it was and only
// the row's lines added to startup.log.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import {
  DIALOG_TITLE, IDENTIFIER, listenOn, portIsFree, pressDialogOk, savedData, sleep, waitFor, windowsNamed,
} from './harness.mjs';
import {
  PATIENCE_MS, closeAndExpectNoServer, perUserFolders, processesOf, runCase,
} from './windows_shell.mjs';
import { windowsPath } from '../../fixtures/fake_webview2/fake_webview2.mjs';

const [rowName, , , fakeLoader, probe, squatter] = process.argv.slice(2);
const MESSAGE_END = '\n\nKeep the app data directory and contact support if this continues.';
const DATA_DIR = `C:\\users\\${process.env.USER ?? os.userInfo().username}\\AppData\\Roaming\\${IDENTIFIER}\\data`;
const inData = (text) => `${text}\n\nData folder: ${DATA_DIR}`;

// Holds the single-instance channel's name with an object of another kind
// until the row ends.
async function squatInstanceName(installation) {
  const out = path.join(installation.root, 'squatter.stdout');
  const fd = fs.openSync(out, 'w');
  const holder = spawn('wine', [squatter, IDENTIFIER], { stdio: ['ignore', fd, 'inherit'] });
  fs.closeSync(fd);
  await waitFor('the squatter', () => fs.readFileSync(out, 'utf8').startsWith('holding'), PATIENCE_MS);
  return () => holder.kill('SIGKILL');
}

const rows = {
  'data-folder-refused': {
    damage(installation) {
      fs.renameSync(installation.dataDir, `${installation.dataDir}.kept`);
      fs.writeFileSync(installation.dataDir, '');
    },
    message: 'Vemtra could not verify its persistent media folders. Preserve the database, app data and previous '
      + 'installer folders. Existing or missing media needs a reviewed migration or verified recovery; do not delete '
      + 'files or reset the app to continue.',
  },
  'saved-port-in-use': {
    async damage(installation) {
      const foreign = await listenOn(installation.savedPort());
      return () => foreign.close();
    },
    portHeld: true,
    message: (port) => inData(`Vemtra cannot use its saved local address (127.0.0.1:${port}) because another program `
      + 'is using it. Restart the computer and open Vemtra again. If it still does not open, contact support. The '
      + 'saved address and records have not been changed.'),
    // Wine names no owner for a listener, so no stale server is looked for.
    log: (port, message) => [`Saved local address unavailable: ${message.slice(0, message.indexOf('\n\nData folder'))}`],
  },
  'migration-fails': {
    damage(installation) {
      fs.writeFileSync(path.join(installation.install, 'desktop-server', 'desktop-migrate.cjs'),
        'err schema is newer\\r\\nthan this program\\n\nexit 3\n');
    },
    message: 'Vemtra could not safely upgrade its local database.',
    log: () => ['Local SQLite migration failed: schema is newer\r | than this program'],
  },
  'server-exits-before-ready': {
    env: { FAKE_RUNTIME_SERVER_MODE: 'exit-at-once' },
    message: 'The local Vemtra server stopped before startup completed. See server.log in the app data directory.',
    log: (port, message, installation) => ['Local SQLite schema verified',
      `Starting local server from ${windowsPath(path.join(installation.install, 'desktop-server'))}`,
      /^Local server spawned with PID \d+$/, `Local server did not become ready: ${message}`],
  },
  // The application cannot be built: the dialog, then exit code 0.
  'single-instance-refused': {
    fresh: true,
    damage: squatInstanceName,
    exitCode: 0,
    message: /^The single-instance check failed: .+ \(os error 6\)$/,
  },
  // The event loop has ended before the failure is reported.
  'exit-request-undeliverable': {
    fresh: true,
    program: probe,
    message: 'The data folder is damaged.',
    after: 'cleaned up\n',
  },
};

// An installation whose main window opened once and was closed.
async function existingInstallation(t) {
  const installation = t.installation(fakeLoader);
  const shell = t.start(installation, 'first');
  const entry = /^navigate 1 http:\/\/127\.0\.0\.1:\d+\/business$/;
  await waitFor('the main window', () => installation.webview.logLines().some((l) => entry.test(l)), PATIENCE_MS);
  await closeAndExpectNoServer(shell, installation);
  return installation;
}

// The text between the dialog's caption and the end of the start-up message.
function shownFailure(stderr) {
  const start = `${DIALOG_TITLE}\nVemtra could not start.\n\n`;
  const from = stderr.indexOf(start);
  const to = stderr.indexOf(`${MESSAGE_END}\n`, from);
  assert.ok(from >= 0 && to > from, stderr);
  return { text: stderr.slice(from + start.length, to), rest: stderr.slice(to + MESSAGE_END.length + 1) };
}

async function runRow(t, row) {
  const installation = row.fresh ? t.installation(fakeLoader) : await existingInstallation(t);
  const port = installation.savedPort();
  const undo = await row.damage?.(installation);
  try {
    const before = savedData(perUserFolders().roaming);
    const logged = installation.read('startup.log');
    const shell = t.start(installation, 'failing', { program: row.program, env: row.env });
    const [dialog] = await waitFor('the dialog', () => windowsNamed(DIALOG_TITLE).length === 1 && windowsNamed(DIALOG_TITLE), PATIENCE_MS);
    const message = typeof row.message === 'function' ? row.message(port) : row.message;
    await waitFor('the message on standard error', () => shell.stderr.includes(MESSAGE_END), PATIENCE_MS);
    const shown = shownFailure(shell.stderr);
    if (message instanceof RegExp) assert.match(shown.text, message);
    else assert.equal(shown.text, message);

    // While the dialog is open: no server, the port free, the exit held.
    assert.deepEqual(processesOf(installation.node), []);
    if (!row.fresh && !row.portHeld) assert.ok(await portIsFree(port), 'the saved port is free');
    await sleep(300);
    assert.equal(shell.exitCode, undefined, 'the dialog blocks the exit');
    pressDialogOk(dialog);
    assert.equal(await shell.waitForExit(), row.exitCode ?? 1, shell.stderr);

    assert.deepEqual(processesOf(installation.node), []);
    assert.deepEqual(savedData(perUserFolders().roaming), before, 'the saved data is unchanged');
    const added = installation.read('startup.log').slice(logged.length).split('\n').filter(Boolean);
    const expected = row.log?.(port, shown.text, installation) ?? [];
    assert.equal(added.length, expected.length, added.join('\n'));
    expected.forEach((line, i) => (line instanceof RegExp ? assert.match(added[i], line) : assert.equal(added[i], line)));
    if (row.after) assert.ok(shownFailure(shell.stderr).rest.endsWith(row.after), shell.stderr);
  } finally {
    undo?.();
  }
}

if (!rows[rowName]) {
  console.error(`unknown row ${rowName}; the rows are: ${Object.keys(rows).join(', ')}`);
  process.exit(64);
}
await runCase(rowName, (t) => runRow(t, rows[rowName]));
