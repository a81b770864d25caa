// Everything a rename changes about an entry, taken as a whole so that undoing a
// rename puts back exactly what the entry was called. A naming field added to
// DiskEntry (a long name, case bits) belongs in this struct and its two functions.
#pragma once

#include "engine/disk_image.h"

#include <string>

struct EntryNameState {
    std::u16string shortName;

    bool operator==(const EntryNameState&) const = default;

    static EntryNameState Of(const kestrine::DiskEntry& entry) { return {entry.shortName}; }
    void ApplyTo(kestrine::DiskEntry& entry) const { entry.shortName = shortName; }
};
