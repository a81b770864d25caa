// The prompt strings of the commands the file list handles, shared by the main
// menu and the list's context menu: the status-bar prompt, "\n", the tooltip.
#pragma once

namespace command {

// Null for an id the file list does not handle.
const char* ImageCommandPrompt(int id);

} // namespace command
