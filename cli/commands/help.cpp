// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandtable.h"
#include "exitcode.h"
#include "terminal.h"

// The command line has checked the argument: a command of the table, or none.
int showHelp(CommandContext& context)
{
    const cli::Command* about =
        context.arguments.isEmpty() ? nullptr : cli::findCommand(context.argument());
    writeText(stdout, about ? cli::commandHelp(*about) : cli::globalHelp());
    return ExitSuccess;
}
