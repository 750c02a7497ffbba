// What the tests of vemtra.exe under Wine and Xvfb share: test installations
// of the fake runtime (or copies of the demo) with a WebView2 loader beside
// the program, the program started on them, the prefix's own per-user
// folders (the prefix belongs to the tests) and a runner that empties those
// folders before and after a case and ends whatever the case left running.
// Every script that uses it takes CASE VEMTRA_EXE FAKE_RUNTIME as its first
// arguments.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { IDENTIFIER, runCaseWith, waitFor, waitForClosedWineDesktop } from './harness.mjs';
import { FakeWebView2, windowsPath } from '../../fixtures/fake_webview2/fake_webview2.mjs';

const [caseName, vemtra, fakeRuntime] = process.argv.slice(2);
export const PATIENCE_MS = 60000;

// The prefix's per-user folders of this program.
export function perUserFolders() {
  const prefix = process.env.WINEPREFIX;
  if (!prefix) throw new Error('WINEPREFIX is not set: source scripts/lib/wine.sh first');
  const user = path.join(prefix, 'drive_c', 'users', process.env.USER ?? os.userInfo().username, 'AppData');
  return { roaming: path.join(user, 'Roaming', IDENTIFIER), local: path.join(user, 'Local', IDENTIFIER) };
}

// Wine's processes whose command line names this file.
export function processesOf(executable) {
  const wanted = windowsPath(executable).toLowerCase();
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let commandLine;
    try { commandLine = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8'); } catch { continue; }
    if (commandLine.toLowerCase().includes(wanted)) found.push(Number(entry));
  }
  return found;
}

class TestInstallation {
  // With `demo`, a copy of that installation with `loader` beside the
  // program; else the fake runtime's. `modes`: the fake loader's failure modes.
  constructor(loader, demo, modes) {
    this.modes = modes;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `vemtra-windows-shell-${caseName}-`));
    this.install = path.join(this.root, 'install');
    this.webview = new FakeWebView2(this.root, PATIENCE_MS);
    this.dataDir = path.join(perUserFolders().roaming, 'data');
    if (demo) {
      fs.cpSync(demo, this.install, { recursive: true });
      fs.copyFileSync(loader, path.join(this.install, 'WebView2Loader.dll'));
      return;
    }
    const server = path.join(this.install, 'desktop-server');
    fs.mkdirSync(path.join(this.install, 'runtime'), { recursive: true });
    fs.mkdirSync(server, { recursive: true });
    fs.copyFileSync(vemtra, path.join(this.install, 'vemtra.exe'));
    fs.copyFileSync(loader, path.join(this.install, 'WebView2Loader.dll'));
    fs.copyFileSync(fakeRuntime, this.node);
    fs.writeFileSync(path.join(server, 'server.js'), '');
    // Without directives the fake migration names /business.
    fs.writeFileSync(path.join(server, 'desktop-migrate.cjs'), '');
    fs.writeFileSync(path.join(this.install, 'desktop-seed.db'), Buffer.concat([Buffer.from('SQLite format 3\0'), Buffer.alloc(4080)]));
  }

  get node() { return path.join(this.install, 'runtime', 'node.exe'); }
  read(name) { try { return fs.readFileSync(path.join(this.dataDir, name), 'utf8'); } catch { return ''; } }
  savedPort() { return Number(this.read('server-port.txt').trim()); }

  remove() { fs.rmSync(this.root, { recursive: true, force: true }); }
}

// The program under Wine (or `program`, another Windows program, with the
// installation's folder for its output), with `env` added to the tests'
// environment. Its output goes to files: Wine's processes keep their
// ancestors' standard handles open, so a pipe would not end with it.
class Shell {
  constructor(installation, name, { program, env } = {}) {
    this.errorFile = path.join(installation.root, `${name}.stderr`);
    const out = fs.openSync(path.join(installation.root, `${name}.stdout`), 'w');
    const err = fs.openSync(this.errorFile, 'w');
    this.exitCode = undefined;
    this.child = spawn('wine', [program ?? path.join(installation.install, 'vemtra.exe')], {
      cwd: installation.root,
      stdio: ['ignore', out, err],
      env: {
        ...process.env,
        ...installation.webview.environment,
        ...(installation.modes ? { VEMTRA_FAKE_WEBVIEW2_MODES: installation.modes } : {}),
        ...env,
      },
    });
    fs.closeSync(out);
    fs.closeSync(err);
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => {
      this.exitCode = code ?? signal;
      resolve(this.exitCode);
    }));
  }

  get stderr() { try { return fs.readFileSync(this.errorFile, 'utf8').replaceAll('\r\n', '\n'); } catch { return ''; } }

  async waitForExit() {
    await waitFor('the program to end', () => this.exitCode !== undefined, PATIENCE_MS);
    return this.exitCode;
  }
}

export async function closeAndExpectNoServer(shell, installation) {
  assert.notDeepEqual(processesOf(installation.node), [], 'the server runs while the window is open');
  installation.webview.command('close 1');
  assert.equal(await shell.waitForExit(), 0);
  await installation.webview.logged('closed 1 child=1');
  assert.deepEqual(processesOf(installation.node), [], 'the server ended with the program');
}

export function removePerUserFolders() {
  for (const folder of Object.values(perUserFolders())) fs.rmSync(folder, { recursive: true, force: true });
}

export async function runCase(name, body) {
  const installations = [];
  const shells = [];
  const context = {
    installation(loader, demo, modes) {
      const made = new TestInstallation(loader, demo, modes);
      installations.push(made);
      return made;
    },
    start(installation, label, options) {
      const shell = new Shell(installation, label, options);
      shells.push(shell);
      return shell;
    },
  };
  const details = () => installations.map((installation) => [
    `startup.log:\n${installation.read('startup.log')}\nserver.log:\n${installation.read('server.log')}`,
    `fake webview:\n${installation.webview.logLines().join('\n')}`,
  ].join('\n')).join('\n');
  const tearDown = () => {
    for (const installation of installations) {
      for (const pid of processesOf(installation.node)) process.kill(pid, 'SIGKILL');
      for (const pid of processesOf(path.join(installation.install, 'vemtra.exe'))) process.kill(pid, 'SIGKILL');
    }
    removePerUserFolders();
    for (const installation of installations) installation.remove();
  };
  const setUp = () => {
    waitForClosedWineDesktop();
    removePerUserFolders();
  };
  await runCaseWith(name, { context, shells, details, setUp, tearDown }, body);
}
