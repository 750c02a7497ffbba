// Lays out a real demo installation in a temporary folder and runs its two
// scripts with the installation's own runtime: the migration's exit code and
// entry line for each database state, that it leaves an up-to-date or broken
// database untouched, and the server's readiness answer and pages.
//
//   node demo_installation_test.cjs SOURCE_DIR
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const sourceDir = path.resolve(process.argv[2] || path.join(__dirname, '..', '..'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vemtra-demo-test-'));
const install = path.join(work, 'install');
const node = path.join(install, 'runtime', 'node');
const serverDir = path.join(install, 'desktop-server');
const seed = path.join(install, 'desktop-seed.db');
const ENTRY_PREFIX = 'VEMTRA_LOCAL_ENTRY=';
const CHILD_TIME_LIMIT_MS = 30000;

function sha256(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

function migrate(db, flag) {
  const run = spawnSync(node, ['desktop-migrate.cjs', db, seed, flag], {
    cwd: serverDir, encoding: 'utf8', timeout: CHILD_TIME_LIMIT_MS,
  });
  const entries = run.stdout.split('\n').filter((line) => line.startsWith(ENTRY_PREFIX));
  return { status: run.status, entries: entries.map((line) => line.slice(ENTRY_PREFIX.length)), stderr: run.stderr };
}

// Runs SQL on a database file with the installation's own sql.js.
function editDatabase(db, sql) {
  const script = `
    const fs = require('fs');
    require('sql.js')().then((SQL) => {
      const db = new SQL.Database(fs.readFileSync(process.argv[1]));
      db.exec(process.argv[2]);
      fs.writeFileSync(process.argv[1], db.export());
    });`;
  const run = spawnSync(node, ['-e', script, db, sql], { cwd: serverDir, encoding: 'utf8', timeout: CHILD_TIME_LIMIT_MS });
  assert.equal(run.status, 0, run.stderr);
}

function newDatabase(name, { from = seed, sql } = {}) {
  const db = path.join(work, 'data', name);
  fs.mkdirSync(path.dirname(db), { recursive: true });
  if (from) fs.copyFileSync(from, db);
  else fs.writeFileSync(db, '');
  if (sql) editDatabase(db, sql);
  return db;
}

before(() => {
  const layout = spawnSync('bash', ['-c', '. "$0" && vemtra_lay_out_demo "$1"',
    path.join(sourceDir, 'scripts', 'lib', 'demo.sh'), install], { encoding: 'utf8', timeout: 240000 });
  assert.equal(layout.status, 0, `laying out the demo failed:\n${layout.stdout}${layout.stderr}`);
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

describe('desktop-migrate.cjs', () => {
  const cases = [
    { name: 'seed with its business', db: {}, flag: '--connect-first', entry: '/business' },
    { name: 'seed with its business', db: {}, flag: '--local-onboarding', entry: '/business' },
    { name: 'empty database', db: { from: null }, flag: '--connect-first', entry: '/business/connect' },
    { name: 'empty database', db: { from: null }, flag: '--local-onboarding', entry: '/register?intent=business' },
    { name: 'account without business', db: { sql: 'DELETE FROM invoices; DELETE FROM customers; DELETE FROM businesses;' },
      flag: '--local-onboarding', entry: '/account/business?new=1' },
    { name: 'account without business', db: { sql: 'DELETE FROM invoices; DELETE FROM customers; DELETE FROM businesses;' },
      flag: '--connect-first', entry: '/business/connect' },
  ];
  cases.forEach((c, i) => {
    test(`${c.name}, ${c.flag}: ${c.entry}, and a second run changes nothing`, () => {
      const db = newDatabase(`entry-${i}.db`, c.db);
      const first = migrate(db, c.flag);
      assert.equal(first.status, 0, first.stderr);
      assert.deepEqual(first.entries, [c.entry]);
      const migrated = sha256(db);
      const second = migrate(db, c.flag);
      assert.equal(second.status, 0, second.stderr);
      assert.deepEqual(second.entries, [c.entry]);
      assert.equal(sha256(db), migrated);
    });
  });

  test('the seed is already at the current schema and is not rewritten', () => {
    const db = newDatabase('current.db');
    const inode = fs.statSync(db).ino;
    assert.equal(migrate(db, '--connect-first').status, 0);
    assert.equal(fs.statSync(db).ino, inode);
    assert.equal(sha256(db), sha256(seed));
  });

  const failures = [
    { name: 'a file that is not a database', make: () => { const f = newDatabase('junk.db'); fs.writeFileSync(f, 'not a database, but precious\n'.repeat(200)); return f; }, status: 1 },
    { name: 'a schema newer than the script knows', make: () => newDatabase('newer.db', { sql: 'PRAGMA user_version = 99;' }), status: 1 },
    { name: 'unsaved changes in a write-ahead log', make: () => { const f = newDatabase('wal.db'); fs.writeFileSync(`${f}-wal`, 'x'); return f; }, status: 1 },
    { name: 'a missing database', make: () => path.join(work, 'data', 'missing.db'), status: 1 },
  ];
  for (const f of failures) {
    test(`${f.name}: a message on standard error, no entry line, the file untouched`, () => {
      const db = f.make();
      const before = fs.existsSync(db) ? sha256(db) : null;
      const run = migrate(db, '--local-onboarding');
      assert.equal(run.status, f.status);
      assert.deepEqual(run.entries, []);
      assert.match(run.stderr, /^Could not upgrade the database .+: .+\n$/);
      assert.equal(fs.existsSync(db) ? sha256(db) : null, before);
      assert.deepEqual(fs.readdirSync(path.dirname(db)).filter((n) => n.includes('.new-')), []);
    });
  }

  test('a wrong command line: usage on standard error, exit code 2', () => {
    const run = spawnSync(node, ['desktop-migrate.cjs', newDatabase('usage.db'), seed], { cwd: serverDir, encoding: 'utf8' });
    assert.equal(run.status, 2);
    assert.match(run.stderr, /^usage: /);
  });
});

function get(port, pathname, host = `127.0.0.1:${port}`) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: pathname, headers: { host }, timeout: 5000 }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, raw: res.rawHeaders, body }));
    });
    req.on('timeout', () => req.destroy(new Error(`GET ${pathname} timed out`)));
    req.on('error', reject);
  });
}

function startServer(env) {
  const child = spawn(node, ['server.js'], { cwd: serverDir, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stderr.on('data', (chunk) => { output += chunk; });
  const listening = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the server did not start:\n${output}`)), CHILD_TIME_LIMIT_MS);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /Listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(output);
      if (match) { clearTimeout(timer); resolve(Number(match[1])); }
    });
    child.on('exit', () => { clearTimeout(timer); reject(new Error(`the server exited:\n${output}`)); });
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, listening, exited };
}

describe('server.js', () => {
  const nonce = crypto.randomUUID();
  const dataDir = path.join(work, 'server-data');
  let server;
  let port;

  before(async () => {
    fs.mkdirSync(dataDir, { recursive: true });
    fs.copyFileSync(seed, path.join(dataDir, 'vemtra.db'));
    server = startServer({
      HOSTNAME: '127.0.0.1', PORT: '0', VEMTRA_STARTUP_NONCE: nonce,
      DATABASE_URL: `file:${path.join(dataDir, 'vemtra.db').replaceAll('\\', '/')}`,
      VEMTRA_DESKTOP_DATA_DIR: dataDir, VEMTRA_SYNC_SERVER_URL: 'https://sync.example',
    });
    port = await server.listening;
  });

  after(() => server.child.kill('SIGKILL'));

  test('answers the readiness request with 204 and this launch\'s nonce, once', async () => {
    const res = await get(port, '/api/desktop/ready');
    assert.equal(res.status, 204);
    const instanceHeaders = res.raw.filter((_, i) => i % 2 === 0 && res.raw[i].toLowerCase() === 'x-vemtra-instance');
    assert.equal(instanceHeaders.length, 1);
    assert.equal(res.headers['x-vemtra-instance'], nonce);
  });

  const pageCases = [
    ['/business', 'Harbour Lane Bakery'],
    ['/business/connect', 'https://sync.example'],
    ['/account/business?new=1', 'Create your business'],
    ['/register?intent=business', 'Create your account'],
  ];
  for (const [pathname, text] of pageCases) {
    test(`serves ${pathname}`, async () => {
      const res = await get(port, pathname);
      assert.equal(res.status, 200);
      assert.match(res.headers['content-type'], /^text\/html/);
      assert.ok(res.body.includes(text), res.body);
    });
  }

  test('refuses a request made for another host name', async () => {
    assert.equal((await get(port, '/business', 'rebound.example')).status, 421);
  });

  test('stops cleanly on SIGTERM and leaves the data folder as it was', async () => {
    server.child.kill('SIGTERM');
    const { code } = await server.exited;
    assert.equal(code, 0);
    assert.deepEqual(fs.readdirSync(dataDir), ['vemtra.db']);
    assert.equal(sha256(path.join(dataDir, 'vemtra.db')), sha256(seed));
  });
});
