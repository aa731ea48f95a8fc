// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of the about box: name and version line, description, copyright and licence notes,
// then the complete GNU GPL version 3 and GNU LGPL version 3. The licence texts are verbatim
// copies of the published texts kept as resources (":/licenses/GPL-3", ":/licenses/LGPL-3").

#include <QString>

// The whole about text, with "{{version}}" still in its first line for the dialog to replace.
// The short blocks are translatable in the context "DlgAbout"; the licence texts are not.
// Blocks are separated by one empty line; line breaks are line feeds.
QString aboutText();

// The GNU GPL text up to and including "END OF TERMS AND CONDITIONS", without the appendix
// "How to Apply These Terms to Your New Programs" that follows it, and without trailing blank
// lines. A text without that appendix is returned without its trailing blank lines only.
QString gplWithoutAppendix(const QString& gpl);
