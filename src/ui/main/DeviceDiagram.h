#pragma once

#include <QColor>
#include <QFrame>

#include <array>

class DeviceButton;
class PictureButton;
class QLabel;
class StageLabel;

// The diagram area of the main window (picDevices): the PC, the connection test button, and five
// device slots one below the other, each with its bus line from the PC, its connection line, the
// device picture, port and name, and for a positioner controller a line to its two stage labels.
// It only draws what the main window tells it; the window decides what each slot shows.
class DeviceDiagram : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSlots = 5;

    explicit DeviceDiagram(QWidget* parent = nullptr);

    QLabel* imgPC() const { return mPC; }
    PictureButton* cmdConnectTest() const { return mConnectTest; }
    DeviceButton* imgDevice(int slot) const { return mDevice.at(static_cast<size_t>(slot)); }
    QLabel* lblDevice(int slot) const { return mName.at(static_cast<size_t>(slot)); }
    QLabel* lblDevice2(int slot) const { return mPort.at(static_cast<size_t>(slot)); }
    // Two per slot: 2·slot for axis 1, 2·slot + 1 for axis 2.
    StageLabel* lblStage(int index) const { return mStage.at(static_cast<size_t>(index)); }
    QLabel* demoBanner() const { return mDemoBanner; }

    // lineDevice2 (the bus from the PC down to the slot) and lineDevice (from the bus to the
    // picture) are shown and coloured together: blue for a connected device, grey otherwise.
    void setDeviceLines(int slot, bool visible);
    void setDeviceLinesConnected(int slot, bool connected);
    void setStageLine(int slot, bool visible);

    bool deviceLinesVisible(int slot) const { return mLines.at(static_cast<size_t>(slot)).visible; }
    QColor deviceLinesColor(int slot) const;
    bool stageLineVisible(int slot) const { return mLines.at(static_cast<size_t>(slot)).stage; }

    QColor connectedColor() const;
    QColor disconnectedColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct SlotLines {
        bool visible = false;
        bool connected = false;
        bool stage = false;
    };
    int slotLineY(int slot) const;

    QLabel* mPC;
    PictureButton* mConnectTest;
    std::array<DeviceButton*, kSlots> mDevice{};
    std::array<QLabel*, kSlots> mName{};
    std::array<QLabel*, kSlots> mPort{};
    std::array<StageLabel*, 2 * kSlots> mStage{};
    std::array<SlotLines, kSlots> mLines{};
    QLabel* mDemoBanner;
};
