// --partition N, which every command that opens an image takes: the volume of
// a hard-disk image to work on. Without it, an image's only FAT volume.
#pragma once

namespace CLI {
class App;
}

namespace kestrine::cli {

// 0 when the option is not given; a given value is 1 or more (checked while
// parsing, so that 0 or a word is wrong usage).
void addPartitionOption(CLI::App& command, unsigned& partition);

} // namespace kestrine::cli
