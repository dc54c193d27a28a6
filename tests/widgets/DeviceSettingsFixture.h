#pragma once

// What the tests of the serial controller settings windows share: input as the operator gives
// it, the two controller families, and a fixture with a controller on scripted ports whose
// values differ from the defaults everywhere.
#include "devices/rz40/CRZ40.h"
#include "devices/rz40/CRZ40J.h"
#include "devices/rz40/frmRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/CRZ80J.h"
#include "devices/rz80/frmRZ80.h"

#include "QtPrinters.h"
#include "ScriptedComPort.h"
#include "ScriptedDesktop.h"
#include "app/ConfigReader.h"
#include "app/ModCommon.h"
#include "app/WindowFactory.h"
#include "devices/ModDevice.h"
#include "serial/CComPorts.h"
#include "serial/SerialPortList.h"
#include "serial/frmComPort.h"
#include "ui/RegisterWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>

namespace settings_test {


// ---- input as the operator gives it --------------------------------------------------------------

inline void press(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
}

// Printable ASCII: the key code is the upper-case character.
inline void type(QWidget* w, const QString& chars) {
    for (QChar c : chars) press(w, c.toUpper().unicode(), QString(c));
}

inline void mouse(QWidget* w, QEvent::Type kind, const QPoint& at) {
    QMouseEvent e(kind, at, w->mapToGlobal(at), Qt::LeftButton,
                  kind == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void doubleClick(QTableWidget* grid, int row, int column) {
    QWidget* vp = grid->viewport();
    const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
    mouse(vp, QEvent::MouseButtonPress, at);
    mouse(vp, QEvent::MouseButtonRelease, at);
    mouse(vp, QEvent::MouseButtonDblClick, at);
    mouse(vp, QEvent::MouseButtonRelease, at);
}

// Acts on the modal window the code under test opens, from inside its exec(). A window of
// another kind is closed so that the test fails instead of hanging.
template <class W> class ModalDriver {
public:
    explicit ModalDriver(std::function<void(W*)> act) : mAct(std::move(act)) {
        QTimer::singleShot(0, qApp, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* w = qobject_cast<W*>(modal)) {
                mRan = true;
                mAct(w);
            } else if (modal) {
                ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
                modal->close();
            } else {
                ADD_FAILURE() << "no modal window was shown";
            }
        });
    }
    bool ran() const { return mRan; }

private:
    std::function<void(W*)> mAct;
    bool mRan = false;
};

// With TRELVO_SCREENSHOT_DIR set, saves the window as NAME.png there for a look by eye.
inline void reviewShot(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("TRELVO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// ---- the two families --------------------------------------------------------------------------

// The 57 memory switches the scripted RZ-80 answers "F:MU" with, so that connecting reads a table.
inline QByteArray memswReply() {
    QStringList values;
    for (int p = 0; p < CRZ80::MEMSWCount; ++p) values << QString::number(p);
    return values.join(QLatin1Char(',')).toLatin1() + '\x1A';
}

struct Rz80 {
    using Device = CRZ80;
    using Form = frmRZ80;
    static constexpr int kRows = 4;
    static constexpr int kFirstLevel = 2;
    static constexpr qint32 kMaxSpeed = 500000;
    static QString caption() { return QStringLiteral("RZ-80の設定"); }
    static QString speedRange() { return QStringLiteral("設定可能な値は、1～500,000です。"); }
    static QStringList delimiters() { return {QStringLiteral("CR+LF"), QStringLiteral("CR")}; }
    static QStringList rowHeaders() {
        return {QStringLiteral("駆動速度1 "), QStringLiteral("駆動速度2 "), QStringLiteral("駆動速度3 "),
                QStringLiteral("駆動速度4 ")};
    }
    // Replies end with CR, the delimiter the controllers are given below.
    static void script(ScriptedComPort* port) {
        port->replies["!:"] = "R\r";
        port->replies["F:MU"] = memswReply();
    }
};

struct Rz40 {
    using Device = CRZ40;
    using Form = frmRZ40;
    static constexpr int kRows = 6;
    static constexpr int kFirstLevel = 0;
    static constexpr qint32 kMaxSpeed = 20000;
    static QString caption() { return QStringLiteral("RZ-40の設定"); }
    static QString speedRange() { return QStringLiteral("設定可能な値は、1～20,000です。"); }
    static QStringList delimiters() { return {QStringLiteral("CR+LF"), QStringLiteral("CR"), QStringLiteral("LF")}; }
    static QStringList rowHeaders() {
        return {QStringLiteral("原点復帰速度 "), QStringLiteral("原点復帰速度(低速) "), QStringLiteral("駆動速度1 "),
                QStringLiteral("駆動速度2 "), QStringLiteral("駆動速度3 "), QStringLiteral("駆動速度4 ")};
    }
    static void script(ScriptedComPort* port) {
        port->replies["Q:"] = "      +120,       -30,0000R\r";
        port->replies["!:"] = "R\r";
    }
};

// A desktop that does not wait out the connection test's pause.
class QuickDesktop : public ScriptedDesktop {
public:
    void sleep(int) override {}
};

inline const QString kRateRange = QStringLiteral("設定可能な値は、0～1,000です。");
inline const QString kSlowAboveFast = QStringLiteral("最小速度は最大速度以下でなければなりません。");

// A controller on scripted ports COM1 and COM2, with values unlike the defaults everywhere, and
// its settings window shown and active.
template <class F> class SettingsTest : public ::testing::Test {
protected:
    using Device = typename F::Device;
    using Form = typename F::Form;

    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            port[i] = new ScriptedComPort(i);
            F::script(port[i]);
            ports.ReplacePort(i, port[i]);
        }
        gComPorts = &ports;
        ports.SetConfiguredPath(0, QStringLiteral("/dev/ttyUSB7"));
        ports.SetConfiguredPath(1, QStringLiteral("/dev/serial/by-id/usb-Maker_Cable_A1-if00-port0"));
        device = std::make_unique<Device>();
        device->SetPortNumber(2);
        device->SetDelimiter(QStringLiteral("\r"));
        device->SetTimeOut(3);
        device->SetStopTimeOut(45);
        device->SetCommParam(19200, 7, 2.0, QStringLiteral("E"), 1);
        for (int a = 1; a <= 2; ++a) {
            CSerialAxis* axis = device->axis(a);
            // Level L of axis a: S = a*1000 + L*100 + 1, F = S + 500, R = a*10 + L.
            for (int level = 0; level < 6; ++level)
                axis->SetSpeedLevelData(level, slow(a, level), fast(a, level), rate(a, level));
            axis->SetReverseOrigin(a == 1);
            axis->SetStepPerPulse(a == 1 ? 0.5 : 0.25);
            axis->SetUnit(a == 1 ? QStringLiteral("mm") : QStringLiteral("deg"));
            axis->SetDivisionCount(a == 1 ? 2 : 1);
        }
        port[1]->clearWrites();
    }

    void TearDown() override {
        form.reset();
        device.reset();
        gComPorts = nullptr;
        // Nothing in these windows may end as an unexpected error.
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    static qint32 slow(int axis, int level) { return axis * 1000 + level * 100 + 1; }
    static qint32 fast(int axis, int level) { return slow(axis, level) + 500; }
    static qint32 rate(int axis, int level) { return axis * 10 + level; }

    void open() {
        form = std::make_unique<Form>(device.get());
        form->show();
        QApplication::setActiveWindow(form.get());
        QApplication::processEvents();
    }
    // Connects the controller through its scripted port and forgets what that wrote.
    void connect() {
        ASSERT_TRUE(device->ConnectTest()) << device->ErrMsg().toStdString();
        ASSERT_TRUE(device->Enabled());
        port[1]->clearWrites();
    }

    QTableWidget* grid() const { return form->msgSpeedSetting; }
    QString cell(int row, int column) const { return grid()->item(row, column)->text(); }
    void setCell(int row, int column, const QString& text) { grid()->item(row, column)->setText(text); }
    // Types `text` into a cell through the editor and commits it with Enter.
    void editCell(int row, int column, const QString& text) {
        grid()->setCurrentCell(row, column);
        grid()->setFocus();
        type(grid(), text.left(1));
        type(form->txtEdit, text.mid(1));
        press(form->txtEdit, Qt::Key_Return);
    }
    // Every row valid: speeds 1 and `fast`, rates 0.
    void fillValidRows(qint32 fastValue) {
        for (int r = 0; r < F::kRows; ++r) {
            setCell(r, 0, QStringLiteral("1"));
            setCell(r, 1, QString::number(fastValue));
            setCell(r, 2, QStringLiteral("0"));
        }
    }
    void chooseDelimiter(const QString& name) {
        const int i = form->cmbDelimiter->findText(name);
        ASSERT_GE(i, 0);
        form->cmbDelimiter->setCurrentIndex(i);
        emit form->cmbDelimiter->activated(i);
    }
    void choosePort(int index) {
        form->cmbDeviceConnect->setCurrentIndex(index);
        emit form->cmbDeviceConnect->activated(index);
    }
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : desktop.boxes) out << b.text;
        return out;
    }
    // The warnings shown, each checked to be a warning box with OK only.
    QStringList warnings() const {
        QStringList out;
        for (const auto& b : desktop.boxes) {
            EXPECT_EQ(b.icon, IDesktop::Icon::Warning) << b.text.toStdString();
            EXPECT_EQ(b.buttons, IDesktop::Buttons::Ok) << b.text.toStdString();
            out << b.text;
        }
        return out;
    }
    // Axis settings as the controller holds them now, to show that nothing was applied.
    QList<qint32> speedsOf(int axis) const {
        QList<qint32> out;
        for (int level = 0; level < 6; ++level)
            out << device->axis(axis)->SpeedSlow(level) << device->axis(axis)->SpeedFast(level)
                << device->axis(axis)->SpeedRate(level);
        return out;
    }

    QuickDesktop desktop;
    CComPorts ports;
    ScriptedComPort* port[2] = {};
    std::unique_ptr<Device> device;
    std::unique_ptr<Form> form;
};


using Families = ::testing::Types<Rz80, Rz40>;

} // namespace settings_test
