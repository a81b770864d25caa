// --dos-names and --codepage, which every command takes: how names are made,
// shown and matched, and what the bytes 0x80-0xFF of 8.3 names and labels mean.
#pragma once

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"

namespace CLI {
class App;
}

namespace kestrine::cli {

struct NamingFlags {
    bool dosNames = false;
    unsigned codePage = kDefaultCodePage;

    // The options for the engine; the code page was checked while parsing.
    NamingOptions options() const;
};

// What --dos-names changes for a command, which its help says.
enum class NameUse {
    Makes,   // the command makes names and prints paths (add, mkdir, rename)
    Prints,  // it prints names or paths (list)
    Writes,  // it writes host files under the names (extract)
    Matches, // it only finds entries by the paths given (rm)
    None,    // it neither makes nor shows names
};

void addNamingFlags(CLI::App& command, NamingFlags& flags, NameUse use = NameUse::Makes);

} // namespace kestrine::cli
