// The main window's dialog template and menu bar.
#pragma once

#include "ui/Afx.h"

const DialogTemplate& dovaDlgTemplate();
// Menu bar: File, Tools (with the virtual-camera popup at position 4 and the
// streaming popup at 6), Help.
HMENU createMainMenu();
// The tray icon's popup: About, Show/Hide, Exit.
HMENU createTrayMenu();

// Menu commands.
enum : UINT {
    ID_FILE_EXIT = 32772,
    ID_TOOLS_GRAPHICBROWSER = 32773,
    ID_TOOLS_SHOWTRACKINGPOINTS = 32774,
    ID_TOOLS_OPTIONS = 32775,
    ID_TOOLS_VIRTUALWEBCAM_START = 32778,
    ID_TOOLS_VIRTUALWEBCAM_STOP = 32779,
    ID_HELP_VISITDOVA = 32780,
    ID_HELP_ABOUT = 32781,
    ID_TRAY_SHOWHIDE = 32783,
    ID_TOOLS_STREAMING_STREAMTOTVON = 32786,
    ID_HELP_MANUAL = 32787,
    ID_TOOLS_VIDEOCAMERA = 32788,
    ID_TOOLS_RECORD = 32789,
    ID_TOOLS_MOUSEHELP = 32790,
    ID_TOOLS_CHANGEBACKGROUND = 32791,
    ID_TOOLS_FULLSCREEN = 32792,
    IDM_ABOUTBOX = 16,
};
