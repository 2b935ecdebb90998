/*
 * Keeps one process-wide environment pointer in a function-local static, which is empty until
 * SetAppEnv stores one.
 */
#include <appenv/AppEnvHolder.h>

#include <utility>

TAppEnvPtr& AppEnvHolder() {
    static TAppEnvPtr holder;
    return holder;
}

TAppEnvPtr GetAppEnv() {
    // Returns the pointer by value, so callers hold their own reference and get an empty one
    // before any SetAppEnv.
    return AppEnvHolder();
}

void SetAppEnv(TAppEnvPtr&& environment) {
    AppEnvHolder() = std::move(environment);
}
