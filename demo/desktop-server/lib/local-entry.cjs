// Chooses the page the desktop window opens first, from what the local
// database holds and how the shell asked this computer to be set up.
'use strict';

const ENTRY_PATHS = Object.freeze({
  business: '/business',
  connect: '/business/connect',
  newBusiness: '/account/business?new=1',
  register: '/register?intent=business',
});

function countRows(db, table) {
  return db.exec(`SELECT count(*) FROM ${table}`)[0].values[0][0];
}

// connectFirst: the shell has a sync service, so a computer without a
// business of its own is offered to connect to an existing one first.
function chooseLocalEntry(db, connectFirst) {
  if (countRows(db, 'businesses') > 0) return ENTRY_PATHS.business;
  if (connectFirst) return ENTRY_PATHS.connect;
  if (countRows(db, 'accounts') > 0) return ENTRY_PATHS.newBusiness;
  return ENTRY_PATHS.register;
}

module.exports = { ENTRY_PATHS, chooseLocalEntry };
