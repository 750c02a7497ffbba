// Reads what the business page shows from the local database. The server only
// reads: the file is loaded into memory for each request and never written.
'use strict';

const { openDatabase, readDatabaseFile } = require('./database-file.cjs');

function rowsOf(db, sql, params = []) {
  const statement = db.prepare(sql);
  try {
    statement.bind(params);
    const rows = [];
    while (statement.step()) rows.push(statement.getAsObject());
    return rows;
  } finally {
    statement.free();
  }
}

function summaryOf(db) {
  const [business] = rowsOf(db, 'SELECT id, name, currency FROM businesses ORDER BY id LIMIT 1');
  if (!business) return null;
  const [counts] = rowsOf(db, 'SELECT count(*) AS customers FROM customers WHERE business_id = ?', [business.id]);
  const invoices = rowsOf(
    db,
    `SELECT i.number, i.issued_on, i.total_cents, i.status, c.name AS customer
       FROM invoices i JOIN customers c ON c.id = i.customer_id
      WHERE i.business_id = ?
      ORDER BY i.issued_on DESC, i.number DESC`,
    [business.id]);
  return { business, customers: counts.customers, invoices };
}

async function readBusinessSummary(dbPath) {
  const { bytes } = readDatabaseFile(dbPath);
  const db = await openDatabase(bytes);
  try {
    return summaryOf(db);
  } finally {
    db.close();
  }
}

module.exports = { readBusinessSummary };
