// Booting disk images in QEMU for the boot tests, and reading what the guest
// showed: its serial console, or the text screen itself for boot code that
// prints only through the BIOS.
#pragma once

#include <filesystem>
#include <string>

#include "support/run_command.h"

namespace kestrine::test {

// Seconds one boot may take; without KVM a boot takes a few.
inline constexpr int kBootSeconds = 180;

// A syslinux module in the places Debian installs them; empty when missing.
std::filesystem::path syslinuxModule(const std::string& name);

// The console without its terminal escapes: with -nographic the BIOS mirrors the
// screen onto the serial port, and its cursor moves can fall inside a line.
std::string withoutEscapes(const std::string& text);

// Boots the raw hard-disk image in QEMU and returns the 80x25 text screen, one
// line each, trailing spaces dropped, once `expected` shows on it or after
// `seconds`. Guest memory is read through the monitor, so nothing in the
// guest needs a serial port. Empty when QEMU could not be run.
std::string bootScreen(const std::filesystem::path& image, const std::string& expected,
                       int seconds);

// True when qemu-system-x86_64 can be run.
bool haveQemu();

} // namespace kestrine::test
