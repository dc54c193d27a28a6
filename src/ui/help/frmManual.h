#pragma once

#include <QStringList>
#include <QWidget>

class QPushButton;
class QTextBrowser;

// マニュアル: the Japanese manual (Markdown with its pictures beside it) read inside Trelvo. A
// window of its own, at most one at a time, that stays usable while a plan window has the main
// window disabled, and does not keep the program running once the main window is closed.
class frmManual : public QWidget {
    Q_OBJECT
public:
    explicit frmManual(const QString& manualFile, QWidget* parent = nullptr);

    // Where the manual may be, in the order looked at: installed, the data folder beside the
    // programs' folder (…/lib/trelvo → …/share/trelvo/manual); in a build, the source tree's docs/.
    static QStringList Candidates(const QString& programFolder);
    // The first candidate that exists, or empty.
    static QString FindManual(const QString& programFolder);
    // Shows the program's manual window, making it first; says so and returns null when the
    // manual is not there.
    static frmManual* ShowWindow();

    QTextBrowser* txtManual() const { return mText; }
    QPushButton* cmdHome() const { return mHome; }

private:
    QTextBrowser* mText = nullptr;
    QPushButton* mHome = nullptr;
    QPushButton* mBack = nullptr;
    QPushButton* mForward = nullptr;
    QPushButton* mClose = nullptr;
};
