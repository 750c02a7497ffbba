// What the shell's window tests share: a display of their own with a window
// manager, test installations in temporary folders (per-user folders
// included, so no test touches the real ones), the running program, its
// windows and its logs.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const SCREEN = '1400x900x24';
export const PATIENCE_MS = 30000;
export const IDENTIFIER = 'io.corbelwick.vemtra.qa';
export const DIALOG_TITLE = 'Vemtra — Startup problem';
const here = path.dirname(new URL(import.meta.url).pathname);
const OWN_DISPLAY_RUNNER = path.join(here, '..', '..', 'fixtures', 'own_display', 'run_on_own_display.sh');

// Runs this script again under an Xvfb of its own, so that cases running
// side by side never see each other's windows; true when the caller is to go
// on (on its own display). The display server's own output goes to the file
// that XVFB_LOG names.
const OWN_DISPLAY = 'VEMTRA_GUI_TEST_OWN_DISPLAY';
const XVFB_LOG = 'VEMTRA_GUI_TEST_XVFB_LOG';
export function ensureDisplay() {
  if (process.env[OWN_DISPLAY] === '1') return true;
  const logDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vemtra-xvfb-'));
  const log = path.join(logDir, 'xvfb.log');
  const run = spawnSync('bash', [OWN_DISPLAY_RUNNER, '--log', log, SCREEN, process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, [OWN_DISPLAY]: '1', [XVFB_LOG]: log } });
  fs.rmSync(logDir, { recursive: true, force: true });
  process.exit(run.status ?? 1);
  return false;
}

function displayServerLog() {
  try { return fs.readFileSync(process.env[XVFB_LOG], 'utf8'); } catch { return ''; }
}

// Under Wine: once the session has no desktop left from programs without a
// display, so that the next program's windows get one on this display.
export function waitForClosedWineDesktop() {
  const run = spawnSync('bash', [path.join(here, '..', '..', 'fixtures', 'wine_session', 'wait_for_closed_desktop.sh')],
    { stdio: 'inherit' });
  if (run.status !== 0) throw new Error(`waiting for the Wine session's desktop failed (${run.status ?? run.error})`);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, probe, timeout = PATIENCE_MS) {
  // A monotonic clock: this machine's wall clock can jump ahead by a minute.
  const end = performance.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

export function xdotool(...args) {
  const run = spawnSync('xdotool', args, { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim() : '';
}

// Mapped windows with exactly this title. xdotool matches without regard to
// case, and GTK keeps an unmapped window named after the program ("vemtra").
export const windowsNamed = (title) => xdotool('search', '--onlyvisible', '--name', `^${title}$`)
  .split('\n').filter(Boolean)
  .filter((id) => xdotool('getwindowname', id) === title);

export function geometry(id) {
  const fields = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return `${fields.WIDTH}x${fields.HEIGHT}`;
}

export function closeWindow(id) {
  xdotool('windowactivate', '--sync', id);
  xdotool('key', '--clearmodifiers', 'alt+F4');
}

// Closes the start-up problem dialog with its OK button (Return).
export function pressDialogOk(id) {
  xdotool('windowactivate', '--sync', id);
  xdotool('windowfocus', '--sync', id);
  xdotool('key', 'Return');
}

// The window manager, once it manages the display. Under a heavy load
// openbox now and then ends at once, before it manages anything; it is then
// started again, up to three times in all, and what each said is shown.
export async function startWindowManager() {
  const failures = [];
  for (let attempt = 0; attempt < 3; attempt++) {
    const started = await tryWindowManager();
    if (started.wm) return started.wm;
    failures.push(started.failure);
    if (!started.ended || attempt === 2) break;
    console.error(`${started.failure}\nstarting it again`);
  }
  throw new Error(`${failures.join('\n')}\nthe display server said:\n${displayServerLog()}`);
}

async function tryWindowManager() {
  const wm = spawn('openbox', [], { stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  const hear = (chunk) => { said += chunk; };
  wm.stdout.on('data', hear);
  wm.stderr.on('data', hear);
  const closed = new Promise((resolve) => wm.on('close', resolve));
  const ended = () => wm.exitCode !== null || wm.signalCode !== null;
  try {
    await waitFor('the window manager', () => {
      if (ended()) throw new Error(`the window manager ended (${wm.exitCode ?? wm.signalCode})`);
      return xdotool('get_desktop') !== '';
    });
    return { wm };
  } catch (error) {
    const endedFirst = ended();
    wm.kill();
    await closed;
    return { ended: endedFirst, failure: `${error.message} on display ${process.env.DISPLAY}; it said:\n${said}` };
  }
}

// A running process, not a zombie waiting to be reaped.
export function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Live processes whose executable is this file.
export function processesOf(executable) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let exe;
    try { exe = fs.readlinkSync(`/proc/${entry}/exe`); } catch { continue; }
    if (exe === executable && isRunning(Number(entry))) found.push(Number(entry));
  }
  return found;
}

export function portIsFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export function listenOn(port) {
  return new Promise((resolve, reject) => {
    const server = net.createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

// Every saved file under a folder (the data folder's logs aside) with its
// hash, and every folder; empty when the folder does not exist.
export function savedData(folder) {
  const result = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const name = path.relative(folder, full);
      if (entry.isDirectory()) { result[`${name}/`] = 'folder'; walk(full); continue; }
      if (entry.name === 'startup.log' || entry.name === 'server.log') continue;
      result[name] = crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex');
    }
  };
  if (fs.existsSync(folder)) walk(folder);
  return result;
}

function linkOrCopy(from, to) {
  try { fs.linkSync(from, to); } catch { fs.copyFileSync(from, to); }
  fs.chmodSync(to, 0o755);
}

// A temporary home: the installation, the per-user folders and the
// environment that points the program at them.
export class TestHome {
  constructor(name) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `vemtra-shell-${name}-`));
    this.install = path.join(this.root, 'install');
    this.roaming = path.join(this.root, 'data', IDENTIFIER);
    this.dataDir = path.join(this.roaming, 'data');
    // A runtime folder of its own, so that its launches never find the
    // user's running instance.
    const runtime = path.join(this.root, 'xdg-runtime');
    fs.mkdirSync(runtime, { mode: 0o700 });
    this.env = {
      ...process.env,
      XDG_DATA_HOME: path.join(this.root, 'data'),
      XDG_STATE_HOME: path.join(this.root, 'state'),
      XDG_RUNTIME_DIR: runtime,
    };
  }

  get node() { return path.join(this.install, 'runtime', 'node'); }

  // The fixture server and migration, run by this machine's Node.js.
  layOutFixture(vemtra) {
    fs.mkdirSync(path.join(this.install, 'runtime'), { recursive: true });
    fs.mkdirSync(path.join(this.install, 'desktop-server'), { recursive: true });
    linkOrCopy(fs.realpathSync(process.execPath), this.node);
    fs.copyFileSync(path.join(here, 'fixture_server.cjs'), path.join(this.install, 'desktop-server', 'server.js'));
    fs.copyFileSync(path.join(here, 'fixture_migrate.cjs'), path.join(this.install, 'desktop-server', 'desktop-migrate.cjs'));
    fs.writeFileSync(path.join(this.install, 'desktop-seed.db'), Buffer.concat([Buffer.from('SQLite format 3\0'), Buffer.alloc(4080)]));
    linkOrCopy(vemtra, path.join(this.install, 'vemtra'));
  }

  // The real demo, laid out by the script that scripts/run uses.
  layOutDemo(vemtra, sourceDir) {
    const run = spawnSync('bash', ['-c', '. "$0" && vemtra_lay_out_demo_installation "$1" "$2"',
      path.join(sourceDir, 'scripts', 'lib', 'demo.sh'), this.install, vemtra], { encoding: 'utf8', timeout: 240000 });
    if (run.status !== 0) throw new Error(`laying out the demo failed:\n${run.stdout}${run.stderr}`);
  }

  file(name) { return path.join(this.dataDir, name); }
  read(name) { try { return fs.readFileSync(this.file(name), 'utf8'); } catch { return ''; } }
  savedPort() { return Number(this.read('server-port.txt').trim()); }

  // The pid the latest launch logged for its server.
  serverPid() {
    const pids = [...this.read('startup.log').matchAll(/^Local server spawned with PID (\d+)$/gm)].map((m) => Number(m[1]));
    return pids.at(-1);
  }

  savedData() { return savedData(this.dataDir); }

  remove() { fs.rmSync(this.root, { recursive: true, force: true }); }
}

// The program started on an installation, with its standard error kept.
export class Shell {
  constructor(home, extraEnv = {}) {
    this.stderr = '';
    this.exitCode = undefined;
    this.child = spawn(path.join(home.install, 'vemtra'), [], {
      cwd: home.root, env: { ...home.env, ...extraEnv }, stdio: ['ignore', 'ignore', 'pipe'],
    });
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => {
      this.exitCode = code ?? signal;
      resolve(this.exitCode);
    }));
  }

  async waitForExit(timeout = PATIENCE_MS) {
    await waitFor('the program to end', () => this.exitCode !== undefined, timeout);
    return this.exitCode;
  }

  kill(signal = 'SIGKILL') { if (this.exitCode === undefined) this.child.kill(signal); }
}

// The frame of one window test case: a display of its own and a window
// manager, `setUp()` first; on failure, what the programs said and
// `details()`; whatever happens, the programs in `shells` (which the case's
// `context` fills) ended, then `tearDown()`.
export async function runCaseWith(name, { context, shells, details, setUp, tearDown }, body) {
  if (!ensureDisplay()) return;
  const wm = await startWindowManager();
  setUp?.();
  try {
    await body(context);
    console.log(`${name}: passed`);
  } catch (error) {
    console.error(`${name}: ${error.stack ?? error}`);
    for (const shell of shells) console.error(`program's standard error:\n${shell.stderr}`);
    console.error(details());
    process.exitCode = 1;
  } finally {
    for (const shell of shells) if (shell.exitCode === undefined) shell.child.kill('SIGKILL');
    await Promise.all(shells.map((shell) => shell.exited));
    wm.kill();
    tearDown();
  }
}

// Runs one test case with temporary homes, each cleaned up whatever happens.
export async function runCase(name, body) {
  const homes = [];
  const shells = [];
  const context = {
    home() { const home = new TestHome(name); homes.push(home); return home; },
    start(home, env) { const shell = new Shell(home, env); shells.push(shell); return shell; },
  };
  const details = () => homes.map((home) => `startup.log:\n${home.read('startup.log')}\nserver.log:\n${home.read('server.log')}`)
    .join('\n');
  const tearDown = () => {
    for (const home of homes) {
      for (const pid of processesOf(home.node)) process.kill(pid, 'SIGKILL');
      home.remove();
    }
  };
  await runCaseWith(name, { context, shells, details, tearDown }, body);
}
