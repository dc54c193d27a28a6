#pragma once

#include "app/VbError.h"

#include <QString>

// The error of a book that cannot be read: "invalid file format" with the file and the reason.
VbError BadBookFile(const QString& path, const QString& detail);
