// Reads a SQLite database file whole into sql.js and writes a changed one back
// without ever leaving a half-written database behind: the new content goes to
// a file of its own, is flushed, and only then renamed over the old one.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

let sqlitePromise = null;

function loadSqlite() {
  if (!sqlitePromise) {
    let initSqlJs;
    try {
      initSqlJs = require('sql.js');
    } catch (err) {
      return Promise.reject(new Error(`the SQLite library (sql.js) cannot be loaded: ${err.message}`));
    }
    sqlitePromise = initSqlJs();
  }
  return sqlitePromise;
}

// sql.js sees only the main file, so committed pages still waiting in a
// write-ahead log, or a rollback journal of an interrupted write, would be
// lost or left half-applied. Such a database is not touched.
function checkNoPendingJournal(dbPath) {
  for (const suffix of ['-wal', '-journal']) {
    let stat;
    try {
      stat = fs.statSync(dbPath + suffix);
    } catch (err) {
      if (err.code === 'ENOENT') continue;
      throw err;
    }
    if (stat.size > 0) {
      throw new Error(
        `the database has unsaved changes in ${dbPath + suffix}; ` +
          'it was left open by a program that did not finish, and is kept as it is');
    }
  }
}

function readWhole(fd, size) {
  const bytes = Buffer.alloc(size);
  let offset = 0;
  while (offset < size) {
    const n = fs.readSync(fd, bytes, offset, size - offset, offset);
    if (n === 0) throw new Error('the database file became shorter while it was read');
    offset += n;
  }
  return bytes;
}

// Returns the bytes and the file's identity as read, for the check before the
// file is replaced.
function readDatabaseFile(dbPath) {
  let link;
  try {
    link = fs.lstatSync(dbPath);
  } catch (err) {
    if (err.code === 'ENOENT') throw new Error('the database file does not exist');
    throw err;
  }
  if (!link.isFile()) throw new Error(`${dbPath} is not a regular file`);
  checkNoPendingJournal(dbPath);
  const fd = fs.openSync(dbPath, 'r');
  try {
    const stat = fs.fstatSync(fd);
    return { bytes: readWhole(fd, stat.size), stat };
  } finally {
    fs.closeSync(fd);
  }
}

async function openDatabase(bytes) {
  const SQL = await loadSqlite();
  const db = new SQL.Database(bytes);
  try {
    const result = db.exec('PRAGMA quick_check');
    const verdict = result.length ? String(result[0].values[0][0]) : 'no answer';
    if (verdict !== 'ok') throw new Error(`the database failed its integrity check: ${verdict}`);
  } catch (err) {
    db.close();
    if (/not a database|malformed/i.test(err.message)) {
      throw new Error(`the file is not a readable SQLite database (${err.message})`);
    }
    throw err;
  }
  return db;
}

function sameFile(a, b) {
  return a.dev === b.dev && a.ino === b.ino && a.size === b.size && a.mtimeMs === b.mtimeMs;
}

function writeWhole(fd, bytes) {
  let offset = 0;
  while (offset < bytes.length) {
    offset += fs.writeSync(fd, bytes, offset, bytes.length - offset, offset);
  }
}

// Makes the rename itself durable. Windows cannot open a folder this way and
// commits the rename with the file system's own journal.
function syncDirectory(dir) {
  let fd;
  try {
    fd = fs.openSync(dir, 'r');
    fs.fsyncSync(fd);
  } catch {
    // best effort, see above
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function removeQuietly(file) {
  try {
    fs.rmSync(file, { force: true });
  } catch {
    // the error that brought us here matters more
  }
}

// Replaces `target` with `bytes`. `original` is the stat taken when the file
// was read: if the file has changed since, nothing is replaced.
function replaceFileAtomically(target, bytes, original) {
  const dir = path.dirname(target);
  const suffix = `${process.pid}-${crypto.randomBytes(4).toString('hex')}`;
  const temp = path.join(dir, `${path.basename(target)}.new-${suffix}`);
  const fd = fs.openSync(temp, 'wx', original ? original.mode & 0o777 : 0o644);
  let renamed = false;
  try {
    try {
      writeWhole(fd, bytes);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    if (original && !sameFile(fs.statSync(target), original)) {
      throw new Error(`${target} was changed by another program meanwhile; it is kept as it is`);
    }
    fs.renameSync(temp, target);
    renamed = true;
  } finally {
    if (!renamed) removeQuietly(temp);
  }
  syncDirectory(dir);
}

module.exports = { loadSqlite, openDatabase, readDatabaseFile, replaceFileAtomically };
