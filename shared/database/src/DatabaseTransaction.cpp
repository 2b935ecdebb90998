/*
 * Begins a transaction with the flag set to true; Commit passes the guard on to
 * CommitTransactionOrThrow.
 */
#include <kestrun/database/DatabaseTransaction.h>

#include <kestrun/database/TDatabaseControl.h>

ADatabaseTransaction::ADatabaseTransaction(TDatabaseControl& control) {
    control.BeginTransaction(mGuard, true);
}

void ADatabaseTransaction::Commit() {
    CommitTransactionOrThrow(mGuard);
}
