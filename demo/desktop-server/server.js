// The demo installation's local server: the readiness answer the desktop shell
// checks, the four entry pages, and a business page read from the local
// database. It writes no file; its console output is the shell's server.log.
//
// Environment: HOSTNAME, PORT (0 picks a free port), DATABASE_URL
// ("file:" and the database path), VEMTRA_STARTUP_NONCE; VEMTRA_SYNC_SERVER_URL
// is shown on the connect page when present.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const { readBusinessSummary } = require('./lib/business-records.cjs');
const { loadSqlite } = require('./lib/database-file.cjs');
const { ENTRY_PATHS } = require('./lib/local-entry.cjs');
const pages = require('./lib/pages.cjs');

const READY_PATH = '/api/desktop/ready';
const INSTANCE_HEADER = 'x-vemtra-instance';
const STYLESHEET_PATH = '/assets/site.css';
const STOP_GRACE_MS = 2000;

const HTML_HEADERS = {
  'content-type': 'text/html; charset=utf-8',
  'cache-control': 'no-store',
  'content-security-policy':
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'",
  'x-content-type-options': 'nosniff',
  'referrer-policy': 'no-referrer',
};

function log(line) {
  process.stdout.write(`[server] ${line}\n`);
}

function required(env, name) {
  const value = env[name];
  if (value === undefined || value === '') throw new Error(`${name} is not set`);
  return value;
}

function readSettings(env) {
  const portText = required(env, 'PORT');
  const port = Number(portText);
  if (!/^\d{1,5}$/.test(portText) || port > 65535) throw new Error(`PORT is not a port number: ${portText}`);
  const databaseUrl = required(env, 'DATABASE_URL');
  if (!databaseUrl.startsWith('file:')) throw new Error(`DATABASE_URL does not start with "file:": ${databaseUrl}`);
  return {
    hostname: env.HOSTNAME || '127.0.0.1',
    port,
    nonce: required(env, 'VEMTRA_STARTUP_NONCE'),
    dbPath: path.resolve(databaseUrl.slice('file:'.length)),
    syncOrigin: env.VEMTRA_SYNC_SERVER_URL || null,
  };
}

function send(res, status, headers, body = '') {
  res.writeHead(status, { ...headers, 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

function sendPage(res, status, html) {
  send(res, status, HTML_HEADERS, html);
}

// Only the addresses this server is reached by on this computer: a page from
// elsewhere that renames itself to 127.0.0.1 (DNS rebinding) cannot read it.
function isOwnHost(hostHeader, settings, port) {
  if (!hostHeader) return false;
  const host = hostHeader.toLowerCase();
  return host === `${settings.hostname}:${port}` || host === `localhost:${port}`;
}

async function answer(req, res, settings, port) {
  if (!isOwnHost(req.headers.host, settings, port)) {
    return sendPage(res, 421, pages.errorPage('Wrong address', 'This server answers on its local address only.'));
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    return send(res, 405, { allow: 'GET, HEAD', 'content-type': 'text/plain; charset=utf-8' }, 'Method not allowed\n');
  }
  const { pathname } = new URL(req.url, 'http://local');
  switch (pathname) {
    case READY_PATH:
      return send(res, 204, { [INSTANCE_HEADER]: settings.nonce, 'cache-control': 'no-store' });
    case STYLESHEET_PATH:
      return send(res, 200, { 'content-type': 'text/css; charset=utf-8', 'x-content-type-options': 'nosniff' },
        settings.stylesheet);
    case '/':
      return send(res, 302, { location: ENTRY_PATHS.business });
    case ENTRY_PATHS.business:
      return sendPage(res, 200, pages.businessPage(await readBusinessSummary(settings.dbPath)));
    case ENTRY_PATHS.connect:
      return sendPage(res, 200, pages.connectPage(settings.syncOrigin));
    case '/account/business':
      return sendPage(res, 200, pages.newBusinessPage());
    case '/register':
      return sendPage(res, 200, pages.registerPage());
    default:
      return sendPage(res, 404, pages.errorPage('Page not found', 'There is no page at this address.'));
  }
}

function handle(req, res, settings, port) {
  answer(req, res, settings, port)
    .catch((err) => {
      process.stderr.write(`[server] ${req.method} ${req.url} failed: ${err.message}\n`);
      if (!res.headersSent) {
        sendPage(res, 500, pages.errorPage('Something went wrong', 'The local database could not be read. See server.log.'));
      } else {
        res.destroy();
      }
    })
    .finally(() => log(`${req.method} ${req.url} ${res.statusCode}`));
}

function stopOn(server, signal) {
  process.once(signal, () => {
    log(`Stopping on ${signal}`);
    server.close();
    server.closeAllConnections();
    setTimeout(() => process.exit(0), STOP_GRACE_MS).unref();
  });
}

async function main() {
  let settings;
  try {
    settings = readSettings(process.env);
    settings.stylesheet = fs.readFileSync(path.join(__dirname, 'assets', 'site.css'), 'utf8');
    await loadSqlite();
  } catch (err) {
    process.stderr.write(`[server] Cannot start: ${err.message}\n`);
    process.exitCode = 1;
    return;
  }
  let port = settings.port;
  const server = http.createServer((req, res) => handle(req, res, settings, port));
  server.on('error', (err) => {
    process.stderr.write(`[server] Cannot listen on ${settings.hostname}:${settings.port}: ${err.message}\n`);
    process.exitCode = 1;
  });
  server.listen(settings.port, settings.hostname, () => {
    port = server.address().port;
    log(`Listening on http://${settings.hostname}:${port}`);
  });
  stopOn(server, 'SIGTERM');
  stopOn(server, 'SIGINT');
}

main();
