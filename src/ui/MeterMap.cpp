/*
 * MeterMapView draws a colour grid of measured values, one cell per point of a raster of columns
 * by rows. Point numbers start at 1, run along each row, and the rows stack from the bottom up.
 * setGrid sizes the buffers and must come first. addPoint stores a point's positions and values
 * and widens each value's minimum and maximum, but only marks the view dirty; a 100 ms timer then
 * calls refresh, so a burst of points costs one rebuild of the image. A cell's colour comes from
 * its value's place in the shown value's range, looked up in a 256-step palette. frmMeterMap adds
 * a value chooser, a hover line, result text and saving as PNG.
 */
#include "MeterMap.h"

#include "app/IDesktop.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr int kRefreshMs = 100;
constexpr int kScaleWidth = 18;
constexpr int kMargin = 8;
// Grey for cells without a value.
const QRgb kEmpty = qRgb(0xd8, 0xd8, 0xd8);

// Six significant digits, with exponent form for very large or very small values.
QString number(double v) { return QString::number(v, 'g', 6); }

// The colours of 256 steps of the range, and the scale drawn from them (highest at the top):
// made once, so that a redraw costs a table look-up per cell.
const std::array<QRgb, 256>& Palette() {
    // Entry i is ColourAt(i / 255), so entry 0 is the darkest stop and entry 255 the brightest.
    static const std::array<QRgb, 256> colours = [] {
        std::array<QRgb, 256> c{};
        for (size_t i = 0; i < c.size(); ++i) c[i] = MeterMapView::ColourAt(double(i) / 255.0);
        return c;
    }();
    return colours;
}

const QImage& ScaleImage() {
    static const QImage image = [] {
        QImage i(1, 256, QImage::Format_RGB32);
        // Pixel row 0 takes entry 255. drawImage stretches this one-pixel-wide strip into the
        // scale, with the highest value on top.
        for (int y = 0; y < 256; ++y) i.setPixel(0, y, Palette()[size_t(255 - y)]);
        return i;
    }();
    return image;
}
} // namespace

MeterMapView::MeterMapView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picMap"));
    // Tracking lets hovered fire without a button held down. The opaque flag suits paintEvent,
    // which fills the whole widget first.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    mTimer = new QTimer(this);
    mTimer->setInterval(kRefreshMs);
    connect(mTimer, &QTimer::timeout, this, &MeterMapView::refresh);
    // The timer runs for the view's whole life; refresh returns at once when nothing has changed.
    mTimer->start();
}

void MeterMapView::setGrid(int columns, int rows, const QStringList& valueNames, const QStringList& axisNames) {
    // Negative counts become 0, which the painting and the look-ups treat as no grid.
    mColumns = std::max(columns, 0);
    mRows = std::max(rows, 0);
    mValueNames = valueNames;
    mAxisNames = axisNames;
    mValueCount = static_cast<int>(valueNames.size());
    mShown = 0;
    // Taken as qsizetype so that columns × rows cannot overflow int.
    const qsizetype cells = qsizetype(mColumns) * mRows;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN marks a cell that has not been measured. Positions hold two floats per cell; values hold
    // mValueCount floats per cell.
    mPositions.fill(nan, cells * 2);
    mValues.fill(nan, cells * mValueCount);
    // Starting min at +∞ and max at -∞ lets the first finite value set both; until then range()
    // reports nothing.
    mMin.fill(std::numeric_limits<double>::infinity(), mValueCount);
    mMax.fill(-std::numeric_limits<double>::infinity(), mValueCount);
    mCurrent = 0;
    // At least 1 × 1, so the image exists even for an empty grid.
    mImage = QImage(std::max(mColumns, 1), std::max(mRows, 1), QImage::Format_RGB32);
    mImage.fill(kEmpty);
    mDirty = true;
    update();
}

void MeterMapView::addPoint(qint32 point, const QList<double>& positions, const QList<std::optional<double>>& values) {
    // Points are numbered from 1: with 6 columns, point 8 is cell 7, at row 1, column 1. Numbers
    // outside the grid are dropped.
    const qsizetype cell = qsizetype(point) - 1;
    if (cell < 0 || cell >= qsizetype(mColumns) * mRows) return;
    for (int k = 0; k < 2; ++k)
        mPositions[cell * 2 + k] = k < positions.size() ? float(positions[k]) : std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < mValueCount; ++k) {
        const std::optional<double> v = k < values.size() ? values[k] : std::nullopt;
        mValues[cell * mValueCount + k] = v ? float(*v) : std::numeric_limits<float>::quiet_NaN();
        // Non-finite values are stored but leave the range alone. The range only widens, so
        // overwriting a cell keeps that cell's earlier extreme.
        if (v && std::isfinite(*v)) {
            mMin[k] = std::min(mMin[k], *v);
            mMax[k] = std::max(mMax[k], *v);
        }
    }
    // No update here: the timer picks up mDirty.
    mCurrent = point;
    mDirty = true;
}

void MeterMapView::setShownValue(int index) {
    // Ignores -1 from a cleared chooser, indices past the value list and the current index. A
    // change redraws at once instead of waiting for the timer.
    if (index < 0 || index >= mValueCount || index == mShown) return;
    mShown = index;
    mDirty = true;
    refresh();
}

std::optional<std::pair<double, double>> MeterMapView::range() const {
    // Empty while there is no value list, or while no finite value has arrived, since min is then
    // still above max.
    if (mShown >= mValueCount || mMin[mShown] > mMax[mShown]) return std::nullopt;
    return std::pair{mMin[mShown], mMax[mShown]};
}

QRgb MeterMapView::ColourAt(double t) {
    // Black through purple, red and orange to pale yellow: each stop brighter than the last, so
    // the brightest cell is the highest value also in a grey print.
    static constexpr std::array<std::array<int, 3>, 6> stops{{{0, 0, 4},
                                                             {87, 16, 110},
                                                             {188, 55, 84},
                                                             {249, 142, 9},
                                                             {245, 219, 76},
                                                             {252, 255, 164}}};
    // A NaN or infinite t takes the first stop.
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
    // i is capped at 4, so t = 1 uses stops 4 and 5 with f = 1 rather than reading past the end.
    const size_t i = std::min(size_t(t), stops.size() - 2);
    const double f = t - double(i);
    // t = 0.5 becomes 2.5 on the stop scale, so i = 2 and f = 0.5: halfway between stops 2 and 3,
    // which gives (219, 99, 47).
    auto mix = [&](int c) { return int(std::lround(stops[i][size_t(c)] * (1 - f) + stops[i + 1][size_t(c)] * f)); };
    return qRgb(mix(0), mix(1), mix(2));
}

void MeterMapView::rebuildImage() {
    const auto r = range();
    // With no range, lo and span are both 0.
    const double lo = r ? r->first : 0, span = r ? r->second - r->first : 0;
    for (int row = 0; row < mRows; ++row) {
        // Row 0 at the bottom: Y grows upwards.
        auto* line = reinterpret_cast<QRgb*>(mImage.scanLine(mRows - 1 - row));
        for (int col = 0; col < mColumns; ++col) {
            const float v = mValueCount > 0 ? valueAt(qsizetype(row) * mColumns + col, mShown) : NAN;
            // A value maps into 0..255 within the range, rounded by the +0.5: for a range of 10 to
            // 20, the value 15 gives index 128. When all values are equal, span is 0 and each
            // measured cell takes the top colour; values beyond the range clamp to its ends.
            line[col] = std::isnan(v) ? kEmpty
                                      : Palette()[size_t(std::clamp(span > 0 ? (double(v) - lo) / span * 255.0 + 0.5 : 255.0, 0.0, 255.0))];
        }
    }
}

void MeterMapView::refresh() {
    if (!mDirty) return;
    // Cleared before rebuilding, so a point added meanwhile marks the view dirty again.
    mDirty = false;
    rebuildImage();
    update();
}

QRect MeterMapView::plotRect() const {
    // Leaves room on the right for the scale and for a label as wide as a long exponent number,
    // and keeps the title's height free at the top.
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("-0.00000e-00")) + 6;
    const int height = fontMetrics().height();
    QRect area = rect().adjusted(kMargin, kMargin + height + 4, -(kMargin + kScaleWidth + 6 + labelWidth), -kMargin);
    if (mColumns <= 0 || mRows <= 0 || area.width() <= 0 || area.height() <= 0) return area;
    // Square cells: the raster keeps its shape (points along X to points along Y).
    const double cell = std::min(double(area.width()) / mColumns, double(area.height()) / mRows);
    const double w = std::min(double(area.width()), cell * mColumns);
    const double h = std::min(double(area.height()), cell * mRows);
    return QRect(area.left(), area.top(), std::max(1, int(w)), std::max(1, int(h)));
}

QRect MeterMapView::cellRect(int column, int row) const {
    const QRect p = plotRect();
    if (mColumns <= 0 || mRows <= 0) return {};
    // Neighbouring cells take their shared edge from the same proportional position, so cells tile
    // the plot without gaps even when the width does not divide evenly.
    const int x0 = p.left() + int(std::floor(double(p.width()) * column / mColumns));
    const int x1 = p.left() + int(std::floor(double(p.width()) * (column + 1) / mColumns));
    const int flipped = mRows - 1 - row;
    const int y0 = p.top() + int(std::floor(double(p.height()) * flipped / mRows));
    const int y1 = p.top() + int(std::floor(double(p.height()) * (flipped + 1) / mRows));
    // A QRect built from two points includes both corners, hence the -1; max keeps each cell at
    // least one pixel.
    return QRect(QPoint(x0, y0), QPoint(std::max(x0, x1 - 1), std::max(y0, y1 - 1)));
}

void MeterMapView::paintEvent(QPaintEvent*) {
    ++mPaints;
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect plot = plotRect();
    const QFontMetrics fm = fontMetrics();
    const QString title = mValueNames.value(mShown);
    p.setPen(palette().windowText().color());
    // Without a name for the shown value, a fixed caption is drawn.
    p.drawText(QRect(kMargin, kMargin, width() - 2 * kMargin, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               title.isEmpty() ? QStringLiteral("計測値") : title);
    // With no grid, only the title is drawn.
    if (mColumns <= 0 || mRows <= 0) return;
    // Each image pixel is one cell, stretched to fill the plot.
    p.drawImage(plot, mImage);
    p.setPen(Qt::gray);
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    // The current point: a frame that shows on dark and bright cells alike.
    if (mCurrent > 0) {
        const int index = mCurrent - 1;
        // Grown by a pixel on each side, so the 2-pixel frame sits around the cell rather than
        // over it.
        const QRect c = cellRect(index % mColumns, index / mColumns).adjusted(-1, -1, 1, 1);
        p.setPen(QPen(QColor(0, 200, 255), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(c);
    }
    // The colour scale: the highest value at the top.
    const QRect scale(plot.right() + 6, plot.top(), kScaleWidth, std::max(plot.height(), fm.height() * 2));
    p.drawImage(scale, ScaleImage());
    p.setPen(Qt::gray);
    p.drawRect(scale.adjusted(0, 0, -1, -1));
    p.setPen(palette().windowText().color());
    const auto r = range();
    // A dash stands in while there is no range.
    const QString hi = r ? number(r->second) : QStringLiteral("-");
    const QString lo = r ? number(r->first) : QStringLiteral("-");
    const int tx = scale.right() + 4;
    p.drawText(QRect(tx, scale.top(), width() - tx, fm.height()), Qt::AlignLeft | Qt::AlignTop, hi);
    p.drawText(QRect(tx, scale.bottom() - fm.height(), width() - tx, fm.height()), Qt::AlignLeft | Qt::AlignBottom, lo);
}

QString MeterMapView::describeAt(QPoint pos) const {
    const QRect plot = plotRect();
    if (mColumns <= 0 || mRows <= 0 || !plot.contains(pos)) return {};
    // The reverse of cellRect: a pixel maps to a column and a flipped row by proportion. The clamp
    // covers the last pixel of the right and bottom edges.
    const int column = std::clamp(int(double(pos.x() - plot.left()) * mColumns / plot.width()), 0, mColumns - 1);
    const int flipped = std::clamp(int(double(pos.y() - plot.top()) * mRows / plot.height()), 0, mRows - 1);
    const int row = mRows - 1 - flipped;
    const qsizetype cell = qsizetype(row) * mColumns + column;
    // The point number, column and row are all shown counting from 1.
    QString text = QStringLiteral("点 %1 (%2, %3)").arg(cell + 1).arg(column + 1).arg(row + 1);
    const float x = mPositions[cell * 2], y = mPositions[cell * 2 + 1];
    if (std::isnan(x)) return text + QStringLiteral("  未計測");
    text += QStringLiteral("  %1=%2").arg(mAxisNames.value(0, QStringLiteral("X")), number(x));
    // The second position is shown only when a second axis name was given.
    if (!std::isnan(y) && mAxisNames.size() > 1) text += QStringLiteral("  %1=%2").arg(mAxisNames.value(1), number(y));
    const float v = mValueCount > 0 ? valueAt(cell, mShown) : NAN;
    text += QStringLiteral("  値=") + (std::isnan(v) ? QStringLiteral("(欠測)") : number(v));
    return text;
}

// Outside the plot the description is empty, which clears the hover line.
void MeterMapView::mouseMoveEvent(QMouseEvent* event) { emit hovered(describeAt(event->position().toPoint())); }

// Leaving the view clears the hover line too.
void MeterMapView::leaveEvent(QEvent*) { emit hovered(QString()); }

// Qt::Window makes the form a separate window even when it has a parent.
frmMeterMap::frmMeterMap(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmMeterMap"));
    setWindowTitle(QStringLiteral("計測値マップ"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("表示する値:"), this));
    mValue = new QComboBox(this);
    mValue->setObjectName(QStringLiteral("cboValue"));
    top->addWidget(mValue, 1);
    mSave = new QPushButton(QStringLiteral("画像を保存"), this);
    mSave->setObjectName(QStringLiteral("cmdSave"));
    top->addWidget(mSave);
    root->addLayout(top);
    mView = new MeterMapView(this);
    root->addWidget(mView, 1);
    mHover = new QLabel(this);
    mHover->setObjectName(QStringLiteral("lblHover"));
    mHover->setMinimumHeight(fontMetrics().height() + 4);
    root->addWidget(mHover);
    mResults = new QLabel(this);
    mResults->setObjectName(QStringLiteral("lblResults"));
    mResults->setWordWrap(true);
    mResults->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(mResults);
    connect(mView, &MeterMapView::hovered, mHover, &QLabel::setText);
    connect(mValue, &QComboBox::currentIndexChanged, mView, &MeterMapView::setShownValue);
    connect(mSave, &QPushButton::clicked, this, &frmMeterMap::saveClicked);
    resize(520, 460);
}

void frmMeterMap::setGrid(int columns, int rows, const QStringList& valueNames, const QStringList& axisNames) {
    // Blocked so that clearing and refilling the chooser sends no -1 or 0 into setShownValue
    // before the view is reset. The view's setGrid sets the shown value to 0, matching index 0.
    const QSignalBlocker block(mValue);
    mValue->clear();
    mValue->addItems(valueNames);
    mValue->setCurrentIndex(valueNames.isEmpty() ? -1 : 0);
    mView->setGrid(columns, rows, valueNames, axisNames);
}

void frmMeterMap::setResultsText(const QString& text) { mResults->setText(text); }

QImage frmMeterMap::picture() const {
    // Points added since the last timer tick are drawn in before grab renders the widget.
    mView->refresh();
    return mView->grab().toImage();
}

bool frmMeterMap::savePicture(const QString& path, QString* why) const {
    // Always written as PNG, whatever the file's extension.
    if (picture().save(path, "PNG")) return true;
    if (why) *why = QStringLiteral("画像を保存できませんでした: ") + QDir::toNativeSeparators(path);
    return false;
}

void frmMeterMap::saveClicked() {
    IDesktop::FileDialog dlg;
    dlg.title = QStringLiteral("画像を保存");
    dlg.filter = QStringLiteral("PNG 画像 (*.png)|*.png");
    dlg.defaultExt = QStringLiteral("png");
    // The dialog starts in the folder of the last picture file chosen.
    dlg.initDir = QFileInfo(mPictureFile).absolutePath();
    dlg.fileName = mPictureFile;
    dlg.save = true;
    dlg.pathMustExist = true;
    if (!Desktop().fileDialog(dlg)) return;
    // Remembered before saving, so the next dialog offers this name even if this save fails.
    mPictureFile = dlg.fileName;
    QString why;
    // A failure is shown as a warning. Success goes on the hover line, which the next mouse move
    // over the map replaces.
    if (!savePicture(dlg.fileName, &why)) Desktop().messageBox(why, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    else mHover->setText(QStringLiteral("画像を保存しました: ") + QDir::toNativeSeparators(dlg.fileName));
}
