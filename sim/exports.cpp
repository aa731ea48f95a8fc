// Placeholder exports until the simulator lands.
#include "kv.h"

#if defined(_WIN32)
#define KVSIM_EXPORT extern "C" __declspec(dllexport)
#else
#define KVSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KVSIM_EXPORT kv::IGateway* getGateway()
{
    return nullptr;
}

KVSIM_EXPORT void deleteGateway(kv::IGateway*)
{
}
