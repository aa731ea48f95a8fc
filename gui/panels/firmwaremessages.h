// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware controller reports in English, the same texts for the window, the terminal
// program, the activity log's parsers and the update clock. The window shows them in its own
// language: a fixed message is looked up as it is (the core marks them for translation in the
// context "FirmwareController"); a message with a file name, an address, a count or a percentage
// is matched against the patterns below and translated with its values put back.

#include <QString>

QString firmwareMessageText(const QString& english);
