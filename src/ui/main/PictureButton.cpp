/*
 * Draws a push button as a style bevel with its picture centred above a caption. A caption too
 * wide for the button is split into two lines where one script meets another. paintEvent asks
 * wrapCaption for the caption at the current inner width on every paint. It measures that caption
 * with the same flags it draws with, then stacks picture, gap and text as one block centred
 * vertically. setPicture only stores the pixmap and schedules a repaint.
 */
#include "PictureButton.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// Kinds of writing whose meeting points are good places to break a Japanese caption.
enum class Script { Kanji, Kana, Other };

Script scriptOf(QChar c) {
    const char32_t u = c.unicode();
    // Hiragana, katakana and halfwidth katakana count as kana, and the CJK unified ideograph block
    // counts as kanji. Everything else is Other, including brackets, Latin letters and '&'.
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0xFF66 && u <= 0xFF9F)) return Script::Kana;
    if (u >= 0x4E00 && u <= 0x9FFF) return Script::Kanji;
    return Script::Other;
}

// '&' is dropped because the drawn caption shows the mnemonic as an underline rather than as a
// character.
int advance(const QFontMetrics& fm, const QString& text) { return fm.horizontalAdvance(QString(text).remove(QLatin1Char('&'))); }

} // namespace

PictureButton::PictureButton(QWidget* parent) : QPushButton(parent) {}

QString PictureButton::wrapCaption(const QString& text, const QFontMetrics& fm, int width) {
    // An empty caption, or one that already fits, is returned unchanged.
    if (text.isEmpty() || advance(fm, text) <= width) return text;
    // The longest first line that ends where the writing changes and leaves a second line that fits.
    for (qsizetype at = text.size() - 1; at > 0; --at) {
        // Split points are tried from the right, so the first one accepted gives the longest first
        // line. For 接続テスト(&C), the first candidate lies before "(" (kana meets Other). If 接続テスト is
        // too wide, the next candidate is 接続 | テスト(&C). The split between "&" and "C" is skipped,
        // and so is the split between "(" and "&", where both sides are Other.
        const QChar before = text.at(at - 1), after = text.at(at);
        // A split right after '&' would part the mnemonic marker from its letter.
        if (before == QLatin1Char('&') || scriptOf(before) == scriptOf(after)) continue;
        const QString first = text.left(at), second = text.mid(at);
        if (advance(fm, first) <= width && advance(fm, second) <= width) return first + QLatin1Char('\n') + second;
    }
    return text; // left to the word wrap of the drawing
}

void PictureButton::setPicture(const QPixmap& picture) {
    mPicture = picture;
    update();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Text and icon are cleared so the bevel draws only the frame; the picture and caption are
    // drawn by hand below.
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, opt);

    const int margin = 3;
    QRect area = rect().adjusted(margin, margin, -margin, -margin);
    // While the button is down or checked, the contents move one pixel right and down.
    if (isDown() || isChecked()) area.translate(1, 1);

    const int textFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
    const QString caption = wrapCaption(text(), fontMetrics(), area.width());
    // This uses the same area and flags as drawItemText below, so the measured height matches the
    // drawn text.
    const QRect textNeed = caption.isEmpty() ? QRect() : fontMetrics().boundingRect(area, textFlags, caption);
    const QSize picSize = mPicture.isNull() ? QSize() : mPicture.deviceIndependentSize().toSize();
    // The two-pixel gap exists only when there is both a picture and a caption.
    const int gap = (picSize.isEmpty() || textNeed.isEmpty()) ? 0 : 2;
    const int total = picSize.height() + gap + textNeed.height();
    // Example: an area 84 high, a 32-high picture, a gap of 2 and 30 of text give a total of 64,
    // so y = top + 10. qMax keeps a block taller than the area at the top instead of above it.
    int y = area.top() + qMax(0, (area.height() - total) / 2);

    if (!picSize.isEmpty()) {
        QPixmap pm = mPicture;
        // A disabled button greys its picture through the style, as an icon would be.
        if (!isEnabled()) pm = style()->generatedIconPixmap(QIcon::Disabled, pm, &opt);
        p.drawPixmap(area.left() + (area.width() - picSize.width()) / 2, y, pm);
        y += picSize.height() + gap;
    }
    if (!textNeed.isEmpty()) {
        // The text rectangle runs from below the picture to the area's bottom, so word wrap has
        // the remaining height.
        const QRect textRect(area.left(), y, area.width(), area.bottom() - y + 1);
        style()->drawItemText(&p, textRect, textFlags, palette(), isEnabled(), caption, QPalette::ButtonText);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame is inset 3 pixels from the button edge, independent of the picture
        // margin.
        focus.rect = rect().adjusted(3, 3, -3, -3);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
