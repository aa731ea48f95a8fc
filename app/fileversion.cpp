#include "fileversion.h"

// Placeholder until the version reader lands.

std::string fileVersionString(std::string)
{
    return {};
}

std::string systemFolder()
{
    return "C:\\Windows\\System32";
}

std::string commonFilesFolder()
{
    return "C:\\Program Files (x86)\\Common Files";
}
