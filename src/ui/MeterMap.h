#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

// The values of a raster run as a colour map: one cell per point (X to the right, the first row
// at the bottom), dark for the lowest value and bright for the highest, a colour scale with its
// range beside it, the current point framed. Points are handed in as they are measured; adding
// one only stores it, and the picture is redrawn at most every 100 ms, so that a run's pace does
// not depend on the drawing.
class MeterMapView : public QWidget {
    Q_OBJECT
public:
    explicit MeterMapView(QWidget* parent = nullptr);

    // The raster: `columns` points along X, `rows` along Y; the values' names (headings), of
    // which one is shown. Clears what was stored.
    void setGrid(int columns, int rows, const QStringList& valueNames, const QStringList& axisNames);
    // Point `point` (1-based, row by row) measured at `positions` with `values` (none: missing).
    void addPoint(qint32 point, const QList<double>& positions, const QList<std::optional<double>>& values);
    void setShownValue(int index);
    int shownValue() const { return mShown; }

    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    // The range of the shown value over the points measured; none before the first.
    std::optional<std::pair<double, double>> range() const;
    // What lies under `pos` (widget coordinates): the point's position and value; empty outside
    // the cells.
    QString describeAt(QPoint pos) const;
    // The cell's rectangle in widget coordinates (column and row 0-based, row 0 at the bottom).
    QRect cellRect(int column, int row) const;
    // Colour of a value at `t` in 0..1 of the range: its brightness grows with t.
    static QRgb ColourAt(double t);
    // Redraws now if points came since the last drawing (what the timer does).
    void refresh();
    int paintCount() const { return mPaints; }

    QSize sizeHint() const override { return {460, 360}; }
    QSize minimumSizeHint() const override { return {240, 180}; }

signals:
    void hovered(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

private:
    QRect plotRect() const;
    void rebuildImage();
    float valueAt(qsizetype cell, int index) const { return mValues[cell * mValueCount + index]; }

    int mColumns = 0, mRows = 0, mValueCount = 0, mShown = 0;
    QStringList mValueNames, mAxisNames;
    // Per cell: the read-back X and Y, then each value (NaN: not measured or missing).
    QVector<float> mPositions, mValues;
    QVector<double> mMin, mMax;
    qint32 mCurrent = 0;
    bool mDirty = false;
    int mPaints = 0;
    QImage mImage;
    QTimer* mTimer = nullptr;
};

// The window beside a run's wait window: the map, the choice of value, what lies under the mouse,
// where the results go, and 画像を保存 to keep the picture as PNG.
class frmMeterMap : public QWidget {
    Q_OBJECT
public:
    explicit frmMeterMap(QWidget* parent = nullptr);

    MeterMapView* view() const { return mView; }
    QComboBox* cboValue() const { return mValue; }
    QLabel* lblHover() const { return mHover; }
    QLabel* lblResults() const { return mResults; }
    QPushButton* cmdSave() const { return mSave; }

    // A new run's raster (see MeterMapView::setGrid); the value choice lists `valueNames`.
    void setGrid(int columns, int rows, const QStringList& valueNames, const QStringList& axisNames);
    void setResultsText(const QString& text);
    // What 画像を保存 offers first (beside the results table, say).
    void setPictureFile(const QString& path) { mPictureFile = path; }
    // The picture as shown (map and scale); what 画像を保存 writes.
    QImage picture() const;
    // Writes the picture to `path` as PNG; false with *why.
    bool savePicture(const QString& path, QString* why) const;

private:
    void saveClicked();

    MeterMapView* mView = nullptr;
    QComboBox* mValue = nullptr;
    QLabel* mHover = nullptr;
    QLabel* mResults = nullptr;
    QPushButton* mSave = nullptr;
    QString mPictureFile;
};
