// The serial devices offered for a port slot, on a made-up /dev and /sys/class/tty.
#include "serial/SerialPortList.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

class SerialPortListTest : public ::testing::Test {
protected:
    QString dev() const { return tmp.file(QStringLiteral("dev")); }
    QString sys() const { return tmp.file(QStringLiteral("sys")); }
    void node(const QString& name) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dev() + QLatin1Char('/') + name).path()));
        QFile f(dev() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void link(const QString& name, const QString& target) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dev() + QLatin1Char('/') + name).path()));
        ASSERT_TRUE(QFile::link(target, dev() + QLatin1Char('/') + name));
    }
    void uartType(const QString& name, const QByteArray& type) {
        ASSERT_TRUE(QDir().mkpath(sys() + QLatin1Char('/') + name));
        QFile f(sys() + QLatin1Char('/') + name + QStringLiteral("/type"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(type);
    }
    QStringList relative(const QStringList& paths) const {
        QStringList out;
        for (const QString& p : paths) out << QDir(dev()).relativeFilePath(p);
        return out;
    }
    TempDir tmp;
};

TEST_F(SerialPortListTest, PresentDevices_stableNamesFirstThenUsbAcmAndBuiltInPortsByNumber) {
    for (const char* n : {"ttyS10", "ttyS2", "ttyS0", "ttyACM1", "ttyACM0", "ttyUSB10", "ttyUSB2", "ttyUSB0"})
        node(QString::fromLatin1(n));
    link(QStringLiteral("serial/by-id/usb-Maker_Cable_B2-if00-port0"), QStringLiteral("../../ttyUSB2"));
    link(QStringLiteral("serial/by-id/usb-Maker_Cable_A1-if00-port0"), QStringLiteral("../../ttyUSB0"));
    // Names that are no serial device of these kinds, or not numbered as one.
    for (const char* n : {"tty0", "tty10", "ttyprintk", "ttyS", "ttySx", "ttyS1.lock", "ttyUSB", "ttyAMA0", "console"})
        node(QString::fromLatin1(n));
    link(QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"), QStringLiteral("../../ttyUSB0"));

    EXPECT_EQ(relative(SerialPortList::PresentDevices(dev(), sys())),
              QStringList({"serial/by-id/usb-Maker_Cable_A1-if00-port0", "serial/by-id/usb-Maker_Cable_B2-if00-port0",
                           "ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyACM1", "ttyS0", "ttyS2", "ttyS10"}));
    // Whole paths, as a port slot opens them.
    EXPECT_EQ(SerialPortList::PresentDevices(dev(), sys()).value(2), dev() + QStringLiteral("/ttyUSB0"));
}

TEST_F(SerialPortListTest, PresentDevices_builtInPortWithoutUartIsLeftOut) {
    for (const char* n : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) node(QString::fromLatin1(n));
    uartType(QStringLiteral("ttyS0"), "4\n"); // a 16550A
    uartType(QStringLiteral("ttyS1"), "0\n"); // nothing behind it
    uartType(QStringLiteral("ttyS2"), "0");
    // ttyS3 has no type file: listed, since nothing says it is empty.
    EXPECT_EQ(relative(SerialPortList::PresentDevices(dev(), sys())), QStringList({"ttyS0", "ttyS3"}));
}

TEST_F(SerialPortListTest, PresentDevices_missingFoldersGiveAnEmptyList) {
    EXPECT_TRUE(SerialPortList::PresentDevices(dev(), sys()).isEmpty());
    node(QStringLiteral("ttyUSB0"));
    // No serial/by-id folder (no USB adapter was ever plugged in) and no /sys: the rest is listed.
    EXPECT_EQ(relative(SerialPortList::PresentDevices(dev(), sys())), QStringList({"ttyUSB0"}));
}

} // namespace
