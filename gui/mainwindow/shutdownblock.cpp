// SPDX-License-Identifier: GPL-3.0-or-later
#include "shutdownblock.h"

void setShutdownBlocked(quintptr, bool)
{
    // Only Windows shows a reason in its shutdown screen; the session request itself is
    // cancelled by the window on every system.
}
