#pragma once

#include <QPixmap>
#include <QPushButton>

// A command button that shows a picture above its caption. A caption wider than the button
// wraps onto a second line where one kind of writing meets another (接続 | テスト(&C),
// 接続完了 | (&C)), so that words stay whole; the mnemonic of "&C" works as on any button.
class PictureButton : public QPushButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return mPicture; }

    // The caption as it is drawn within `width`: one line, or two joined by "\n".
    static QString wrapCaption(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap mPicture;
};
