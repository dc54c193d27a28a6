#pragma once

#include <QWidget>

class QLabel;

// The plain start window: the title and the current configuration file.
class frmStart : public QWidget {
    Q_OBJECT
public:
    explicit frmStart(QWidget* parent = nullptr);
    void refresh();

private:
    QLabel* lblConfigFile;
};
