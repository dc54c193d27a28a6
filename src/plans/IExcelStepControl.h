#pragma once

#include <QString>

// What the instruction-book run needs of the window it runs under: the pause flag its buttons set,
// the message and count-down areas, the status line and the position display. The run window
// offers it; trelvo-cli offers its own on the terminal.
class IExcelStepControl {
public:
    virtual ~IExcelStepControl() = default;

    // Set by the pause, resume and continue buttons.
    virtual bool flgReturn() const = 0;
    // A pause: the message ("一時停止中" or a MSG text) with the resume button.
    virtual void ShowMessage(const QString& strMsg) = 0;
    // The end of a pause or of a counted-down wait; clears flgReturn.
    virtual void HideMessage() = 0;
    // A counted-down wait of iTime seconds with the continue button; then the remaining seconds.
    virtual void ShowWaitTime(int iTime) = 0;
    virtual void RefreshWaitTime(int iTime) = 0;
    // The status text ("3 / 5 指示行", with a skipped row's reason on a second line).
    virtual void ShowStatus(const QString& text) = 0;
    // The axes reached a row: refresh what shows their positions.
    virtual void ShowPositionAll() = 0;
};
