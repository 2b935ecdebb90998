#pragma once
// A part of an application database that adds its own statements and reacts to the database's
// life: the control calls each component after its own hook of the same kind, in the order the
// components were added.

class IDatabaseComponent {
public:
    // The existing file was opened as it is (no upgrade permission).
    virtual void OnOpen() = 0;
    // The existing file was opened, or upgraded, with upgrade permission.
    virtual void OnOpenForUpdate() = 0;
    // Runs once the schema and the temporary tables exist.
    virtual void RegisterStatements() = 0;
    // A new (or recreated) file got its schema.
    virtual void OnCreate() = 0;
    // The file is about to be recreated; the statements are already gone.
    virtual void OnClose() = 0;

protected:
    ~IDatabaseComponent() = default;
};

// The base of every component: each hook does nothing, so a component overrides only what it
// needs.
class TNoopDatabaseComponent : public IDatabaseComponent {
public:
    void OnOpen() override {}
    void OnOpenForUpdate() override {}
    void RegisterStatements() override {}
    void OnCreate() override {}
    void OnClose() override {}

protected:
    ~TNoopDatabaseComponent() = default;
};
