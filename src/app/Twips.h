#pragma once

#include <QRect>
#include <QtGlobal>

// Window layouts are written in twips, as the operators' older screens were measured: 15 twips
// make one pixel.
namespace Twips {

inline constexpr int kPerPixel = 15;
// The older windows' heights include the title bar and borders: this much of them.
inline constexpr int kNonClientHeight = 450;

inline int px(int twips) { return qRound(static_cast<double>(twips) / kPerPixel); }
inline QRect rect(int x, int y, int width, int height) { return QRect(px(x), px(y), px(width), px(height)); }

} // namespace Twips
