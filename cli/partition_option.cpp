#include "cli/partition_option.h"

#include <CLI/CLI.hpp>

#include <charconv>

namespace kestrine::cli {

namespace {

// Linux numbers at most a few hundred partitions on one disk; a larger number
// is a typing mistake, not a partition.
constexpr unsigned kMaxPartitionNumber = 9999;

CLI::Validator partitionCheck() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            unsigned number = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            if (error == std::errc() && end == value.data() + value.size() && number >= 1 &&
                number <= kMaxPartitionNumber)
                return {};
            return "'" + value +
                   "' is not a partition number (1-4 primary, 5 and up logical partitions)";
        },
        "N");
}

} // namespace

void addPartitionOption(CLI::App& command, unsigned& partition) {
    command
        .add_option("--partition", partition,
                    "Partition of a hard-disk image: 1-4 primary, 5 and up logical (default: "
                    "the image's only FAT volume)")
        ->check(partitionCheck());
}

} // namespace kestrine::cli
