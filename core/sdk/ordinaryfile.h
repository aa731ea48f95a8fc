// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the program opens a file that comes from outside it: a firmware file or a backup
// the owner named, the file of the last update, the SDK library, a simulator's scenario or status
// file. Only an ordinary file is opened and read: a named pipe would block until a writer came, a
// device could deliver bytes without end, a folder holds no bytes to read. On Unix the path is
// opened without blocking and checked on the open descriptor, so that it cannot be swapped for a
// pipe between the check and the read. Widget-free; the simulator compiles it too.

#include <QFile>
#include <QString>

enum class FileOpening {
    Opened,    // an ordinary file, open for reading
    Missing,   // nothing at the path
    Folder,
    NotOrdinary,   // a device, a named pipe, a socket
    Denied,        // the file's permissions refuse it
    Failed,        // any other reason, in *error
};

// Opens `path` for reading into `file` when it names an ordinary file; on any other answer the
// file stays closed, with the system's words for the reason in *error.
FileOpening openOrdinaryFile(QFile& file, const QString& path, QString* error = nullptr);

// True when `path` names an ordinary file (links followed), asked of the file system without
// opening it: for files that are handed to the system's loader rather than read.
bool isOrdinaryFile(const QString& path);
