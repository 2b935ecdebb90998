#pragma once
// Counted transaction objects over the control's transactions: one commits on request and rolls
// back when released uncommitted; the other stands in where no transaction is wanted.

#include <core/TForgetable.h>
#include <kestrun/database/Transaction.h>

class TDatabaseControl;

class IDatabaseTransaction {
public:
    // Throws TException when the commit fails; a second call does nothing.
    virtual void Commit() = 0;

protected:
    ~IDatabaseTransaction() = default;
};

class ADatabaseTransaction : public TForgetable, public IDatabaseTransaction {
public:
    // Begins an exclusive transaction on the control; a failure leaves as its exception.
    explicit ADatabaseTransaction(TDatabaseControl& control);
    // Rolls back when not committed.
    ~ADatabaseTransaction() override = default;

    void Commit() override;

private:
    kestrun::database::Transaction mGuard;
};

class ANoopDatabaseTransaction : public TForgetable, public IDatabaseTransaction {
public:
    void Commit() override {}
};
