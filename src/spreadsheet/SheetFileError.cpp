#include "SheetFileError.h"

VbError BadBookFile(const QString& path, const QString& detail) {
    return VbError(VbError::InvalidFileFormat, VbError::standardDescription(VbError::InvalidFileFormat) +
                                                   QStringLiteral(" (%1: %2)").arg(path, detail));
}
