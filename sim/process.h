// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The end of the process that uses the SDK, as when it is killed: no exit handlers, no flushing
// of its buffered output, no destructors. What the simulator wrote before (the flash image, its
// status file, the trace) went to the system with plain writes and outlives the process.

[[noreturn]] void endProcessAtOnce();
