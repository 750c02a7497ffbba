// Brings the local database up to the current schema and names the page the
// desktop window opens first.
//
//   node desktop-migrate.cjs DB_PATH SEED_PATH (--connect-first | --local-onboarding)
//
// Exit code 0 with one VEMTRA_LOCAL_ENTRY= line on standard output; otherwise
// a message on standard error and exit code 1 (2 for a wrong command line).
// The database file is replaced only by a complete, flushed copy, and only
// when a step of the schema was applied.
'use strict';

const { chooseLocalEntry } = require('./lib/local-entry.cjs');
const { openDatabase, readDatabaseFile, replaceFileAtomically } = require('./lib/database-file.cjs');
const { applyMigrations, verifySchema } = require('./lib/schema.cjs');

const ENTRY_PREFIX = 'VEMTRA_LOCAL_ENTRY=';
const SETUP_FLAGS = { '--connect-first': true, '--local-onboarding': false };

class UsageError extends Error {}

function parseArguments(args) {
  if (args.length !== 3 || !(args[2] in SETUP_FLAGS)) {
    throw new UsageError(
      'usage: desktop-migrate.cjs DB_PATH SEED_PATH (--connect-first | --local-onboarding)');
  }
  return { dbPath: args[0], seedPath: args[1], connectFirst: SETUP_FLAGS[args[2]] };
}

async function migrate({ dbPath, connectFirst }) {
  const { bytes, stat } = readDatabaseFile(dbPath);
  const db = await openDatabase(bytes);
  try {
    const { from, to } = applyMigrations(db);
    verifySchema(db);
    if (from !== to) replaceFileAtomically(dbPath, db.export(), stat);
    const entry = chooseLocalEntry(db, connectFirst);
    const change = from === to ? 'up to date' : `upgraded from version ${from}`;
    process.stdout.write(`Local database schema version ${to} (${change})\n`);
    process.stdout.write(`${ENTRY_PREFIX}${entry}\n`);
  } finally {
    db.close();
  }
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
    await migrate(options);
  } catch (err) {
    const where = options ? ` ${options.dbPath}` : '';
    process.stderr.write(
      err instanceof UsageError ? `${err.message}\n` : `Could not upgrade the database${where}: ${err.message}\n`);
    // exitCode, not exit(): standard output may still be draining into a pipe.
    process.exitCode = err instanceof UsageError ? 2 : 1;
  }
}

main();
