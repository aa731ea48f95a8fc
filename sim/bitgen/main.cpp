// SPDX-License-Identifier: GPL-3.0-or-later
// vozavi-bitgen: writes one FPGA configuration file in the .bit layout (see bitgen.h), for tests
// and for the sample files of the demo cameras.
//
//   vozavi-bitgen --model 4 --style current --config-bytes 2192000 glimmerix.bit

#include "bitgen.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// Writes one .bit-layout file from command-line options. main fills a bitgen::Bitstream step by
// step and reports each bad value through fail, which prints it with the tool's name and gives the
// exit status 1. The order of the steps matters: the seed goes into the design name, and the
// design name, part and synchronisation choice set the header length that --file-size is converted
// with. generate then builds the bytes, and the file counts as written only if the open, a full
// write and the flush all succeed.
int fail(const QString& text)
{
    std::fprintf(stderr, "vozavi-bitgen: %s\n", qPrintable(text));
    return 1;
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes an FPGA configuration file in the .bit layout."));
    parser.addHelpOption();
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("Model code carried by the UserID (0 to 65534)."), QStringLiteral("code"),
                                   QStringLiteral("0"));
    const QCommandLineOption style(QStringLiteral("style"),
                                   QStringLiteral("Design name style: current, legacy or none (no UserID)."),
                                   QStringLiteral("style"), QStringLiteral("current"));
    const QCommandLineOption design(QStringLiteral("design"),
                                    QStringLiteral("Design name as given (overrides --model and --style)."),
                                    QStringLiteral("text"));
    const QCommandLineOption part(QStringLiteral("part"), QStringLiteral("Part name."),
                                  QStringLiteral("text"), QStringLiteral("7a35tcsg324"));
    const QCommandLineOption bytes(QStringLiteral("config-bytes"),
                                   QStringLiteral("Bytes of configuration words after the synchronisation word."),
                                   QStringLiteral("count"), QStringLiteral("4096"));
    const QCommandLineOption fileSize(QStringLiteral("file-size"),
                                      QStringLiteral("Size of the whole file (overrides --config-bytes)."),
                                      QStringLiteral("bytes"));
    const QCommandLineOption noSync(QStringLiteral("no-sync"),
                                    QStringLiteral("Leave out the 32-bit synchronisation word, as files of older parts do."));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the configuration words."), QStringLiteral("number"),
                                  QStringLiteral("1"));
    parser.addOptions({model, style, design, part, bytes, fileSize, noSync, seed});
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("File to write."));
    // process prints help or a parse error and ends the program itself, so the code below sees
    // only options that parsed.
    parser.process(application);

    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("name one output file"));

    bool ok = false;
    bitgen::Bitstream bitstream;
    // Parsed before the design name, which derives its SW_CRC digits from it.
    bitstream.seed = parser.value(seed).toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--seed takes an unsigned number"));
    const qulonglong configurationBytes = parser.value(bytes).toULongLong(&ok);
    // 0x10000000 is the 256 MiB that the message names.
    if (!ok || configurationBytes > 0x10000000)
        return fail(QStringLiteral("--config-bytes takes a count up to 256 MiB"));
    bitstream.configurationBytes = static_cast<std::size_t>(configurationBytes);
    bitstream.syncWord = !parser.isSet(noSync);
    bitstream.partName = parser.value(part).toStdString();

    // A given --design is used as it stands, so --model and --style are then neither read nor
    // checked.
    if (parser.isSet(design)) {
        bitstream.designName = parser.value(design).toStdString();
    } else {
        const int code = parser.value(model).toInt(&ok);
        if (!ok || code < 0 || code > bitgen::MaxModelCode)
            return fail(QStringLiteral("--model takes a code from 0 to 65534"));
        const QString name = parser.value(style);
        // For example, --model 4 --style legacy gives the design name
        // design.ncd;UserID=0xFFFF0004.
        bitgen::HeaderStyle headerStyle = bitgen::HeaderStyle::Current;
        if (name == QLatin1String("legacy"))
            headerStyle = bitgen::HeaderStyle::Legacy;
        else if (name == QLatin1String("none"))
            headerStyle = bitgen::HeaderStyle::NoUserId;
        else if (name != QLatin1String("current"))
            return fail(QStringLiteral("--style is current, legacy or none"));
        bitstream.designName = bitgen::designName(headerStyle, code, bitstream.seed);
    }

    // Converted last, after every field that headerLength counts is set; with the default options,
    // --file-size 4263 yields 4096 configuration bytes.
    if (parser.isSet(fileSize)) {
        const qulonglong size = parser.value(fileSize).toULongLong(&ok);
        if (!ok || size > 0x10000000)
            return fail(QStringLiteral("--file-size takes a size up to 256 MiB"));
        bitstream.configurationBytes =
            bitgen::configurationBytesForFileSize(bitstream, static_cast<std::size_t>(size));
        // 0 also covers a size exactly equal to the bytes before the words, so such a file is
        // refused.
        if (bitstream.configurationBytes == 0)
            return fail(QStringLiteral("--file-size is too small for the header"));
    }

    const std::vector<std::uint8_t> file = bitgen::generate(bitstream);
    // Empty only when a text field exceeds its 2-byte length; a file with no configuration words
    // still has its header.
    if (file.empty())
        return fail(QStringLiteral("a text field is too long"));

    const QString path = parser.positionalArguments().constFirst();
    QFile out(path);
    // A short write or a failed flush counts as a failure, just like a failed open.
    if (!out.open(QIODevice::WriteOnly)
        || out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()))
               != static_cast<qint64>(file.size())
        || !out.flush())
        return fail(QStringLiteral("cannot write %1").arg(path));
    return 0;
}
