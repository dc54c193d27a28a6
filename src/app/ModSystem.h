#pragma once

#include "IDesktop.h"

#include <QString>

// Process-wide paths and flags, the base-path file and the configuration-file dialog.
extern QString gBasePath;
// Set by the wait dialog and the stop buttons, polled by plan runs.
extern bool gCancelRequested;

namespace ModSystem {

// The application folder: the folder of the executable unless set otherwise (tests, --app-dir).
QString AppPath();
void SetAppPath(const QString& folder);

// The user's own data folder of this application (~/.local/share/Trelvo): demo set-up, copies
// kept by saves. Not created here.
QString UserDataFolder();

// The base folder named by BasePath.ini in the application folder (see the file's rules); a name
// beginning with "~/" is in the user's home and is made when missing.
QString ReadBasePath();

// Runs the configuration-file dialog: mode 1 save, 0 open, anything else choose. Returns the
// full path, or an empty text when cancelled. `dlg` keeps its last file name between calls.
QString GetConfigFileName(IDesktop::FileDialog& dlg, int mode);

} // namespace ModSystem
