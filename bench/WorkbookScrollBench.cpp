// Scrolling the workbook window's grid over a 100,000-row x 5-column book (four number columns
// and one text column), offscreen: page by page to the last row and back, each page drawn at
// once, as an operator holding Page Down would see it. Prints the whole pass and the longest
// single step (goal: no visible stall, every step well under a frame or two).
// Usage: trelvo_workbook_scroll_bench [--rows N]
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/frmWorkbook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--rows")) rows = std::max(1, std::atoi(argv[++i]));

    CWorkbook book(QStringLiteral("book.xlsx"));
    CWorksheet* sheet = book.AppendLoadedWorksheet(QStringLiteral("座標指示"));
    sheet->ReserveCells(rows, 5);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= 4; ++c)
            sheet->LoadNumber(r, c, r * 0.001 * c - 250.5 + c);
        sheet->LoadText(r, 5, QStringLiteral("点%1").arg(r));
    }

    QElapsedTimer t;
    t.start();
    auto* w = new frmWorkbook(&book);
    w->resize(1000, 700);
    w->show();
    QPixmap first(w->Grid()->viewport()->size());
    w->Grid()->viewport()->render(&first);
    const double openMs = t.nsecsElapsed() / 1e6;

    // Each step is drawn in full into a picture: offscreen, nothing else would make it paint.
    QWidget* viewport = w->Grid()->viewport();
    QPixmap picture(viewport->size());
    auto draw = [&] { viewport->render(&picture); };
    QScrollBar* bar = w->Grid()->verticalScrollBar();
    std::vector<double> steps;
    auto step = [&](int value) {
        QElapsedTimer s;
        s.start();
        bar->setValue(value);
        draw();
        steps.push_back(s.nsecsElapsed() / 1e6);
    };
    t.restart();
    for (int v = bar->minimum(); v < bar->maximum(); v += bar->pageStep())
        step(v);
    step(bar->maximum());
    for (int v = bar->maximum(); v > bar->minimum(); v -= bar->pageStep())
        step(v);
    step(bar->minimum());
    const double totalMs = t.nsecsElapsed() / 1e6;

    // Straight to the last row and back to the top, as Ctrl+End / Ctrl+Home do.
    QElapsedTimer j;
    j.start();
    sheet->SelectCell(rows, 1);
    draw();
    sheet->SelectCell(1, 1);
    draw();
    const double jumpMs = j.nsecsElapsed() / 1e6;

    std::sort(steps.begin(), steps.end());
    std::printf("grid of %d rows x 5 columns, window 1000 x 700\n", rows);
    std::printf("window shown with the book:   %8.1f ms\n", openMs);
    std::printf(
        "page by page to the end and back: %zu steps in %.1f ms; step median %.2f ms, 99th percentile "
        "%.2f ms, longest %.2f ms\n",
        steps.size(), totalMs, steps[steps.size() / 2], steps[steps.size() * 99 / 100], steps.back());
    std::printf("last row and back to A1:      %8.2f ms\n", jumpMs);
    delete w;
    return 0;
}
