// Builds the demo installation's seed database: the current schema plus the
// sample records of demo-data.sql. The same inputs give the same bytes.
//
//   node build-seed.cjs OUTPUT_PATH
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const { loadSqlite, replaceFileAtomically } = require('../desktop-server/lib/database-file.cjs');
const { applyMigrations, verifySchema } = require('../desktop-server/lib/schema.cjs');

async function buildSeed(outputPath) {
  const SQL = await loadSqlite();
  const db = new SQL.Database();
  try {
    applyMigrations(db);
    verifySchema(db);
    const sampleRecords = fs.readFileSync(path.join(__dirname, 'demo-data.sql'), 'utf8');
    db.exec(`BEGIN; ${sampleRecords}; COMMIT;`);
    db.exec('VACUUM');
    replaceFileAtomically(outputPath, db.export(), null);
  } finally {
    db.close();
  }
}

async function main() {
  const args = process.argv.slice(2);
  if (args.length !== 1) {
    process.stderr.write('usage: build-seed.cjs OUTPUT_PATH\n');
    process.exitCode = 2;
    return;
  }
  try {
    await buildSeed(path.resolve(args[0]));
  } catch (err) {
    process.stderr.write(`Could not build the seed database ${args[0]}: ${err.message}\n`);
    process.exitCode = 1;
  }
}

main();
