#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

// Checks that every caption of a shown window is there in full: each label, button and frame
// title fits in its control, and each control lies inside the window. Controls named in
// `elided` show long texts shortened on purpose (file names) and are skipped.
inline void ExpectCaptionsFit(QWidget* window, const QStringList& elided = {}) {
    QApplication::processEvents();
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || elided.contains(w->objectName())) continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(inWindow)) << name.toStdString() << " lies outside the window";
        if (auto* p = qobject_cast<QPushButton*>(w)) {
            // A push button's size hint has a style minimum width; what matters is the caption.
            const QSize text = p->fontMetrics().size(Qt::TextShowMnemonic, p->text());
            const int margin = p->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, p) +
                               2 * p->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, p);
            EXPECT_GE(p->width(), text.width() + margin) << "caption cut: " << p->text().toStdString();
            EXPECT_GE(p->height(), p->sizeHint().height()) << "caption cut: " << p->text().toStdString();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << "caption cut: " << b->text().toStdString();
            EXPECT_GE(b->height(), b->sizeHint().height()) << "caption cut: " << b->text().toStdString();
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && !l->wordWrap()) {
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text()))
                << "caption cut: " << l->text().toStdString();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            EXPECT_GE(g->width(), g->minimumSizeHint().width()) << "frame too narrow: " << g->title().toStdString();
            EXPECT_GE(g->height(), g->minimumSizeHint().height()) << "frame too low: " << g->title().toStdString();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            EXPECT_GE(c->width(), c->minimumSizeHint().width()) << name.toStdString();
        }
    }
}

// With TRELVO_SCREENSHOT_DIR set, saves the window as NAME.png there for a look by eye.
inline void SaveScreenshot(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("TRELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}
