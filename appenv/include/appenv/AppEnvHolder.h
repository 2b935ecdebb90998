#pragma once
// The process's one application environment. It is installed once on the main thread at
// start-up, before other threads use it; reading and replacing it are not synchronised.

#include <appenv/IAppEnv.h>

#include <core/TInterfacePtr.h>

// A counted reference to the environment, calls going through its interface.
using TAppEnvPtr = TInterfacePtr<NAppEnv::IAppEnv>;

// The held pointer: empty until an environment is installed, released at process exit.
TAppEnvPtr& AppEnvHolder();
// A counted copy of the held pointer.
TAppEnvPtr GetAppEnv();
// Takes the environment from `environment` (left empty) and releases the one held before.
void SetAppEnv(TAppEnvPtr&& environment);
