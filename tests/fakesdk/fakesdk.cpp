// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the camera SDK library that drive start-up down its failure paths. Each variant
// exports getGateway, deleteGateway or both; getGateway hands out no gateway. They do nothing but
// note, one line per event in the file named by FAKESDK_LOG, what the program did with them:
// "loaded" when the library's constructors run (so a library that is loaded and then turned away
// is still seen to have run), "getGateway", "deleteGateway", and "applicationCreated" when a Qt
// application object comes to life while the library is loaded.

#include "sdk/kv.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define FAKESDK_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKESDK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

void note(const char* event)
{
    const char* path = std::getenv("FAKESDK_LOG");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", event);
        std::fclose(file);
    }
}

void applicationCreated()
{
    note("applicationCreated");
}

__attribute__((constructor)) void loaded()
{
    note("loaded");
}

}   // namespace

Q_COREAPP_STARTUP_FUNCTION(applicationCreated)

#if FAKESDK_EXPORTS_GET_GATEWAY
FAKESDK_EXPORT kv::IGateway* getGateway()
{
    note("getGateway");
    return nullptr;
}
#endif

#if FAKESDK_EXPORTS_DELETE_GATEWAY
FAKESDK_EXPORT void deleteGateway(kv::IGateway*)
{
    note("deleteGateway");
}
#endif
