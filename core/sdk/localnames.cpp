// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk/localnames.h"

#include <QTextCodec>

namespace {

// UTF-8 in which a byte outside a valid sequence becomes U+DC80 + (byte - 0x80) and back. Only
// the shortest form of a code point outside the surrogates counts as valid, so that every
// character decodes from exactly one byte sequence and encodes back to it: an encoded surrogate
// (ED A0..BF ..) is three escaped bytes, never a character that would encode otherwise. No
// byte-order mark is written or taken away: a name keeps all its bytes.
class EscapingUtf8Codec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8-EscapedBytes"); }
    // Not IANA's 106 for UTF-8, so that a codec looked up by that number is still Qt's own.
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override;
    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override;
};

// The length of the sequence `lead` begins and the range its second byte must lie in; 0 for a
// byte that begins none.
int sequenceLength(unsigned char lead, unsigned char& low, unsigned char& high)
{
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0)
            low = 0xA0;   // no overlong form
        else if (lead == 0xED)
            high = 0x9F;   // no surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0)
            low = 0x90;   // no overlong form
        else if (lead == 0xF4)
            high = 0x8F;   // nothing above U+10FFFF
        return 4;
    }
    return 0;
}

void appendEscaped(QString& out, unsigned char byte)
{
    out += QChar(static_cast<char16_t>(0xDC00 + byte));
}

QString EscapingUtf8Codec::convertToUnicode(const char* in, int length, ConverterState* state) const
{
    // The start of a sequence the previous piece ended in, when decoding piece by piece.
    QByteArray bytes;
    if (state && state->remainingChars > 0) {
        for (int i = 0; i < state->remainingChars; ++i)
            bytes += static_cast<char>((state->state_data[0] >> (8 * i)) & 0xFF);
        state->remainingChars = 0;
        state->state_data[0] = 0;
    }
    bytes.append(in, length);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int size = bytes.size();

    QString out;
    out.reserve(size);
    int i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            out += QChar(static_cast<char16_t>(lead));
            ++i;
            continue;
        }
        unsigned char low = 0;
        unsigned char high = 0;
        const int needed = sequenceLength(lead, low, high);
        int valid = needed > 0 ? 1 : 0;   // bytes of the sequence that fit so far
        while (valid > 0 && valid < needed && i + valid < size) {
            const unsigned char next = data[i + valid];
            const bool fits = valid == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!fits)
                break;
            ++valid;
        }
        if (needed > 0 && valid == needed) {
            char32_t code = lead & (0xFF >> (needed + 1));
            for (int k = 1; k < needed; ++k)
                code = (code << 6) | (data[i + k] & 0x3F);
            if (code >= 0x10000) {
                out += QChar(QChar::highSurrogate(code));
                out += QChar(QChar::lowSurrogate(code));
            } else {
                out += QChar(static_cast<char16_t>(code));
            }
            i += needed;
            continue;
        }
        if (state && needed > 0 && i + valid == size) {
            // The piece ends inside a sequence that may still be valid: the next piece decides.
            for (int k = 0; k < valid; ++k)
                state->state_data[0] |= static_cast<uint>(data[i + k]) << (8 * k);
            state->remainingChars = valid;
            break;
        }
        appendEscaped(out, lead);
        ++i;
    }
    return out;
}

QByteArray EscapingUtf8Codec::convertFromUnicode(const QChar* in, int length,
                                                 ConverterState* state) const
{
    const char replacement =
        state && (state->flags & ConvertInvalidToNull) ? '\0' : '?';
    QByteArray out;
    out.reserve(length * 3);
    // A high surrogate that ended the previous piece.
    char16_t pending = 0;
    if (state && state->remainingChars > 0) {
        pending = static_cast<char16_t>(state->state_data[0]);
        state->remainingChars = 0;
        state->state_data[0] = 0;
    }
    auto invalid = [&] {
        out += replacement;
        if (state)
            ++state->invalidChars;
    };
    auto appendCode = [&out](char32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (int i = 0; i < length; ++i) {
        const char16_t u = in[i].unicode();
        if (pending) {
            const char16_t high = pending;
            pending = 0;
            if (QChar::isLowSurrogate(u)) {
                appendCode(QChar::surrogateToUcs4(high, u));
                continue;
            }
            invalid();
        }
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < length) {
                pending = u;
            } else if (state) {
                state->state_data[0] = u;   // its partner comes with the next piece
                state->remainingChars = 1;
            } else {
                invalid();
            }
        } else if (QChar::isLowSurrogate(u)) {
            const int byte = escapedByte(u);
            if (byte >= 0)
                out += static_cast<char>(byte);
            else
                invalid();
        } else {
            appendCode(u);
        }
    }
    if (pending && state) {
        state->state_data[0] = pending;
        state->remainingChars = 1;
    } else if (pending) {
        invalid();
    }
    return out;
}

}   // namespace

std::string pathToStdString(const QString& path)
{
    return escapingUtf8Codec()->fromUnicode(path).toStdString();
}

QString pathFromStdString(const std::string& path)
{
    return escapingUtf8Codec()->toUnicode(path.data(), static_cast<int>(path.size()));
}

QTextCodec* escapingUtf8Codec()
{
    // Qt's codec registry takes the codec over and deletes it when the process ends.
    static QTextCodec* const codec = new EscapingUtf8Codec;
    return codec;
}

bool useEscapingLocaleCodec()
{
#ifdef Q_OS_WIN
    // Names reach the program as UTF-16 there, never through the locale's codec.
    return false;
#endif
    QTextCodec* const locale = QTextCodec::codecForLocale();
    if (locale == escapingUtf8Codec())
        return true;
    if (!locale || locale->mibEnum() != 106)
        return false;
    QTextCodec::setCodecForLocale(escapingUtf8Codec());
    return true;
}
