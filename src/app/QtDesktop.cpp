#include "QtDesktop.h"

#include "RunPace.h"
#include "frmCancel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTranslator>

namespace {
const QString kTitle = QStringLiteral("Trelvo");

// Qt's file list takes sizes and dates from the system's locale (often C: "13 Dec 2026") and
// names folders with a text its Japanese translation lacks ("Folder", "3 bytes"). The dialog
// shows them as the rest of the interface does, in the Japanese locale.
class JapaneseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    enum Column { Name, Size, Type, Modified };

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() == Name) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        switch (index.column()) {
        case Size: {
            if (files->isDir(source)) return QString();
            const qint64 bytes = files->size(source);
            return bytes < 1024 ? QStringLiteral("%1 バイト").arg(bytes)
                                : japanese.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
        }
        case Type:
            if (files->isDir(source)) return QStringLiteral("フォルダー");
            break;
        case Modified: return japanese.toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

QMessageBox::Icon qtIcon(IDesktop::Icon icon) {
    switch (icon) {
    case IDesktop::Icon::Information: return QMessageBox::Information;
    case IDesktop::Icon::Warning: return QMessageBox::Warning;
    case IDesktop::Icon::Error: return QMessageBox::Critical;
    case IDesktop::Icon::Question: return QMessageBox::Question;
    case IDesktop::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

void QtDesktop::KeepInSight(QWidget* window) {
    // A window that stays on top (the run window over the instruction book) would cover a box
    // opened under it: the operator would see neither the question nor why nothing answers.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            return;
        }
    }
}

IDesktop::Answer QtDesktop::messageBox(const QString& text, Buttons buttons, Icon icon) {
    QMessageBox box(qtIcon(icon), kTitle, text, QMessageBox::NoButton, QApplication::activeWindow());
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    KeepInSight(&box);
    // A box shown under the busy pointer (a warning while a file loads) takes the normal one.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto restore = qScopeGuard([busy] {
        if (busy) QApplication::restoreOverrideCursor();
    });
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}

bool QtDesktop::InstallQtTranslation() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    // Dates and file types in the file dialogs follow: Japanese writes numbers as C does.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    return true;
}

void QtDesktop::notice(const QString& text, Icon icon) {
    auto* box = new QMessageBox(qtIcon(icon), kTitle, text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("noticeBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the main window still ends the program while the box is open.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void QtDesktop::errorReport(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kTitle, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                    QMessageBox::Ok, QApplication::activeWindow());
    KeepInSight(&box);
    box.exec();
}

void QtDesktop::doEvents() { QApplication::processEvents(QEventLoop::AllEvents); }

void QtDesktop::sleep(int milliseconds) {
    if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

quint32 QtDesktop::tickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}

QString QtDesktop::qtFilter(const QString& legacyFilter, QString* selected, int filterIndex) {
    const QStringList parts = legacyFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // The older dialog listed files by the pattern part; Qt reads the patterns from the
        // parentheses at the end of the text, separated by blanks. So the text keeps its words,
        // and patterns written at its end give way to the real ones.
        QString desc = parts.at(i).trimmed();
        static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*[*?][^()]*\\)$"));
        desc.remove(trailingPatterns);
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        patterns.removeAll(QString());
        filters << (desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')).trimmed();
    }
    if (selected && filterIndex >= 1 && filterIndex <= filters.size()) *selected = filters.at(filterIndex - 1);
    return filters.join(QStringLiteral(";;"));
}

bool QtDesktop::fileDialog(FileDialog& dlg) {
    QString selected;
    const QString filter = qtFilter(dlg.filter, &selected, dlg.filterIndex);
    // The dialog opens in initDir, or else in the folder of the last file, offering the last name.
    QString folder = dlg.initDir;
    if (folder.isEmpty() && QFileInfo(dlg.fileName).isAbsolute()) folder = QFileInfo(dlg.fileName).path();
    QString start = folder;
    if (!dlg.fileName.isEmpty()) start = QDir(folder).filePath(QFileInfo(dlg.fileName).fileName());
    QFileDialog fd(QApplication::activeWindow(), dlg.title, start, filter);
    if (!selected.isEmpty()) fd.selectNameFilter(selected);
    fd.setAcceptMode(dlg.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    fd.setFileMode(dlg.save ? QFileDialog::AnyFile : (dlg.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    if (!dlg.defaultExt.isEmpty()) fd.setDefaultSuffix(dlg.defaultExt);
    // The older program did not ask before overwriting; keep that.
    fd.setOption(QFileDialog::DontConfirmOverwrite, true);
    KeepInSight(&fd);
    // Qt's own dialog only (a platform's dialog speaks the platform's language).
    fd.setProxyModel(new JapaneseFileColumns(&fd));
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return false;
    dlg.fileName = fd.selectedFiles().first();
    return true;
}

namespace {
class CancelWindow : public IWaitWindow {
public:
    CancelWindow() {
        mClock.start();
        mWindow.show();
        QApplication::processEvents();
    }
    ~CancelWindow() override { mWindow.Unload(); }
    void setStatus(const QString& text) override { mWindow.lblStatus()->setText(text); }
    void setProgressRange(int minimum, int maximum) override { mWindow.prgStatus()->setRange(minimum, maximum); }
    void setProgress(int value) override {
        QProgressBar* bar = mWindow.prgStatus();
        bar->setValue(value);
        // Elapsed and remaining time in the bar, from the pace measured so far.
        mPace.at(value - bar->minimum(), mClock.elapsed());
        bar->setFormat(mPace.text(bar->maximum() - bar->minimum()));
        bar->setTextVisible(true);
    }

private:
    frmCancel mWindow;
    QElapsedTimer mClock;
    RunPace mPace;
};
} // namespace

std::unique_ptr<IWaitWindow> QtDesktop::showWaitWindow() { return std::make_unique<CancelWindow>(); }
