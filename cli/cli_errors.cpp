#include "cli/cli_errors.h"

#include "engine/host_files.h"

namespace kestrine::cli {

CommandFailure::CommandFailure(std::u16string_view message)
    : std::runtime_error(toHostPath(message)) {}

} // namespace kestrine::cli
