// SPDX-License-Identifier: GPL-3.0-or-later
#include "process.h"

#include <QtGlobal>

#include <cstdlib>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

void endProcessAtOnce()
{
#if defined(Q_OS_WIN)
    TerminateProcess(GetCurrentProcess(), 137);
#else
    ::kill(::getpid(), SIGKILL);
#endif
    // Not reached; should the signal be held up, the process still ends without running anything.
    std::_Exit(137);
}
