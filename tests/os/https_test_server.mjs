// The HTTPS servers the client tests talk to, all on 127.0.0.1: one with a
// certificate from the tests' own authority, one with a self-signed
// certificate, one that accepts connections and never says a word, and a
// port that nothing listens on. Writes their ports to DIR/ports and ends by
// itself after a few minutes.
import fs from 'node:fs';
import net from 'node:net';
import https from 'node:https';
import path from 'node:path';
import { Readable, pipeline } from 'node:stream';
import { hostile_routes } from '../fixtures/hostile_answers/hostile_answers.mjs';

const dir = process.argv[2];
const read = (name) => fs.readFileSync(path.join(dir, name));
const LIFETIME_MS = 10 * 60 * 1000;
const SLOW_RESPONSE_MS = 30 * 1000;

const PIECE = Buffer.alloc(64 * 1024, 0x61);

function* pieces(size) {
  for (let left = size; left > 0; left -= PIECE.length) yield PIECE.subarray(0, Math.min(left, PIECE.length));
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// Keeps a response open without sending anything more, but never for long.
function hold(res) {
  const timer = setTimeout(() => res.destroy(), SLOW_RESPONSE_MS);
  res.on('close', () => clearTimeout(timer));
}

const routes = {
  '/ok': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain', 'X-Test': 'yes' });
    res.end('hello over https');
  },
  '/echo': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ accept: req.headers['accept'] ?? null, 'user-agent': req.headers['user-agent'] ?? null }));
  },
  '/missing': (req, res) => {
    res.writeHead(404, 'Not Found', { 'Content-Type': 'text/plain' });
    res.end('no such file');
  },
  // Wine 8's WinHTTP fails on an empty chunked body (error 122), so this one has a body.
  '/busy': (req, res) => {
    res.writeHead(503, 'Come Back Later');
    res.end('busy');
  },
  '/no-content': (req, res) => {
    res.writeHead(204);
    res.end();
  },
  // A body of ?size bytes, declared up front or sent in chunks without a length.
  // Made piece by piece as the client takes it: a large body never keeps the
  // server from answering other requests meanwhile.
  '/bytes': (req, res, url) => {
    const size = Number(url.searchParams.get('size') ?? '0');
    const headers = { 'Content-Type': 'application/octet-stream' };
    if (url.searchParams.get('chunked') !== '1') headers['Content-Length'] = size;
    res.writeHead(200, headers);
    // A client that stops reading early is what some tests want: no error.
    pipeline(Readable.from(pieces(size)), res, () => {});
  },
  // The head and a few bytes, then silence.
  '/stall': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': 1000 });
    res.write('partial');
    hold(res);
  },
  // One byte every 200 ms: never idle, never done.
  '/drip': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    const timer = setInterval(() => res.write('.'), 200);
    res.on('close', () => clearInterval(timer));
    hold(res);
  },
  // ?kb headers of 1000 bytes each, and a short body.
  '/headers': (req, res, url) => {
    const headers = {};
    const count = Number(url.searchParams.get('kb') ?? '0');
    for (let i = 0; i < count; i++) headers[`x-filler-${i}`] = 'v'.repeat(1000 - `x-filler-${i}: \r\n`.length);
    res.writeHead(200, headers);
    res.end('ok');
  },
  ...hostile_routes,
  '/redirect': (req, res) => {
    res.writeHead(302, { Location: '/ok' });
    res.end();
  },
  '/redirect-to-http': (req, res) => {
    res.writeHead(302, { Location: `http://127.0.0.1:${req.socket.localPort}/ok` });
    res.end();
  },
};

function handler(req, res) {
  const url = new URL(req.url, 'https://127.0.0.1');
  const route = routes[url.pathname];
  if (route) return route(req, res, url);
  res.writeHead(404, 'Not Found');
  res.end();
}

const trusted = https.createServer({ key: read('server.key'), cert: read('server.crt') }, handler);
const untrusted = https.createServer({ key: read('self.key'), cert: read('self.crt') }, handler);
const silentSockets = new Set();
const silent = net.createServer((socket) => {
  silentSockets.add(socket);
  socket.on('close', () => silentSockets.delete(socket));
  socket.on('error', () => {});
  setTimeout(() => socket.destroy(), SLOW_RESPONSE_MS);
});
const closed = net.createServer();

const ports = {
  trusted: await listen(trusted),
  untrusted: await listen(untrusted),
  silent: await listen(silent),
  closed: await listen(closed),
};
await new Promise((resolve) => closed.close(resolve));

const text = Object.entries(ports).map(([k, v]) => `${k}=${v}\n`).join('');
fs.writeFileSync(path.join(dir, 'ports.tmp'), text);
fs.renameSync(path.join(dir, 'ports.tmp'), path.join(dir, 'ports'));

setTimeout(() => process.exit(0), LIFETIME_MS);
process.on('SIGTERM', () => process.exit(0));
