// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The portable half of the file version probe: a reader of the version resource of a Windows
// PE file (32-bit PE32 and 64-bit PE32+), and the mapping of Windows paths onto the Windows drive
// of a Wine prefix. The reader never runs or loads the file; it treats it as untrusted bytes,
// never reads outside them, bounds every loop and answers any malformed input with the empty
// text. Both twins of fileVersionString format their result with formatFileVersion.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

// The four 16-bit numbers of a file version (most-significant word first) in decimal, joined by
// dots: 0x000A0000, 0x4A610001 gives "10.0.19041.1".
std::string formatFileVersion(std::uint32_t versionMs, std::uint32_t versionLs);

// The file version of the PE image held in data[0, size), or the empty text when the bytes are
// not a PE image, carry no version resource, or anything on the way to it is out of bounds or
// malformed. Of several languages of the version resource the language-neutral one is taken,
// else U.S. English (0x409), else the first one listed.
std::string peVersionFromBytes(const unsigned char* data, std::size_t size);

inline std::string peVersionFromBytes(const QByteArray& bytes)
{
    return peVersionFromBytes(reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size()));
}

// The file version of the PE file at a host path; the empty text when it is not a readable
// regular file or peVersionFromBytes finds no version.
std::string peVersionFromFile(const QString& path);

// The Windows drive of the user's Wine prefix: $WINEPREFIX/drive_c, or ~/.wine/drive_c when
// WINEPREFIX is unset or empty.
QString wineDriveC();

// Where a Windows path lies on this host. A path beginning with "C:\" (either letter case, "\" or
// "/" as separators) is looked up under driveC, each component matched without regard to letter
// case as Windows does; an exact match is preferred. The empty text when a component is not
// found. Any other path is returned as it is.
QString hostPathForWindowsPath(const std::string& path, const QString& driveC);
