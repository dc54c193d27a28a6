#include "motion/HandDriveKeys.h"
#include "motion/KeyReference.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QLabel>
#include <QTextLayout>

#include <memory>

namespace {

// The modifier that picks each panel axis, only where the window has that axis.
TEST(HandDriveKeys, modifiersPickTheAxesTheWindowHas) {
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int axes;
        int expected;
    } cases[] = {
        {shift, 2, 0},        {ctrl, 2, 1},          {shift | ctrl, 2, -1}, {shift | ctrl, 3, 2},
        {shift | alt, 3, -1}, {shift | alt, 4, 3},   {alt, 4, -1},          {ctrl | alt, 4, -1},
        {shift | ctrl | alt, 4, -1},                 {Qt::NoModifier, 4, -1},
        // The keypad's flag is no modifier of the map.
        {shift | alt | Qt::KeypadModifier, 4, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HandDriveKeys::AxisOf(c.modifiers, c.axes), c.expected)
            << int(c.modifiers) << " with " << c.axes << " axes";
    // Each axis's hint names the modifier that picks it.
    for (int a = 0; a < 4; ++a)
        EXPECT_TRUE(HandDriveKeys::KeyMapEntries(4).contains(HandDriveKeys::ModifierText(a) + QStringLiteral(": ") +
                                                             HandDriveKeys::AxisLetter(a)))
            << a;
    EXPECT_EQ(HandDriveKeys::AxisLetter(3), QStringLiteral("U"));
}

// However narrow the window, the key line breaks between its entries, never inside one.
TEST(HandDriveKeys, keyLineBreaksOnlyBetweenEntries) {
    auto label = std::unique_ptr<QLabel>(HandDriveKeys::KeyMapLabel(nullptr, 4, nullptr));
    const QString text = label->text();
    // Where each entry ends in the text: a line may end there (after the two spaces) only.
    QList<int> ends;
    int at = 0;
    for (int k = 0; k < HandDriveKeys::KeyMapEntries(4).size(); ++k) {
        at = text.indexOf(QStringLiteral("  "), at + 1);
        ends << (at < 0 ? text.size() : at + 2);
        if (at < 0) break;
    }
    ASSERT_EQ(ends.size(), HandDriveKeys::KeyMapEntries(4).size());
    for (int width : {120, 200, 260, 333, 480, 700}) {
        QTextLayout layout(text, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int end = line.textStart() + line.textLength();
            if (end < text.size()) {
                EXPECT_TRUE(ends.contains(end)) << "at width " << width << " a line ends inside \""
                                                << text.mid(line.textStart(), line.textLength()).toStdString() << '"';
            }
        }
        layout.endLayout();
        EXPECT_GT(layout.lineCount(), 0);
    }
}

// キー一覧 lists the keys the window has: each axis's map under its modifier (the fourth too),
// the stop keys, the window's shortcuts and its buttons' mnemonics.
TEST(HandDriveKeys, keyReferenceListsEveryKeyOfTheWindow) {
    QWidget window;
    auto* save = new QAction(QStringLiteral("上書き保存(&S)"), &window);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    window.addAction(save);
    auto* back = new QPushButton(QStringLiteral("戻る(&X)"), &window);
    back->show();
    const QList<KeyReference::Entry> entries = KeyReference::Entries(&window, 4);
    auto has = [&](const QString& key, const QString& text) {
        for (const KeyReference::Entry& e : entries)
            if (e.first == key && e.second.contains(text)) return true;
        return false;
    };
    EXPECT_TRUE(has(QStringLiteral("Shift+Q"), QStringLiteral("X: + 方向へジョグ")));
    EXPECT_TRUE(has(QStringLiteral("Ctrl+W"), QStringLiteral("Y: - 方向へジョグ")));
    EXPECT_TRUE(has(QStringLiteral("Shift+Ctrl+H"), QStringLiteral("Z: 原点復帰")));
    EXPECT_TRUE(has(QStringLiteral("Shift+Alt+K"), QStringLiteral("U: + 方向へブロック移動")));
    EXPECT_TRUE(has(QStringLiteral("Pause"), QStringLiteral("全軸停止")));
    EXPECT_TRUE(has(QStringLiteral("Esc"), QStringLiteral("全軸停止")));
    EXPECT_TRUE(has(save->shortcut().toString(QKeySequence::NativeText), QStringLiteral("上書き保存")));
    EXPECT_TRUE(has(QStringLiteral("Alt+X"), QStringLiteral("戻る")));
    // Two axes: nothing for a third.
    for (const KeyReference::Entry& e : KeyReference::Entries(&window, 2))
        EXPECT_FALSE(e.first.startsWith(QStringLiteral("Shift+Ctrl+"))) << e.first.toStdString();
}

} // namespace
