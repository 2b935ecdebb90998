#pragma once
// How a scanned resource finds the row of `files` that it corresponds to. Each strategy walks
// the identity's root and folders to the parent row and then matches the leaf its own way; 0
// when there is no such row. Callers build a strategy as a local object for one operation.

#include <filedb/TFileDatabase.h>

#include <kestrun/velm_library/ResourceIdentity.h>

#include <core/TString.h>

#include <cstdint>

class TFileDatabase::IResourceIdentityStrategy {
public:
    virtual ~IResourceIdentityStrategy() = default;
    virtual std::int32_t Find(const TResourceIdentity& identity) = 0;

protected:
    explicit IResourceIdentityStrategy(TFileDatabase& database) : mDatabase(&database) {}
    TFileDatabase* mDatabase;
};

// By parent folder and name; a folder identity answers its own folder row.
class TFileDatabase::TFileNameResourceIdentityStrategy final : public IResourceIdentityStrategy {
public:
    explicit TFileNameResourceIdentityStrategy(TFileDatabase& database)
        : IResourceIdentityStrategy(database) {}
    std::int32_t Find(const TResourceIdentity& identity) override;
};

// By parent, name and device identifier: two plug-ins of one name in one folder stay apart.
class TFileDatabase::TPluginResourceIdentityStrategy final : public IResourceIdentityStrategy {
public:
    TPluginResourceIdentityStrategy(TFileDatabase& database, TString deviceId)
        : IResourceIdentityStrategy(database), mDeviceId(std::move(deviceId)) {}
    std::int32_t Find(const TResourceIdentity& identity) override;

private:
    TString mDeviceId;
};

// By parent, name and the pack row's type code: an available and an unavailable pack of one
// name are two rows.
class TFileDatabase::TPackResourceIdentityStrategy final : public IResourceIdentityStrategy {
public:
    TPackResourceIdentityStrategy(TFileDatabase& database, std::int32_t fileType)
        : IResourceIdentityStrategy(database), mFileType(fileType) {}
    std::int32_t Find(const TResourceIdentity& identity) override;

private:
    std::int32_t mFileType;
};

// By parent and name, through the keyword statement.
class TFileDatabase::TKeywordResourceIdentityStrategy final : public IResourceIdentityStrategy {
public:
    explicit TKeywordResourceIdentityStrategy(TFileDatabase& database)
        : IResourceIdentityStrategy(database) {}
    std::int32_t Find(const TResourceIdentity& identity) override;
};
