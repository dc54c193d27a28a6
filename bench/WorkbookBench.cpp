// Workbook layer figures on a 100,000-row x 5-column .xlsx (four number columns and one text
// column of distinct texts), made in a temporary folder:
//  1. opening it into the model, beside a minimal SAX pass over the same parts (inflate the
//     shared strings and the sheet, parse them, do nothing) in the same run (goal: within 1.2x
//     of it), and the memory the open book holds (goal: under 100 MB);
//  2. CurrentRegion of A1 on it (goal: under 5 ms);
//  3. saving it: a new book written whole, the read book saved after one changed cell (its
//     package kept, the sheet rewritten), beside libxlsxwriter writing the same cells directly.
// Usage: trelvo_workbook_bench [--rows N] [--runs N]
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/WorkbookReader.h"
#include "spreadsheet/WorkbookWriter.h"
#include "spreadsheet/ZipPackage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <orcus/sax_parser.hpp>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <unistd.h>

namespace {

int gRows = 100000;
int gRuns = 3;

double Number(int r, int c) {
    return r * 0.001 * c - 250.5 + c;
}
QString Text(int r) {
    return QStringLiteral("点%1").arg(r);
}

// Best of gRuns, in seconds.
double Best(const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < gRuns; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// Resident memory now, in MB.
double ResidentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Peak resident memory since the last reset, in MB.
double PeakMB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

void WriteDirect(const QString& path) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "座標指示");
    for (int r = 1; r <= gRows; ++r) {
        for (int c = 1; c <= 4; ++c)
            worksheet_write_number(ws, lxw_row_t(r - 1), lxw_col_t(c - 1), Number(r, c), nullptr);
        worksheet_write_string(ws, lxw_row_t(r - 1), 4, Text(r).toUtf8().constData(), nullptr);
    }
    if (workbook_close(wb) != LXW_NO_ERROR)
        std::fprintf(stderr, "libxlsxwriter failed on %s\n", qPrintable(path));
}

struct NullHandler : orcus::sax_handler {
    size_t elements = 0;
    void start_element(const orcus::sax::parser_element&) { ++elements; }
};

size_t MinimalSaxPass(const QString& path) {
    ZipPackage zip(path);
    size_t elements = 0;
    for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
        const std::vector<unsigned char> xml = zip.ReadRaw(part);
        NullHandler h;
        orcus::sax_parser<NullHandler>(reinterpret_cast<const char*>(xml.data()), xml.size(), h).parse();
        elements += h.elements;
    }
    return elements;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows"))
            gRows = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs"))
            gRuns = std::max(1, std::atoi(argv[++i]));
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("book.xlsx"));
    const double direct = Best([&] { WriteDirect(source); });
    std::printf("book: %d rows x 5 columns, %.1f MB on disk; best of %d runs\n", gRows,
                QFile(source).size() / (1024.0 * 1024.0), gRuns);

    size_t elements = 0;
    const double sax = Best([&] { elements = MinimalSaxPass(source); });
    std::unique_ptr<CWorkbook> book;
    malloc_trim(0); // what the writer and the SAX pass freed is not the book's
    const double before = ResidentMB();
    ResetPeak();
    book = WorkbookReader::Read(source);
    const double held = ResidentMB() - before;
    const double peak = PeakMB() - before;
    const double open = Best([&] {
        book.reset();
        book = WorkbookReader::Read(source);
    });
    std::printf("open into the model:        %7.3f s   (minimal SAX pass %.3f s, %zu elements: %.2fx; goal "
                "<= 1.2x)\n",
                open, sax, elements, open / sax);
    std::printf(
        "memory of the open book:    %7.1f MB  (peak while opening %.1f MB above the start; goal < 100 MB)\n",
        held, peak);

    CWorksheet* sheet = book->Worksheet(1);
    CRange region;
    const int repeats = 20;
    const double regionTime = Best([&] {
        for (int i = 0; i < repeats; ++i)
            region = sheet->CurrentRegion(1, 1);
    });
    std::printf("CurrentRegion of A1:        %7.3f ms  (%d rows x %d columns; goal < 5 ms)\n",
                regionTime / repeats * 1000, region.Rows(), region.Columns());

    const QString saved = dir.filePath(QStringLiteral("saved.xlsx"));
    const double patched = Best([&] {
        sheet->SetValue(gRows / 2, 2, 1.5);
        WorkbookWriter::Save(*book, saved);
    });
    CWorkbook fresh;
    CWorksheet* freshSheet = fresh.AppendLoadedWorksheet(QStringLiteral("座標指示"));
    for (int r = 1; r <= gRows; ++r) {
        for (int c = 1; c <= 4; ++c)
            freshSheet->SetValue(r, c, Number(r, c));
        freshSheet->SetValue(r, 5, Text(r));
    }
    const QString newPath = dir.filePath(QStringLiteral("new.xlsx"));
    const double whole = Best([&] {
        fresh.SetSource(CWorkbook::Source::None); // written whole every run
        WorkbookWriter::Save(fresh, newPath);
    });
    std::printf(
        "save, package kept:         %7.3f s   (one changed cell; the sheet and shared strings rewritten)\n",
        patched);
    std::printf(
        "save, new book written:     %7.3f s   (libxlsxwriter writing the same cells directly: %.3f s)\n",
        whole, direct);
    return 0;
}
