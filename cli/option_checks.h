// Validators for option values, so that a bad value is wrong usage (exit 2)
// found while parsing, before any file is touched.
#pragma once

#include <CLI/CLI.hpp>

namespace kestrine::cli {

// A key of the format table, compared as the engine compares keys.
CLI::Validator formatKeyCheck();

// 1 to 8 hexadecimal digits.
CLI::Validator serialCheck();

} // namespace kestrine::cli
