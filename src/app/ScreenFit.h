#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Every window inside the screen's free area (a 1366 x 768 laptop is a common lab PC): no window
// opens with its stop button or its closing buttons beyond an edge.
namespace ScreenFit {

// The frame the window manager puts around a window: the window's own once it is shown, before
// that the frame of another shown window, else a usual title bar and border.
QMargins FrameMargins(const QWidget* window);
// Where a window of `size` (without frame) goes so that it and its frame lie inside `area`:
// `wanted` (its current top-left) moved in as little as needed; a window larger than the area
// starts at the area's top-left.
QRect Placed(const QRect& area, const QMargins& frame, const QPoint& wanted, const QSize& size);
// Shrinks the window to the free area (as far as its minimum size lets it) and moves it inside.
void Fit(QWidget* window);
// Centres the window in its screen's free area after its layout has taken its size, then fits it.
void Centre(QWidget* window);
// From now on every window is fitted when it is shown and when it grows while shown.
void Install();

} // namespace ScreenFit
