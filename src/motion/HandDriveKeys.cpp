/*
 * Maps the keyboard of hand-driving windows onto axis actions, and builds the key-map, speed and
 * readout labels. A window first normalizes a key with Unshifted and checks it with IsMapped. It
 * then finds the axis from the modifiers with AxisOf and hands both to Press, which runs the
 * action through CHandDriveInput. The 1..4 keys only change the caller's speed index, which later
 * Q/W presses read. KeyMapEntries, Unbreakable and KeyMapText build the text of the key-map label,
 * and KeyMapLabel also marks the window so that Esc stops all axes there; PressTracker watches
 * every release of the application so that the input can ask whether a key or button is still
 * held.
 */
#include "HandDriveKeys.h"

#include "motion/CControlAxis.h"
#include "motion/CHandDriveInput.h"
#include "motion/StopAllKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QStringList>

namespace HandDriveKeys {

// Only the symbols of the digits 1..4 are folded back: Shift+2 arrives as Key_At on US layouts or
// Key_QuoteDbl on Japanese ones and becomes Key_2. Every other key passes unchanged.
int Unshifted(int key) {
    switch (key) {
    case Qt::Key_Exclam:
        return Qt::Key_1;
    case Qt::Key_At:       // US layouts
    case Qt::Key_QuoteDbl: // Japanese layouts
        return Qt::Key_2;
    case Qt::Key_NumberSign:
        return Qt::Key_3;
    case Qt::Key_Dollar:
        return Qt::Key_4;
    default:
        return key;
    }
}

// Expects a key already passed through Unshifted: the digit symbols themselves are not in this
// list.
bool IsMapped(int key) {
    switch (key) {
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_Q:
    case Qt::Key_W:
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_K:
    case Qt::Key_L:
    case Qt::Key_H:
    case Qt::Key_R:
    case Qt::Key_Z:
        return true;
    default:
        return false;
    }
}

// Keypad and other modifier bits are masked off, then only four exact combinations count, so Alt
// alone or Ctrl+Alt give -1. Example: Shift+Ctrl with axes 2 picks axis 2, which is not below 2,
// so the result is -1.
int AxisOf(Qt::KeyboardModifiers modifiers, int axes) {
    const Qt::KeyboardModifiers m =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    int axis = -1;
    if (m == Qt::ShiftModifier)
        axis = 0;
    else if (m == Qt::ControlModifier)
        axis = 1;
    else if (m == (Qt::ShiftModifier | Qt::ControlModifier))
        axis = 2;
    else if (m == (Qt::ShiftModifier | Qt::AltModifier))
        axis = 3;
    return axis < axes ? axis : -1;
}

void Press(CHandDriveInput& input, int axis, int key, int* speedIndex, const QString& forward,
           const QString& backward) {
    using Kind = CHandDriveInput::Kind;
    // Every jog here is key-sourced, so its hold is ended by a key release as the press probe
    // reports it.
    auto jog = [&](int speed, const QString& direction) {
        input.PressJog(CHandDriveInput::Source::Key, axis, speed, direction);
    };
    switch (key) {
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
        // The speed index is written by the action the input runs, and key 3 gives index 2. A
        // later Q or W press reads the index at the moment it is pressed.
        input.PressKey(Kind::Instant, axis,
                       [speedIndex, key](CControlAxis&) { *speedIndex = key - Qt::Key_1; });
        break;
    case Qt::Key_Q:
        jog(*speedIndex, forward);
        break;
    case Qt::Key_W:
        jog(*speedIndex, backward);
        break;
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
        // F1 gives speed 3, F2 speed 2, F3 speed 1 and F4 speed 0.
        jog(3 - (key - Qt::Key_F1), forward);
        break;
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
        // F5 gives speed 0, rising to speed 3 for F8.
        jog(key - Qt::Key_F5, backward);
        break;
    case Qt::Key_K:
        input.PressKey(Kind::Blocking, axis,
                       [axis, forward](CControlAxis& ca) { ca.BlockMove(axis, forward); });
        break;
    case Qt::Key_L:
        input.PressKey(Kind::Blocking, axis,
                       [axis, backward](CControlAxis& ca) { ca.BlockMove(axis, backward); });
        break;
    case Qt::Key_H:
        input.PressKey(Kind::Blocking, axis, [axis](CControlAxis& ca) { ca.ReturnH(axis); });
        break;
    case Qt::Key_R:
        input.PressKey(Kind::Blocking, axis, [axis](CControlAxis& ca) { ca.ReturnR(axis); });
        break;
    case Qt::Key_Z:
        input.PressKey(Kind::Instant, axis, [axis](CControlAxis& ca) { ca.Reset(axis); });
        break;
    default:
        break;
    }
}

// Every axis from 3 on, and any negative axis, falls to "Shift+Alt".
QString ModifierText(int axis) {
    switch (axis) {
    case 0:
        return QStringLiteral("Shift");
    case 1:
        return QStringLiteral("Ctrl");
    case 2:
        return QStringLiteral("Shift+Ctrl");
    default:
        return QStringLiteral("Shift+Alt");
    }
}

QString AxisLetter(int axis) {
    // The fourth as the axis beside X, as machine tools name it.
    static const char* const kLetters[] = {"X", "Y", "Z", "U"};
    // Beyond four axes the caption is the 1-based number: axis 4 gives "5".
    return axis >= 0 && axis < 4 ? QLatin1String(kLetters[axis]) : QString::number(axis + 1);
}

QStringList KeyMapEntries(int axes) {
    QStringList parts;
    // At most four modifier entries are listed, matching the four combinations AxisOf accepts.
    for (int a = 0; a < axes && a < 4; ++a)
        parts << ModifierText(a) + QStringLiteral(": ") + AxisLetter(a);
    parts << QStringLiteral("1～4: 速度") << QStringLiteral("Q/W・F1～F8: ジョグ")
          << QStringLiteral("K/L: ブロック移動") << QStringLiteral("H: 原点復帰")
          << QStringLiteral("R: 座標0に戻る") << QStringLiteral("Z: 座標値クリア")
          << QStringLiteral("Pause・Esc: 全軸停止");
    return parts;
}

QString Unbreakable(const QString& entry) {
    // Word joiners between the characters (Japanese text may otherwise break anywhere), the
    // space after a colon a no-break space.
    QString out;
    for (int i = 0; i < entry.size(); ++i) {
        // Example: "Z: A" becomes Z, joiner, colon, joiner, no-break space, joiner, A, so no line
        // break can fall inside the entry.
        if (i > 0) out += QChar(0x2060);
        out += entry.at(i) == QLatin1Char(' ') ? QChar(0x00A0) : entry.at(i);
    }
    return out;
}

QString KeyMapText(int axes) {
    QStringList parts;
    for (const QString& entry : KeyMapEntries(axes)) parts << Unbreakable(entry);
    // The two-space separators are the only ordinary spaces left, so the label wraps only between
    // entries.
    return parts.join(QStringLiteral("  "));
}

QLabel* KeyMapLabel(QWidget* window, int axes, QWidget* parent) {
    auto* label = new QLabel(KeyMapText(axes), parent);
    label->setObjectName(QStringLiteral("lblKeyMap"));
    label->setWordWrap(true);
    QFont small = label->font();
    // Ninety per cent of the point size the label inherits.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    // The stop keys act application-wide (StopAllKeys); a dialog takes Esc for itself unless it
    // says that Esc stops there.
    if (window) window->setProperty("escapeStopsAll", true);
    StopAllKeys::Install();
    return label;
}

void StyleReadout(QLabel* label, double scale) {
    QFont big = label->font();
    big.setPointSizeF(big.pointSizeF() * scale);
    big.setBold(true);
    label->setFont(big);
    // Readable from a step away also while the panel is disabled during a run.
    QPalette p = label->palette();
    // Only the Disabled group is overwritten with the Active colours; the enabled look is
    // unchanged.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    label->setPalette(p);
}

QString SpeedText(int speedIndex) {
    // The index is 0-based and the shown number 1-based: index 0 shows "キー速度: 1".
    return QStringLiteral("キー速度: %1").arg(speedIndex + 1);
}

QLabel* SpeedLabel(QWidget* parent) {
    // Starts out showing speed index 0.
    auto* label = new QLabel(SpeedText(0), parent);
    label->setObjectName(QStringLiteral("lblKeySpeed"));
    label->setToolTip(QStringLiteral("Q/W キーでジョグする速度です。1～4 キー (軸の修飾キーと一緒に) で変わります。"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

PressTracker::PressTracker(QObject* parent) : QObject(parent) {
    // Filtering on the application object sees releases whatever widget or window receives them;
    // Qt drops the filter when this object is destroyed.
    qApp->installEventFilter(this);
}

bool PressTracker::eventFilter(QObject*, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyRelease:
        // Any key let go ends a key hold, as a release to the window does.
        if (!static_cast<QKeyEvent*>(e)->isAutoRepeat()) keyDown = false;
        break;
    case QEvent::MouseButtonRelease:
        // buttons() lists what is still down after this release, so buttonDown clears only once
        // the tracked button itself is up, not when some other button is let go.
        if (!(static_cast<QMouseEvent*>(e)->buttons() & button)) buttonDown = false;
        break;
    default:
        break;
    }
    // Always false: every event still reaches its target.
    return false;
}

} // namespace HandDriveKeys
