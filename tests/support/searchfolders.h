// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SDK library's search folders as the loader lists them for a given LD_LIBRARY_PATH.

#include <QByteArray>
#include <QStringList>

// The folders searched while LD_LIBRARY_PATH is `searchPath` (unset when it is null); the
// variable is put back as it was before returning.
QStringList sdkFoldersWithSearchPath(const QByteArray& searchPath);
