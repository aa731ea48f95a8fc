// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace.h"

#include "files.h"

#include <cstdio>

Trace::Trace(const QString& path)
{
    // An empty path leaves file_ null, so enabled() is false and every write returns before
    // formatting anything.
    if (path.isEmpty())
        return;
    // Unbuffered append: every line reaches the file with its own write, at the file's end even
    // after someone else truncated it. A FIFO or folder is refused at once, never waited on.
    QString error;
    auto file = openForAppending(path, &error);
    if (!file) {
        // A file that cannot be opened is reported once on standard error and the trace simply
        // stays off; the simulator goes on without it.
        std::fprintf(stderr, "kvapi simulator: %s: cannot open the trace file: %s\n",
                     qUtf8Printable(path), qUtf8Printable(error));
        return;
    }
    file_ = std::move(file);
}

Trace::~Trace() = default;

void Trace::write(const QByteArray& object, const char* operation, const QByteArray& arguments,
                  const char* outcome)
{
    if (!file_)
        return;
    QByteArray line;
    // The 48 extra bytes leave room for the separators, the operation name and a short outcome, so
    // the appends below rarely grow the buffer.
    line.reserve(object.size() + arguments.size() + 48);
    line += object;
    line += ' ';
    line += operation;
    line += '(';
    line += arguments;
    line += ')';
    if (outcome) {
        line += " -> ";
        line += outcome;
    }
    line += '\n';
    file_->write(line);
}

QByteArray Trace::numbers(std::initializer_list<long long> values)
{
    QByteArray text;
    for (long long value : values) {
        // Commas go only between values: {3, -1, 40} gives "3,-1,40", and an empty list gives
        // empty text.
        if (!text.isEmpty())
            text += ',';
        text += QByteArray::number(value);
    }
    return text;
}

QByteArray Trace::escaped(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray Trace::quoted(const QByteArray& text)
{
    // For example, a"b comes out as "a\"b".
    return '"' + escaped(text) + '"';
}
