#pragma once
// Brings a file database written by an older build to the current schema version: a process-wide
// table of steps, each registered for one (from, to) pair, the search for the chain of steps from
// the stored version to the target, and UpdateDB, which runs a chain and writes the version after
// each step. Steps run on the opening connection inside the open's exclusive transaction and begin
// none of their own; a chain that does not complete leaves the file to be recreated.

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TFileDatabase;

class IVersionTranslator {
public:
    // True when the step was applied and the file is now at `toVersion`; false when the step
    // cannot bring the file forward. Failing SQL throws TException.
    virtual bool Translate(TFileDatabase* db, int toVersion) = 0;

protected:
    ~IVersionTranslator() = default;
};

class TDbVersionTranslator : public TForgetable, public IVersionTranslator {
public:
    // Writes the version row directly on the connection; false for a null database or when the
    // statement does not prepare, which stops the chain.
    virtual bool SetVersion(TFileDatabase* db, int version);
};

// A step whose body works on the database; the version is written after it.
class TFunctorVersionTranslator final : public TDbVersionTranslator {
public:
    using TBody = std::function<void(TFileDatabase*)>;

    explicit TFunctorVersionTranslator(TBody body) : mBody(std::move(body)) {}

    bool Translate(TFileDatabase* db, int toVersion) override;

private:
    TBody mBody;
};

// The answer for versions too old to migrate: the file is recreated.
class TDbVersionTranslatorRecreateDb final : public TDbVersionTranslator {
public:
    bool Translate(TFileDatabase* db, int toVersion) override;
};

struct TVersionTranslatorEntry {
    std::int32_t from = 0;
    std::int32_t to = 0;
    TInterfacePtr<IVersionTranslator> translator;
};

using TVersionTranslatorTable = std::vector<TVersionTranslatorEntry>;
using TVersionTranslatorChain = std::optional<std::vector<TVersionTranslatorEntry>>;

// The table of every step, built on the first call (also under concurrent first calls) and
// unchanged afterwards.
const TVersionTranslatorTable& GetVersionTranslators();
// Appends the steps from 18 to 1218 in order.
void InitVersionTranslators(TVersionTranslatorTable& table);
void AddVersionTranslator(TVersionTranslatorTable& table,
                          const TInterfacePtr<IVersionTranslator>& translator, int from, int to);

// The chain of entries leading from `fromVersion` exactly to `toVersion`; empty when none does.
// A version below the table's first is led through its first entry.
TVersionTranslatorChain FindVersionTranslatorChain(const TVersionTranslatorTable& table,
                                                   int fromVersion, int toVersion);

// Runs the chain in order, logging each step's time; false at the first step that answers false
// or throws TException (which is logged). A failure of the machine (busy, locked, a full disk)
// is passed on, so that the file is not recreated.
bool UpdateDB(const std::vector<TVersionTranslatorEntry>& chain, TFileDatabase* db);

// What the upgrade callback runs: the chain from `fromVersion` to `toVersion` over the table,
// run on `db`. True only when a chain exists and every step succeeded.
bool MigrateFileDatabase(TFileDatabase* db, int fromVersion, int toVersion);

// The migration, else the database's failed-upgrade answer (it records that a full rescan is due
// and answers false, so that the control recreates the file).
bool MigrateOrRequestRescan(TFileDatabase* db, int fromVersion, int toVersion);
