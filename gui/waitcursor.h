// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's wait cursor for the span of one handler that talks to a camera: pushed as
// an override cursor on construction, popped on every way out of the scope.

#include <QApplication>

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
