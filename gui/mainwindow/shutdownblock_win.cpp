// SPDX-License-Identifier: GPL-3.0-or-later
#include "shutdownblock.h"

#include <windows.h>

void setShutdownBlocked(quintptr windowHandle, bool blocked)
{
    // The handle arrives as an integer and is cast back to the native window handle.
    const auto window = reinterpret_cast<HWND>(windowHandle);
    // True sets ShutdownBlockReason as the window's shutdown text; false removes it.
    if (blocked)
        ShutdownBlockReasonCreate(window, ShutdownBlockReason);
    else
        ShutdownBlockReasonDestroy(window);
}
