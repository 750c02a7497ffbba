// The local database's schema as numbered steps, and the check that a database
// holds what the current version expects. PRAGMA user_version records the
// last step applied, so each step runs once per database.
'use strict';

const migrations = [
  {
    version: 1,
    sql: `
      CREATE TABLE IF NOT EXISTS accounts (
        id INTEGER PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        display_name TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS businesses (
        id INTEGER PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id),
        name TEXT NOT NULL,
        currency TEXT NOT NULL DEFAULT 'EUR',
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS customers (
        id INTEGER PRIMARY KEY,
        business_id INTEGER NOT NULL REFERENCES businesses(id),
        name TEXT NOT NULL,
        email TEXT
      );
      CREATE TABLE IF NOT EXISTS invoices (
        id INTEGER PRIMARY KEY,
        business_id INTEGER NOT NULL REFERENCES businesses(id),
        customer_id INTEGER NOT NULL REFERENCES customers(id),
        number TEXT NOT NULL,
        issued_on TEXT NOT NULL,
        total_cents INTEGER NOT NULL CHECK (total_cents >= 0),
        status TEXT NOT NULL CHECK (status IN ('draft', 'sent', 'paid')),
        UNIQUE (business_id, number)
      );
    `,
  },
  {
    version: 2,
    sql: `
      CREATE INDEX IF NOT EXISTS invoices_by_business_date
        ON invoices (business_id, issued_on);
    `,
  },
];

const SCHEMA_VERSION = migrations[migrations.length - 1].version;
const REQUIRED_TABLES = ['accounts', 'businesses', 'customers', 'invoices'];

function schemaVersionOf(db) {
  return db.exec('PRAGMA user_version')[0].values[0][0];
}

// Applies every step above the database's version in one transaction, so a
// failure leaves the in-memory database exactly as it was read.
function applyMigrations(db) {
  const from = schemaVersionOf(db);
  if (from > SCHEMA_VERSION) {
    throw new Error(
      `the database has schema version ${from}, newer than this app knows (${SCHEMA_VERSION}); ` +
        'install the newer version of the app again');
  }
  if (from === SCHEMA_VERSION) return { from, to: from };
  db.exec('BEGIN IMMEDIATE');
  try {
    for (const step of migrations) {
      if (step.version > from) db.exec(step.sql);
    }
    db.exec(`PRAGMA user_version = ${SCHEMA_VERSION}`);
    db.exec('COMMIT');
  } catch (err) {
    try {
      db.exec('ROLLBACK');
    } catch {
      // The failed statement may already have ended the transaction.
    }
    throw err;
  }
  return { from, to: SCHEMA_VERSION };
}

function verifySchema(db) {
  const rows = db.exec("SELECT name FROM sqlite_master WHERE type = 'table'");
  const present = new Set(rows.length ? rows[0].values.map((row) => row[0]) : []);
  const missing = REQUIRED_TABLES.filter((name) => !present.has(name));
  if (missing.length) {
    throw new Error(`the database is missing the table(s) ${missing.join(', ')}`);
  }
}

module.exports = { SCHEMA_VERSION, applyMigrations, schemaVersionOf, verifySchema };
