// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// While a firmware update runs, the window holds off a shutdown or a logout (it cancels the
// session's request to end, as it refuses to close). Windows also shows the owner why in its
// shutdown screen: this tells it, for the window's native handle, and takes the reason back when
// the update has ended. Elsewhere there is nothing to tell and it does nothing.

#include <QtGlobal>

// The text Windows shows beside the window in its shutdown screen.
inline constexpr const wchar_t* ShutdownBlockReason = L"Updating camera firmware";

void setShutdownBlocked(quintptr windowHandle, bool blocked);
