// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names and arguments as the system hands them over: bytes. On a UTF-8 system Qt decodes
// them as UTF-8, and a name that is not valid UTF-8 (written on an older system, copied from a
// camera's card) would lose its odd bytes to U+FFFD: the program could neither open the file nor
// name it. The codec here decodes UTF-8 as usual and keeps each byte that is not part of a valid
// sequence as the lone surrogate U+DC80 + (byte - 0x80), which it encodes back to that byte. As
// the codec for the locale it serves QCoreApplication::arguments(), QFile::encodeName() and
// decodeName(), folder listings and the file dialog, so that every such name round-trips.
// A lone surrogate is no character: where a name is shown, the byte is written as an escape.

#include <QString>

#include <string>

class QTextCodec;

// The codec; one instance for the process, owned by Qt's codec registry.
QTextCodec* escapingUtf8Codec();

// Makes escapingUtf8Codec() the codec for the locale when the locale's codec is UTF-8 (any other
// 8-bit codec already maps every byte to a character and back). Called by both programs once
// the application object exists and before the arguments are read. True when installed.
bool useEscapingLocaleCodec();

// A path through a std::string and back: UTF-8, with the bytes a name holds outside UTF-8 kept
// as they were, so that the name comes back as it went.
std::string pathToStdString(const QString& path);
QString pathFromStdString(const std::string& path);

// The byte a lone surrogate of escapingUtf8Codec() stands for, or -1 when `code` is none.
inline int escapedByte(char16_t code)
{
    return code >= 0xDC80 && code <= 0xDCFF ? code - 0xDC00 : -1;
}
