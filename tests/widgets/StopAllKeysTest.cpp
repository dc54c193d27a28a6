// Where Esc and Pause are the stop of every axis: Pause everywhere; Esc only where it closes
// nothing (not in a dialog that Esc closes, not in a pop-up, a cell editor or a list that takes
// Esc for itself).
#include "motion/StopAllKeys.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableWidget>

namespace {

// Builds one window of each kind the rules tell apart: a plain main window, a plain dialog, a
// dialog marked escapeStopsAll, a main window with a widget marked escapeTaken that holds a line
// edit, and a table with a line edit on its viewport, then checks IsStopKey for each key sent to
// each receiver.
TEST(StopAllKeys, PauseEverywhere_EscOnlyWhereItClosesNothing) {
    QMainWindow main;
    auto* mainBox = new QLineEdit(&main);
    main.setCentralWidget(mainBox);
    QDialog dialog;
    auto* dialogBox = new QLineEdit(&dialog);
    QDialog waitWindow;
    // With escapeStopsAll set, Esc closes nothing in this dialog, so Esc on its child line edit
    // still counts as the stop.
    waitWindow.setProperty("escapeStopsAll", true);
    auto* waitChild = new QLineEdit(&waitWindow);
    QMainWindow listWindow;
    auto* list = new QWidget(&listWindow);
    // The mark sits on the parent, not on the line edit, so the inList case expects it to count
    // for widgets below it as well.
    list->setProperty("escapeTaken", true);
    auto* inList = new QLineEdit(list);
    QMainWindow grid;
    auto* table = new QTableWidget(2, 2, &grid);
    grid.setCentralWidget(table);
    // Esc sent to this line edit is the cell-editor case, which must not stop; Esc sent to the
    // table itself still stops.
    auto* cellEditor = new QLineEdit(table->viewport());

    struct Case {
        const char* what;
        QObject* receiver;
        int key;
        // Shift leaves Esc and Pause as the stop, while Control turns Esc off (the Ctrl+Esc case).
        Qt::KeyboardModifiers mods;
        bool stops;
    };
    const Case cases[] = {
        {"Pause in a main window", mainBox, Qt::Key_Pause, Qt::NoModifier, true},
        {"Pause in a dialog", dialogBox, Qt::Key_Pause, Qt::NoModifier, true},
        {"Shift+Pause", dialogBox, Qt::Key_Pause, Qt::ShiftModifier, true},
        {"Esc in a main window", mainBox, Qt::Key_Escape, Qt::NoModifier, true},
        {"Shift+Esc in a main window", &main, Qt::Key_Escape, Qt::ShiftModifier, true},
        {"Ctrl+Esc", mainBox, Qt::Key_Escape, Qt::ControlModifier, false},
        {"Esc in a dialog, which it closes", dialogBox, Qt::Key_Escape, Qt::NoModifier, false},
        {"Esc in a dialog where it closes nothing", waitChild, Qt::Key_Escape, Qt::NoModifier, true},
        {"Esc in a widget that takes it", inList, Qt::Key_Escape, Qt::NoModifier, false},
        {"Esc in a cell editor", cellEditor, Qt::Key_Escape, Qt::NoModifier, false},
        {"Esc on the table itself", table, Qt::Key_Escape, Qt::NoModifier, true},
        {"another key", mainBox, Qt::Key_S, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StopAllKeys::IsStopKey(c.receiver, c.key, c.mods), c.stops);
    }
}

} // namespace
