#pragma once

#include <QStringList>

class QTextStream;

// ExcelHelper without its window, for scripts: one shape, one output book.
//   ExcelHelper --raster X0 X1 PX Y0 Y1 PY --out FILE [options]
//   ExcelHelper --line X0 Y0 X1 Y1 N --out FILE [options]
//   ExcelHelper --circle CX CY R N [START SWEEP] --out FILE [options]
//   ExcelHelper --list FILE --out FILE [options]
// Exit status 0 when the book was written, 1 when the shape or the save failed (the reason on
// `err`), 2 for wrong use (the usage on `err`).
namespace ExcelHelperCli {

QString Usage();
// `args` without the program name.
int Run(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace ExcelHelperCli
