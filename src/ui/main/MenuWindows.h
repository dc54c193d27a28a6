#pragma once

#include <functional>

class IDevice;
class QWidget;

// The windows that the main window's menus open but other parts of the program build. Each
// registers its creator here, in RegisterWindows(); until one is registered the main window keeps
// its menu item disabled.
//
// The main window shows what a creator returns and deletes it afterwards: the drive options, the
// system options and the terminal modal over the main window, the teaching window modeless with
// the main window minimised and disabled until it is gone (it is deleted when closed).
namespace MenuWindows {

enum class Kind {
    DriveOptions,  // ツール → 駆動オプション(&D)...
    SystemOptions, // ツール → システムオプション(&O)...
    Terminal,      // 機器 → ターミナル画面(&T): gets the chosen device
    Teaching,      // ツール → ティーチング(&C): a window bound to a new manual plan
};

// `device` is the device chosen in the diagram for Terminal, null for the others.
using Creator = std::function<QWidget*(IDevice* device)>;

// Adds or replaces the creator of a kind (an empty creator removes it); returns the one it
// replaced, so a test can put it back.
Creator Register(Kind kind, Creator creator);
bool Has(Kind kind);
// Null when nothing is registered or the creator gives nothing.
QWidget* Create(Kind kind, IDevice* device = nullptr);

} // namespace MenuWindows
