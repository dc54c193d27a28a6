/*
 * Places the diagram's child widgets at fixed twip positions, converted to pixels with px, and
 * paints the connection lines itself. The setters only record a flag in mLines and request a
 * repaint. paintEvent reads those flags and the children's current geometry, so the lines follow
 * the widgets. Each of the kSlots slots is kSlotStep below the previous one and owns one
 * DeviceButton, a port label above its line, a name label below it, and two StageLabels. The
 * device pictures, the stage labels and the demo banner start hidden.
 */
#include "DeviceDiagram.h"

#include "DeviceButton.h"
#include "PictureButton.h"
#include "StageLabel.h"
#include "app/Twips.h"

#include <QLabel>
#include <QPainter>

namespace {
// Positions in twips inside the diagram.
constexpr int kBusX = 1080;
constexpr int kPictureX = 2760, kPictureSize = 612;
// Slot i starts at 360 + 960·i twips, so slot 4, the last, starts at 4200.
constexpr int kSlotTop = 360, kSlotStep = 960;
constexpr int kLabelWidth = 1790;
constexpr int kStageX = 3576, kStageWidth = 1596, kStageHeight = 324;
constexpr int kLineWidth = 2;
} // namespace

using Twips::px;

DeviceDiagram::DeviceDiagram(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("picDevices"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    // The frame fills its background with the palette's Base colour instead of the window colour.
    setPalette(pal);

    mPC = new QLabel(this);
    mPC->setObjectName(QStringLiteral("imgPC"));
    mPC->setGeometry(Twips::rect(120, 240, 588, 588));
    mPC->setAlignment(Qt::AlignCenter);

    mConnectTest = new PictureButton(this);
    mConnectTest->setObjectName(QStringLiteral("cmdConnectTest"));
    mConnectTest->setGeometry(Twips::rect(60, 960, 972, 1092));
    mConnectTest->setEnabled(false);

    QFont small = font();
    // Port labels use 80% of the diagram's font size.
    small.setPointSizeF(font().pointSizeF() * 0.8);
    for (int i = 0; i < kSlots; ++i) {
        // The size_t index is for the arrays; i stays an int for the position arithmetic.
        const auto s = static_cast<size_t>(i);
        const int top = kSlotTop + kSlotStep * i;

        auto* device = new DeviceButton(this);
        device->setObjectName(QStringLiteral("imgDevice(%1)").arg(i));
        device->setGeometry(Twips::rect(kPictureX, top, kPictureSize, kPictureSize));
        // The icon is 6 pixels narrower and shorter than the button, leaving 3 pixels on each side
        // for the button's edge and the selection frame that DeviceButton paints when checked.
        device->setIconSize(QSize(px(kPictureSize) - 6, px(kPictureSize) - 6));
        device->hide();
        mDevice[s] = device;

        // The port just above the slot's connection line, the name just below it.
        const int lineY = slotLineY(i);
        auto* port = new QLabel(this);
        port->setObjectName(QStringLiteral("lblDevice2(%1)").arg(i));
        port->setFont(small);
        QPalette blue = port->palette();
        blue.setColor(QPalette::WindowText, connectedColor());
        port->setPalette(blue);
        port->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        const int portHeight = port->fontMetrics().height() + 1;
        // lineY is already in pixels: the label's bottom edge lands 1 pixel above the line, and
        // its height is one line of its small font plus 1.
        port->setGeometry(px(kBusX), lineY - 1 - portHeight, px(kLabelWidth), portHeight);
        mPort[s] = port;

        auto* name = new QLabel(this);
        name->setObjectName(QStringLiteral("lblDevice(%1)").arg(i));
        name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The name label starts 3 pixels below the line, clear of the 2-pixel line pen.
        name->setGeometry(px(kBusX), lineY + 3, px(kLabelWidth), name->fontMetrics().height() + 2);
        mName[s] = name;

        for (int axis = 0; axis < 2; ++axis) {
            auto* stage = new StageLabel(this);
            // The two labels of slot i are 2·i and 2·i + 1; slot 2's second axis is label 5.
            const int k = 2 * i + axis;
            stage->setObjectName(QStringLiteral("lblStage(%1)").arg(k));
            // The second axis label sits kStageHeight twips directly below the first.
            stage->setGeometry(Twips::rect(kStageX, top + axis * kStageHeight, kStageWidth, kStageHeight));
            stage->hide();
            mStage[static_cast<size_t>(k)] = stage;
        }
        // The labels stay above the lines and pictures that their rectangles touch.
        port->raise();
        name->raise();
    }

    mDemoBanner = new QLabel(this);
    mDemoBanner->setObjectName(QStringLiteral("lblDemo"));
    // The banner spans the bottom of the diagram, below the last slot, and stays hidden until the
    // main window shows it.
    mDemoBanner->setGeometry(Twips::rect(90, 4500, 5010, 390));
    mDemoBanner->setAlignment(Qt::AlignCenter);
    mDemoBanner->setAutoFillBackground(true);
    QPalette amber = mDemoBanner->palette();
    amber.setColor(QPalette::Window, QColor(0xff, 0xe6, 0xa8));
    amber.setColor(QPalette::WindowText, QColor(0x6b, 0x45, 0x00));
    mDemoBanner->setPalette(amber);
    mDemoBanner->setFrameShape(QFrame::Box);
    mDemoBanner->hide();
}

// The line runs through the picture's vertical centre: slot 1 gives 360 + 960 + 306 = 1626 twips,
// which px converts to pixels.
int DeviceDiagram::slotLineY(int slot) const { return px(kSlotTop + kSlotStep * slot + kPictureSize / 2); }

QColor DeviceDiagram::connectedColor() const { return QColor(0x10, 0x50, 0xe0); }

// The grey of an inactive window border.
QColor DeviceDiagram::disconnectedColor() const { return palette().color(QPalette::Inactive, QPalette::Mid); }

QColor DeviceDiagram::deviceLinesColor(int slot) const {
    // The colour is chosen when it is asked for, so the grey follows the current palette.
    return mLines.at(static_cast<size_t>(slot)).connected ? connectedColor() : disconnectedColor();
}

void DeviceDiagram::setDeviceLines(int slot, bool visible) {
    // at() throws std::out_of_range for a slot outside 0 to kSlots − 1, instead of writing past
    // the array.
    mLines.at(static_cast<size_t>(slot)).visible = visible;
    // Only schedules a repaint; the line itself is drawn in paintEvent from the flag.
    update();
}

void DeviceDiagram::setDeviceLinesConnected(int slot, bool connected) {
    mLines.at(static_cast<size_t>(slot)).connected = connected;
    update();
}

void DeviceDiagram::setStageLine(int slot, bool visible) {
    mLines.at(static_cast<size_t>(slot)).stage = visible;
    update();
}

void DeviceDiagram::paintEvent(QPaintEvent* event) {
    // The lines are painted on the frame's own surface after its background, so the child widgets
    // always cover them where they overlap.
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect pc = mPC->geometry();
    const int busX = px(kBusX);
    // Every bus leaves the PC at the height of its picture's centre.
    const int trunkY = pc.center().y();
    // Lower slots first: where two buses share the way down, the upper slot's colour is on top.
    for (int i = kSlots - 1; i >= 0; --i) {
        const SlotLines& l = mLines.at(static_cast<size_t>(i));
        const int y = slotLineY(i);
        if (l.visible) {
            p.setPen(QPen(deviceLinesColor(i), kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            // lineDevice2: out of the PC, along to the bus and down to the slot.
            const QPoint bus[] = {QPoint(pc.right() + 2, trunkY), QPoint(busX, trunkY), QPoint(busX, y)};
            // The PC is about 1 pixel away from the line's start, and the bus runs from there to
            // the bus column and down to the slot's line height.
            p.drawPolyline(bus, 3);
            // lineDevice: from the bus to the device picture.
            p.drawLine(busX, y, mDevice.at(static_cast<size_t>(i))->geometry().left() - 1, y);
        }
        if (l.stage) {
            // lineStage: from the picture to the two stage labels of the slot.
            const QRect pic = mDevice.at(static_cast<size_t>(i))->geometry();
            const QRect s1 = mStage.at(static_cast<size_t>(2 * i))->geometry();
            const QRect s2 = mStage.at(static_cast<size_t>(2 * i + 1))->geometry();
            // The fork stands midway between the picture's right edge and the stage labels' left
            // edge.
            const int forkX = (pic.right() + s1.left()) / 2;
            // Stage lines are 1 pixel wide in the palette's Dark colour, whatever the device's
            // connection state.
            p.setPen(QPen(palette().color(QPalette::Dark), 1));
            p.drawLine(pic.right() + 1, y, forkX, y);
            p.drawLine(forkX, s1.center().y(), forkX, s2.center().y());
            p.drawLine(forkX, s1.center().y(), s1.left() - 1, s1.center().y());
            p.drawLine(forkX, s2.center().y(), s2.left() - 1, s2.center().y());
        }
    }
}
