// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SDK interfaces as this library sees them. The library is built with hidden visibility; the
// interface types are given default visibility here so that their type information is shared
// with the program, and run-time casts made in the program find the interfaces of our objects.

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
#include "kv.h"
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
