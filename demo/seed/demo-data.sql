-- Sample records of the demo installation's seed database: one account with
-- one business, a few customers and their invoices. Fixed values only, so the
-- seed builds to the same bytes every time.
INSERT INTO accounts (id, email, display_name, created_at) VALUES
  (1, 'owner@harbour-lane.example', 'Mara Lindqvist', '2026-01-05T09:00:00Z');

INSERT INTO businesses (id, account_id, name, currency, created_at) VALUES
  (1, 1, 'Harbour Lane Bakery', 'EUR', '2026-01-05T09:05:00Z');

INSERT INTO customers (id, business_id, name, email) VALUES
  (1, 1, 'Café Nordlicht', 'orders@nordlicht.example'),
  (2, 1, 'Saltmarsh Hotel', 'kitchen@saltmarsh.example'),
  (3, 1, 'Pier 9 Deli', NULL);

INSERT INTO invoices (id, business_id, customer_id, number, issued_on, total_cents, status) VALUES
  (1, 1, 1, 'HLB-2026-001', '2026-02-02', 18450, 'paid'),
  (2, 1, 2, 'HLB-2026-002', '2026-02-09', 42000, 'paid'),
  (3, 1, 3, 'HLB-2026-003', '2026-02-16', 7625, 'sent'),
  (4, 1, 1, 'HLB-2026-004', '2026-03-02', 19980, 'sent'),
  (5, 1, 2, 'HLB-2026-005', '2026-03-09', 38500, 'draft');
