/*
 * Maps a command id to its prompt through a single switch. The strings are literals, so the caller
 * must not free them, and each needs its "\n" because the text before and after it is shown in
 * different places.
 */
#include "ui/CommandPrompts.h"

#include "ui/CommandIds.h"

namespace command {

const char* ImageCommandPrompt(int id) {
    switch (id) {
    case ID_IMAGE_ADD_FILES:
        return "Add files from disk to the image\nAdd Files";
    case ID_IMAGE_ADD_FOLDER:
        return "Add a folder and everything in it to the image\nAdd Folder";
    case ID_IMAGE_NEW_FOLDER:
        return "Create a new folder in the image\nNew Folder";
    case ID_IMAGE_EXTRACT:
        return "Copy the selected items out to a folder on disk\nExtract";
    case ID_IMAGE_DELETE:
        return "Remove the selected items from the image\nDelete";
    case ID_IMAGE_RENAME:
        return "Rename the selected item\nRename";
    case ID_IMAGE_UP_ONE_LEVEL:
        return "Go to the parent folder\nUp One Level";
    case ID_IMAGE_CHANGE_LABEL:
        return "Change the disk's volume label\nVolume Label";
    case ID_IMAGE_BOOT_SECTOR:
        return "Edit the boot sector's OEM string, serial number and text\nBoot Sector";
    case ID_IMAGE_DEFRAGMENT:
        return "Lay the image out afresh, every file in one piece, when it is next "
               "saved\nDefragment";
    // This id, 57642, lies far from the run 32771 to 32780 of the other cases, so a range check
    // could not replace the switch.
    case ID_EDIT_SELECT_ALL:
        return "Select the entire document\nSelect All";
    default:
        return nullptr;
    }
}

} // namespace command
