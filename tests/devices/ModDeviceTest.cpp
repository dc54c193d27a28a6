/*
 * Checks the free helpers that turn device state and serial line settings into display text:
 * device and axis labels, the port choices offered for each connection kind, the two-way mapping
 * between delimiters and their names, and the three-line summary of line settings. Every case
 * compares exact strings, so any change in spacing, separators, line breaks or wording fails here.
 */
#include "TestDevice.h"
#include "devices/ModDevice.h"

#include <gtest/gtest.h>

using namespace ModDevice;

namespace {

// An axis label is the axis name followed by its device's label in parentheses, so both change
// with the device name or port number. A null device or axis gives an empty string.
TEST(ModDevice, Labels_nameDashPortAndAxisWithItsDevice) {
    CTestController c;
    c.SetName(QStringLiteral("RZ-80"));
    c.SetPortNumber(3);
    EXPECT_EQ(GetDeviceLabel(&c), QStringLiteral("RZ-80 - COM3"));
    EXPECT_EQ(GetAxisLabel(c.Axes(1)), QStringLiteral("X軸(RZ-80 - COM3)"));
    EXPECT_EQ(GetAxisLabel(c.Axes(2)), QStringLiteral("Y軸(RZ-80 - COM3)"));
    // After disconnecting, the label keeps the " - " separator with nothing after it.
    c.Disconnect(); // a serial device without a port
    EXPECT_EQ(GetDeviceLabel(&c), QStringLiteral("RZ-80 - "));
    EXPECT_EQ(GetDeviceLabel(nullptr), QString());
    EXPECT_EQ(GetAxisLabel(nullptr), QString());
}

// Serial ports are numbered from 1 (COM1 to COM8) and USB units from 0 (0 to 15). Any other
// connection kind, here 1 and -1, gets an empty list.
TEST(ModDevice, PortComboItems_eightComPortsOrSixteenUsbUnits) {
    const QStringList serial = PortComboItems(IDevice::SerialConnect);
    ASSERT_EQ(serial.size(), 8);
    EXPECT_EQ(serial.first(), QStringLiteral("COM1"));
    EXPECT_EQ(serial.last(), QStringLiteral("COM8"));

    const QStringList usb = PortComboItems(IDevice::UsbConnect);
    ASSERT_EQ(usb.size(), 16);
    EXPECT_EQ(usb.first(), QStringLiteral("USB_ID: 0"));
    EXPECT_EQ(usb.at(10), QStringLiteral("USB_ID: 10"));
    EXPECT_EQ(usb.last(), QStringLiteral("USB_ID: 15"));

    EXPECT_TRUE(PortComboItems(1).isEmpty());
    EXPECT_TRUE(PortComboItems(-1).isEmpty());
}

// Names match only exactly. Lower case, a missing plus sign or a trailing space all give the empty
// delimiter, the same as "なし". In reverse, only the three exact sequences and the empty string
// have names, so the swapped "\n\r" gets none.
TEST(ModDevice, DelimiterNames_mapBothWaysAndAnythingElseIsEmpty) {
    struct FromCase {
        const char* name;
        const char* delimiter;
    };
    const FromCase from[] = {
        {"CR+LF", "\r\n"}, {"CR", "\r"}, {"LF", "\n"}, {"なし", ""},
        {"", ""},          {"cr", ""},   {"CRLF", ""}, {"CR+LF ", ""},
    };
    for (const auto& c : from) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DelimiterFromName(QString::fromUtf8(c.name)), QString::fromUtf8(c.delimiter));
    }
    struct ToCase {
        const char* delimiter;
        const char* name;
    };
    const ToCase to[] = {
        {"\r\n", "CR+LF"}, {"\r", "CR"}, {"\n", "LF"}, {"", "なし"}, {"\t", ""}, {"\n\r", ""}, {" ", ""},
    };
    for (const auto& c : to) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.delimiter)));
        EXPECT_EQ(DelimiterToName(QString::fromUtf8(c.delimiter)), QString::fromUtf8(c.name));
    }
}

// The three parts are joined by CR+LF: speed, then parity, data bits and stop bits joined by " ;
// ", then flow control, where handshaking 0 to 3 gives none, XonXoff, RTS/CTS, or both. Parity
// letters are case sensitive, so "n" counts as unknown. A stop bit of 1.5 prints as written.
TEST(ModDevice, MakeConnectInfoText_threeLinesOfLineSettings) {
    struct Case {
        qint32 speed;
        const char* parity;
        qint16 databit;
        double stopbit;
        qint32 handshaking;
        const char* expected;
    };
    const Case cases[] = {
        {9600, "N", 8, 1, 2, "通信速度 9600bps\r\nﾊﾟﾘﾃｨ なし ; ﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\r\nﾌﾛｰ制御 RTS/CTS"},
        {19200, "O", 7, 1.5, 0, "通信速度 19200bps\r\nﾊﾟﾘﾃｨ 奇数 ; ﾃﾞｰﾀﾋﾞｯﾄ 7 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1.5\r\nﾌﾛｰ制御 なし"},
        {4800, "E", 6, 2, 1, "通信速度 4800bps\r\nﾊﾟﾘﾃｨ 偶数 ; ﾃﾞｰﾀﾋﾞｯﾄ 6 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 2\r\nﾌﾛｰ制御 XonXoff"},
        {38400, "N", 8, 1, 3, "通信速度 38400bps\r\nﾊﾟﾘﾃｨ なし ; ﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\r\nﾌﾛｰ制御 RTS/CTS + XOn/XOff"},
        // An unknown parity leaves its part out; an unknown flow control ends after line 2.
        {57600, "M", 8, 1, 7, "通信速度 57600bps\r\nﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\r\n"},
        {1200, "n", 8, 1, -1, "通信速度 1200bps\r\nﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(MakeConnectInfoText(c.speed, QString::fromUtf8(c.parity), c.databit, c.stopbit, c.handshaking),
                  QString::fromUtf8(c.expected));
    }
}

} // namespace
