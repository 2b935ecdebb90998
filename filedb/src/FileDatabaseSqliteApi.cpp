#include <filedb/FileDatabaseSqliteApi.h>

#include <utility>

namespace {

// Never released: connections may still call through it at exit.
TInterfacePtr<ISqliteApi>& InstalledApi() {
    static TInterfacePtr<ISqliteApi>* api = new TInterfacePtr<ISqliteApi>(CreateSqliteApi());
    return *api;
}

} // namespace

ISqliteApi& FileDatabaseSqliteApi() {
    return *InstalledApi().Get();
}

TInterfacePtr<ISqliteApi> SetFileDatabaseSqliteApi(TInterfacePtr<ISqliteApi> api) {
    if (!api) {
        api = CreateSqliteApi();
    }
    return std::exchange(InstalledApi(), std::move(api));
}
