#pragma once

#include "InstructionBookMaker.h"
#include "InstructionPoints.h"

#include <QWidget>

class PathView;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// The instruction-file helper: a shape (raster, line, circle or arc, pasted list) becomes the
// rows of an instruction book, drawn as a path before it is saved as .xlsx or opened in the
// workbook window.
class frmExcelHelper : public QWidget {
    Q_OBJECT
public:
    explicit frmExcelHelper(QWidget* parent = nullptr);

    // The points of the shape on screen; false with the reason when they cannot be made.
    bool MakePoints(std::vector<InstructionPoints::Point>& points, QString* error) const;
    InstructionBookMaker::Options BookOptions() const;
    // What the status line says: the number of points, or why there are none.
    QString StatusText() const;
    // Saves the book under `path` (asks for a name through the desktop when empty); false when
    // nothing was saved.
    bool SaveBook(const QString& path = {});
    // The book in a workbook window of this process; false when nothing could be made.
    bool OpenInWorkbook();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QLineEdit* numberBox(const QString& name, const QString& text);
    void refresh();
    void axesChanged();

    QTabWidget* mShapes;
    QLineEdit *mRasterX0, *mRasterX1, *mRasterPX, *mRasterY0, *mRasterY1, *mRasterPY;
    QButtonGroup* mOrder;
    QLineEdit *mLineX0, *mLineY0, *mLineX1, *mLineY1, *mLineN;
    QLineEdit *mCircleX, *mCircleY, *mCircleR, *mCircleN, *mCircleStart, *mCircleSweep;
    QPlainTextEdit* mList;
    QComboBox* mAxes;
    QLineEdit* mNames[4];
    QLineEdit* mUnits[4];
    QLineEdit *mZ, *mT;
    QCheckBox* mUseCommand;
    QLineEdit* mCommand;
    QSpinBox* mEvery;
    PathView* mView;
    QLabel* mStatus;
    QPushButton *mSave, *mOpen, *mClose;
    QString mLastFile;
};
