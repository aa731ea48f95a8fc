// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening the files the simulator is told about (the scenario, the trace, a flash's status file)
// without ever blocking: a FIFO, a device or a folder named by mistake is reported, not waited
// on, and nothing reads more than it is prepared to hold.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Reads a whole regular file of at most maxBytes bytes. On failure returns false with the reason
// (a phrase without the path, such as "not a regular file") in error.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* contents, QString* error);

// Opens a file for appending, creating it when missing: a regular file or a character device
// (a terminal, the null device). Anything else, a FIFO among them, is refused at once. On
// failure returns null with the reason in error.
std::unique_ptr<QFile> openForAppending(const QString& path, QString* error);
