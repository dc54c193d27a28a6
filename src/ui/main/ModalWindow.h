#pragma once

class QWidget;

// Shows a window modal over `owner` and returns when it is closed or hidden; the window is deleted
// afterwards. A dialog runs its own loop; any other window is made application-modal and waited
// for. A window without a parent becomes a window of `owner`, so that it stays above it.
namespace ModalWindow {

void Show(QWidget* owner, QWidget* window);

} // namespace ModalWindow
