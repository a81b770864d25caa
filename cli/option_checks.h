// Validators for option values, so that a bad value is wrong usage (exit 2)
// found while parsing, before any file is touched.
#pragma once

#include <CLI/CLI.hpp>

namespace kestrine::cli {

// A key of the format table, compared as the engine compares keys.
CLI::Validator formatKeyCheck();

// 1 to 8 hexadecimal digits.
CLI::Validator serialCheck();

// The number of an OEM code page that the host's iconv offers as a single-byte
// page keeping ASCII (437, 850, ...).
CLI::Validator codePageCheck();

} // namespace kestrine::cli
