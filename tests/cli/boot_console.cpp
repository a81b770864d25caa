/*
 * Boots a disk image in QEMU and recovers the guest's text screen from a dump of its video memory.
 * A shell loop feeds commands to QEMU's monitor through a pipe and watches the dump file for the
 * expected text. The last dump is then decoded into plain lines. Separate helpers look up boot
 * modules and programs and clean captured console text.
 */
#include "cli/boot_console.h"

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {

namespace fs = std::filesystem;

fs::path syslinuxModule(const std::string& name) {
    for (const char* folder : {"/usr/lib/syslinux/modules/bios", "/usr/share/syslinux"}) {
        fs::path path = fs::path(folder) / name;
        if (fs::exists(path))
            return path;
    }
    return {};
}

std::string withoutEscapes(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1B') {
            plain += text[i];
            continue;
        }
        // A sequence opened by ESC [ runs up to its first byte from '@' to '~'. In "a ESC[2J b"
        // the skip stops on 'J' and the outer loop steps past it. Other escapes lose ESC and one
        // character.
        if (i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~'))
                ++i;
        } else {
            ++i;
        }
    }
    return plain;
}

bool haveQemu() {
    return haveProgram("qemu-system-x86_64") && haveProgram("timeout");
}

namespace {

// Single quotes for the shell.
std::string quoted(const std::string& text) {
    // A quote inside closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// The screen's characters: every other byte of the text buffer at 0xB8000.
std::string screenText(const std::string& memory) {
    std::string text;
    for (size_t row = 0; row < 25; ++row) {
        std::string line;
        for (size_t column = 0; column < 80; ++column) {
            // Each cell takes two bytes, so row 1 starts at byte 160. Cells beyond a short dump
            // read as spaces.
            const size_t at = (row * 80 + column) * 2;
            const char c = at < memory.size() ? memory[at] : ' ';
            line += (c >= 0x20 && c < 0x7F) ? c : ' ';
        }
        // On a blank line the search gives npos, and npos + 1 is 0, so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace

std::string bootScreen(const fs::path& image, const std::string& expected, int seconds) {
    TempDir dir;
    const std::string dump = (dir / "screen.bin").string();
    // Twice a second the monitor saves the text buffer; the loop ends as soon
    // as the text shows (attribute bytes are control characters and dropped).
    const std::string feeder = "i=0; while [ $i -lt " + std::to_string(seconds * 2) +
                               " ]; do sleep 0.5; echo 'pmemsave 0xb8000 4000 \"" + dump +
                               "\"'; sleep 0.2; if [ -f " + quoted(dump) +
                               " ] && tr -d '\\000-\\037' < " + quoted(dump) + " | grep -q -F " +
                               quoted(expected) + "; then break; fi; i=$((i+1)); done; echo quit";
    const std::string qemu = "timeout " + std::to_string(seconds + 30) +
                             " qemu-system-x86_64 -display none -monitor stdio -no-reboot "
                             "-drive file=" +
                             quoted(image.string()) + ",format=raw >/dev/null 2>&1";
    // Only -1 counts as a failed run. After another exit code, such as the one from timeout, the
    // last dump is still read.
    const CommandResult run = runCommand({"sh", "-c", "(" + feeder + ") | " + qemu});
    if (run.exitCode == -1)
        return {};
    return screenText(fileText(dump));
}

} // namespace kestrine::test
