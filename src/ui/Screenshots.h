#pragma once

#include <QString>

#include <functional>

class QWidget;

// `trelvo --screenshots DIR`: every window registers how to make one of itself on the demo set-up;
// the application shows each offscreen, saves NAME.png and closes it.
namespace Screenshots {

using Maker = std::function<QWidget*()>;
void Register(const QString& name, Maker maker);
// Makes each registered window in turn, shows it, hands it to `look` and lets it go.
void ForEach(const std::function<void(const QString& name, QWidget* window)>& look);
// Saves one PNG per registered window into `folder`; returns the number written.
int SaveAll(const QString& folder, QString* problem);

} // namespace Screenshots
