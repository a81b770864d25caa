// Command ids shared by the menus, the toolbar, the accelerators and the views.
// They keep the numbers of the original resources, so stored layouts and any
// code that names a command by number keep meaning the same command.
#pragma once

namespace command {

inline constexpr int ID_IMAGE_ADD_FILES = 32771;
inline constexpr int ID_IMAGE_ADD_FOLDER = 32772;
inline constexpr int ID_IMAGE_NEW_FOLDER = 32773;
inline constexpr int ID_IMAGE_EXTRACT = 32774;
inline constexpr int ID_IMAGE_DELETE = 32775;
inline constexpr int ID_IMAGE_RENAME = 32776;
inline constexpr int ID_IMAGE_UP_ONE_LEVEL = 32777;
inline constexpr int ID_IMAGE_CHANGE_LABEL = 32778;
inline constexpr int ID_IMAGE_BOOT_SECTOR = 32779;
inline constexpr int ID_IMAGE_DEFRAGMENT = 32780;
inline constexpr int ID_EDIT_SELECT_ALL = 57642;
// Handled by the main frame: they act on the whole document, not on a selection.
inline constexpr int ID_FILE_NEW_OF_FORMAT = 32790;
inline constexpr int ID_IMAGE_CHANGE_FORMAT = 32791;
inline constexpr int ID_FILE_NEW_HARD_DISK = 32792;

inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_EDIT_REDO = 57644;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int ID_VIEW_SMALLICON = 59408;
inline constexpr int ID_VIEW_LARGEICON = 59409;
inline constexpr int ID_VIEW_LIST = 59410;
inline constexpr int ID_VIEW_DETAILS = 59411;
inline constexpr int ID_VIEW_LINEUP = 59412;
inline constexpr int ID_VIEW_BYNAME = 59413;
inline constexpr int ID_VIEW_CUSTOMIZE = 126;

inline constexpr int ID_VIEW_APPLOOK_WIN_2000 = 205;
inline constexpr int ID_VIEW_APPLOOK_OFF_XP = 206;
inline constexpr int ID_VIEW_APPLOOK_WIN_XP = 207;
inline constexpr int ID_VIEW_APPLOOK_OFF_2003 = 208;
inline constexpr int ID_VIEW_APPLOOK_VS_2005 = 209;
inline constexpr int ID_VIEW_APPLOOK_VS_2008 = 210;
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_BLUE = 215;
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_BLACK = 216;
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_SILVER = 217;
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_AQUA = 218;
inline constexpr int ID_VIEW_APPLOOK_WINDOWS_7 = 219;

inline constexpr int ID_VIEW_LONG_NAMES = 240;
inline constexpr int ID_VIEW_CODEPAGE_437 = 241;
inline constexpr int ID_VIEW_CODEPAGE_850 = 242;

// The status bar's pane ids.
inline constexpr int ID_SEPARATOR = 0;
inline constexpr int ID_INDICATOR_DISK = 120;
inline constexpr int ID_INDICATOR_FILES = 121;
inline constexpr int ID_INDICATOR_FOLDER = 309;
inline constexpr int ID_INDICATOR_GAUGE = 313;

// The file list's context menu.
inline constexpr int IDR_POPUP_IMAGE = 311;

} // namespace command
