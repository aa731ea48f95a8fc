// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SDK interfaces as this library sees them. The program meets this library's objects only
// through their Microsoft-layout face (sdkface.h), never through this compiler's own type
// information, so the interfaces keep the library's hidden visibility like everything else.

#include "sdk/kv.h"
