#pragma once
// The frame of a label query component: a member object of the file database, with no state but
// the owning database, that registers its statements in RegisterStatements (through
// SRegisterNamedStatements, in its own order) and offers runners built on TLabelQuery.

#include <kestrun/database/IDatabaseComponent.h>

class TFileDatabase;

class TLabelDbComponent : public TNoopDatabaseComponent {
public:
    explicit TLabelDbComponent(TFileDatabase* database) : mDatabase(database) {}

protected:
    ~TLabelDbComponent() = default;

    TFileDatabase* mDatabase;
};
