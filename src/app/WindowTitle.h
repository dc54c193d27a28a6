#pragma once

#include <QString>

class QTimer;
class QWidget;

#include <functional>

// Window titles that say which file a window works on, whether it has changes not saved yet
// ("*") and whether the file may not be written ("[読み取り専用]").
namespace WindowTitle {

// "`base` — NAME *" for the file at `path` (its name, or "新規" without a file); without `base`
// the name alone.
QString Compose(const QString& base, const QString& path, bool dirty);
// Keeps the title of `window` at what `title` gives, looked at a few times a second (a file
// saved or changed anywhere shows at once).
void Keep(QWidget* window, std::function<QString()> title);

} // namespace WindowTitle
