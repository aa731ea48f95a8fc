// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The call trace: one line per SDK call, appended to the file named by KVSIM_TRACE and written
// through at once, so that a test (or a crash) always sees every call made so far. Without a
// trace file nothing is formatted at all.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <initializer_list>
#include <memory>

class Trace {
public:
    explicit Trace(const QString& path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool enabled() const { return file_ != nullptr; }

    // Writes "<object> <operation>(<arguments>)" and, when outcome is given, " -> <outcome>".
    void write(const QByteArray& object, const char* operation, const QByteArray& arguments,
               const char* outcome = nullptr);

    // Decimal numbers joined by commas.
    static QByteArray numbers(std::initializer_list<long long> values);
    // A text in double quotes; quotes, backslashes and control bytes are escaped.
    static QByteArray quoted(const QByteArray& text);
    // A text without quotes, with line breaks and other control bytes escaped.
    static QByteArray escaped(const QByteArray& text);

private:
    std::unique_ptr<QFile> file_;
};
