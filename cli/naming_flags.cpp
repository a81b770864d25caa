#include "cli/naming_flags.h"

#include <CLI/CLI.hpp>

#include "cli/option_checks.h"

namespace kestrine::cli {

NamingOptions NamingFlags::options() const {
    NamingOptions naming;
    naming.longNames = !dosNames;
    // The default page is built only when a name needs it: most commands never
    // meet a byte above 0x7F, and building a page loads iconv's converter.
    if (codePage != kDefaultCodePage)
        naming.codePage = CodePage::find(codePage);
    return naming;
}

void addNamingFlags(CLI::App& command, NamingFlags& flags, NameUse use) {
    const char* help = "";
    switch (use) {
    case NameUse::Makes:
        help = "8.3 names only: new names get no long name and no case bits, and output shows "
               "8.3 names";
        break;
    case NameUse::Prints:
        help = "8.3 names only: output shows 8.3 names in upper case";
        break;
    case NameUse::Writes:
        help = "8.3 names only: host files and folders get the 8.3 names in upper case";
        break;
    case NameUse::Matches:
        help = "8.3 names only (paths match long and 8.3 names either way)";
        break;
    case NameUse::None:
        help = "8.3 names only (taken by every command; this one makes and shows no names)";
        break;
    }
    command.add_flag("--dos-names", flags.dosNames, help);
    command
        .add_option("--codepage", flags.codePage,
                    "OEM code page of the bytes 0x80-0xFF of 8.3 names and labels (default 437)")
        ->check(codePageCheck());
}

} // namespace kestrine::cli
