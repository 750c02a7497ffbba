// The HTML of the demo's pages. Every value from the database or the
// environment goes through escapeHtml.
'use strict';

const { ENTRY_PATHS } = require('./local-entry.cjs');

const NAVIGATION = [
  [ENTRY_PATHS.business, 'Business'],
  [ENTRY_PATHS.connect, 'Connect'],
  [ENTRY_PATHS.newBusiness, 'New business'],
  [ENTRY_PATHS.register, 'Register'],
];

function escapeHtml(value) {
  return String(value).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function layout(current, title, body) {
  const links = NAVIGATION.map(([href, label]) => {
    const mark = href === current ? ' aria-current="page"' : '';
    return `<a href="${escapeHtml(href)}"${mark}>${escapeHtml(label)}</a>`;
  }).join('');
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)} · Vemtra</title>
<link rel="stylesheet" href="/assets/site.css">
</head>
<body>
<header><span class="brand">Vemtra</span><nav>${links}</nav></header>
<main>
${body}
</main>
<footer>Demo installation: a local server working on the database in your data folder.</footer>
</body>
</html>
`;
}

function formatMoney(cents, currency) {
  try {
    return new Intl.NumberFormat('en', { style: 'currency', currency }).format(cents / 100);
  } catch {
    return `${(cents / 100).toFixed(2)} ${currency}`;
  }
}

function invoiceRow(invoice, currency) {
  return `<tr><td>${escapeHtml(invoice.number)}</td><td>${escapeHtml(invoice.customer)}</td>` +
    `<td>${escapeHtml(invoice.issued_on)}</td>` +
    `<td class="amount">${escapeHtml(formatMoney(invoice.total_cents, currency))}</td>` +
    `<td><span class="status status-${escapeHtml(invoice.status)}">${escapeHtml(invoice.status)}</span></td></tr>`;
}

function totalOf(invoices, status) {
  return invoices.filter((i) => i.status === status).reduce((sum, i) => sum + i.total_cents, 0);
}

function figure(value, label) {
  return `<div class="figure"><span class="value">${escapeHtml(value)}</span>` +
    `<span class="label">${escapeHtml(label)}</span></div>`;
}

function noBusinessPage() {
  return layout(ENTRY_PATHS.business, 'Business', `<h1>No business yet</h1>
<p class="lead">The local database on this computer holds no business.</p>
<p><a href="${escapeHtml(ENTRY_PATHS.connect)}">Connect to an existing business</a> or
<a href="${escapeHtml(ENTRY_PATHS.register)}">register a new one</a>.</p>`);
}

function businessPage(summary) {
  if (!summary) return noBusinessPage();
  const { business, customers, invoices } = summary;
  const currency = business.currency;
  const rows = invoices.map((invoice) => invoiceRow(invoice, currency)).join('\n');
  return layout(ENTRY_PATHS.business, business.name, `<h1>${escapeHtml(business.name)}</h1>
<p class="lead">Records from the local database on this computer.</p>
<div class="figures">
${figure(String(customers), 'customers')}
${figure(String(invoices.length), 'invoices')}
${figure(formatMoney(totalOf(invoices, 'sent'), currency), 'awaiting payment')}
${figure(formatMoney(totalOf(invoices, 'paid'), currency), 'paid')}
</div>
<table>
<thead><tr><th>Invoice</th><th>Customer</th><th>Issued</th><th class="amount">Total</th><th>Status</th></tr></thead>
<tbody>
${rows || '<tr><td colspan="5">No invoices yet.</td></tr>'}
</tbody>
</table>`);
}

function connectPage(syncOrigin) {
  const service = syncOrigin
    ? `<p class="note">Sync service: ${escapeHtml(syncOrigin)}</p>`
    : '<p class="note">No sync service is configured for this computer.</p>';
  return layout(ENTRY_PATHS.connect, 'Connect', `<h1>Connect this computer</h1>
<p class="lead">This computer has no business of its own yet. Sign in to your business
account to bring its records here, or set up a new business on this computer.</p>
${service}
<p><a href="${escapeHtml(ENTRY_PATHS.register)}">Set up a new business instead</a></p>`);
}

function newBusinessPage() {
  return layout(ENTRY_PATHS.newBusiness, 'New business', `<h1>Create your business</h1>
<p class="lead">Your account is ready. Give your business a name and a currency to start
keeping its records on this computer.</p>
<p class="note">The demo installation shows this page only; it keeps no new records.</p>`);
}

function registerPage() {
  return layout(ENTRY_PATHS.register, 'Register', `<h1>Create your account</h1>
<p class="lead">Register to keep your business records on this computer, with or without a
connection to the internet.</p>
<p class="note">The demo installation shows this page only; it keeps no new records.</p>`);
}

function errorPage(title, message) {
  return layout('', title, `<h1>${escapeHtml(title)}</h1>
<p class="lead">${escapeHtml(message)}</p>`);
}

module.exports = {
  businessPage, connectPage, errorPage, escapeHtml, newBusinessPage, registerPage,
};
