#pragma once

#include <QString>

// What `trelvo-cli --help` prints, and what wrong use prints on standard error: the usage line
// and the table of commands.
namespace CliUsage {

QString Text();

} // namespace CliUsage
