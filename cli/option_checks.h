// Validators for option values, so that a bad value is wrong usage (exit 2)
// found while parsing, before any file is touched.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace kestrine::cli {

// The table's keys as "1440, 720, ... or 1232".
std::string formatKeyList();

// A key of the format table, compared as the engine compares keys.
CLI::Validator formatKeyCheck();

// A root directory size: a multiple of 16 from 16 to 65,520.
CLI::Validator rootEntriesCheck();

// 1 to 8 hexadecimal digits.
CLI::Validator serialCheck();

// The number of an OEM code page that the host's iconv offers as a single-byte
// page keeping ASCII (437, 850, ...).
CLI::Validator codePageCheck();

} // namespace kestrine::cli
