#include "ExcelHelperCli.h"
#include "frmExcelHelper.h"

#include "app/AtomicFile.h"
#include "app/QtDesktop.h"
#include "ui/RegisterWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

// The instruction-file helper, started from the main window's tool menu or from a script.
int main(int argc, char* argv[]) {
    AtomicFile::ignoreFileSizeSignal();
    if (argc > 1) {
        // Without a window: no display is needed.
        QCoreApplication app(argc, argv);
        QTextStream out(stdout), err(stderr);
        return ExcelHelperCli::Run(app.arguments().mid(1), out, err);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ExcelHelper"));
    QtDesktop::InstallQtTranslation();
    QtDesktop desktop;
    InstallDesktop(&desktop);
    RegisterWindows();
    frmExcelHelper window;
    window.show();
    return app.exec();
}
