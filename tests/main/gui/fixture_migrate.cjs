// desktop-migrate.cjs of the shell's window tests: leaves the database alone
// and names the entry page.
'use strict';
process.stdout.write('VEMTRA_LOCAL_ENTRY=/business\n');
