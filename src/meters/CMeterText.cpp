/*
 * Implements a text instrument over a MeterTransport chosen by mLink. The connection setters store
 * the settings, replace the transport through rebuildTransport and mark the instrument changed,
 * while the other setters clamp their values. Prepare opens the link and sends the set-up line.
 * Fetch discards stale input, sends the query, reads one line up to replyEnd before a deadline,
 * parses it with ParseReply and checks the count. ConnectTest and GetData are built on these two.
 * SaveToFile and LoadFromFile write and read the key/value record, and loading rebuilds the
 * transport once at the end.
 */
#include "CMeterText.h"

#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/Cp932Codec.h"
#include "app/VbConvert.h"
#include "app/WindowFactory.h"
#include "devices/ModDevice.h"
#include "devices/RecordValues.h"
#include "app/VbError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// Both text sent to the instrument and the line end are encoded as CP932 bytes.
QByteArray wireText(const QString& text) {
    QByteArray out;
    Cp932Codec::encode(text, &out);
    return out;
}

// These names are the MeterTransport values of the record, and LoadFromFile maps them back.
QString linkName(CMeterText::Link l) {
    switch (l) {
    case CMeterText::Link::Serial: return QStringLiteral("COM");
    case CMeterText::Link::Tcp: return QStringLiteral("TCP");
    case CMeterText::Link::File: return QStringLiteral("FILE");
    }
    return {};
}
} // namespace

// NaN in mHeld means no reading is held. The transport is built at once because most methods use
// mTransport without a null check.
CMeterText::CMeterText() : mHeld(std::numeric_limits<double>::quiet_NaN()) { rebuildTransport(); }

CMeterText::~CMeterText() = default;

void CMeterText::SetName(const QString& name) {
    mName = name;
    mDirty = true;
}

int CMeterText::ConnectType() const {
    switch (mLink) {
    case Link::Serial: return SerialConnect;
    case Link::Tcp: return TcpConnect;
    case Link::File: return FileConnect;
    }
    return SerialConnect;
}

void CMeterText::SetPortNumber(qint32 vData) {
    // Only COM1..COM8 are accepted. The current line settings are kept, and the link switches to
    // serial.
    if (vData < 1 || vData > 8) return;
    SetSerial(vData, mSerial);
}

bool CMeterText::HaveDetailSetting() const { return WindowFactory::HasDetailForm(this); }

QWidget* CMeterText::CreateDetailForm() { return WindowFactory::CreateDetailForm(this); }

QString CMeterText::ConnectPort() const {
    switch (mLink) {
    // A COM number of 0 or below, meaning not set, shows as empty.
    case Link::Serial: return mComPort > 0 ? QStringLiteral("COM%1").arg(mComPort) : QString();
    case Link::Tcp: return QStringLiteral("TCP %1:%2").arg(mHost).arg(mTcpPort);
    case Link::File: return mPath;
    }
    return {};
}

QString CMeterText::ConnectInfo() const {
    QString info = mLink == Link::Serial ? ModDevice::MakeConnectInfoText(mSerial.speed, mSerial.parity, mSerial.databit,
                                                                          mSerial.stopbit, mSerial.handshaking)
                                         : ConnectPort();
    return info + QStringLiteral(" / %1 / %2 ms").arg(mQueryCommand).arg(mReplyTimeOutMs);
}

bool CMeterText::IsTestable() const {
    switch (mLink) {
    case Link::Serial: return mComPort >= 1 && mComPort <= 8;
    case Link::Tcp: return !mHost.isEmpty() && mTcpPort != 0;
    case Link::File: return !mPath.isEmpty();
    }
    return false;
}

// An instrument counts as enabled only while its link is open, e.g. after a passing ConnectTest or
// Prepare, so CMeterRun::EnabledMeters lists it only then.
bool CMeterText::Enabled() const { return mTransport && mTransport->isOpen(); }

void CMeterText::rebuildTransport() {
    // The old transport is discarded, and the new one is built from the current settings but not
    // opened. LoadFromFile clears the dirty flag again after calling this.
    mTransport.reset();
    switch (mLink) {
    case Link::Serial: mTransport = MeterTransport::Serial(mComPort, mSerial); break;
    case Link::Tcp: mTransport = MeterTransport::Tcp(mHost, mTcpPort); break;
    case Link::File: mTransport = MeterTransport::File(mPath); break;
    }
    mDirty = true;
}

void CMeterText::SetSerial(qint32 portNumber, const MeterTransport::SerialSettings& settings) {
    mLink = Link::Serial;
    mComPort = portNumber;
    mSerial = settings;
    rebuildTransport();
}

void CMeterText::SetTcp(const QString& host, quint16 port) {
    mLink = Link::Tcp;
    mHost = host;
    mTcpPort = port;
    rebuildTransport();
}

void CMeterText::SetFile(const QString& path) {
    mLink = Link::File;
    mPath = path;
    rebuildTransport();
}

void CMeterText::SetDelimiter(const QString& v) {
    mDelimiter = v;
    mDirty = true;
}
void CMeterText::SetSetupCommand(const QString& v) {
    mSetupCommand = v;
    mDirty = true;
}
void CMeterText::SetQueryCommand(const QString& v) {
    mQueryCommand = v;
    mDirty = true;
}
void CMeterText::SetReplyTimeOutMs(qint32 v) {
    // The range is 1 ms to one hour, e.g. 0 becomes 1 and 5,000,000 becomes 3,600,000.
    mReplyTimeOutMs = qBound(1, v, 3600 * 1000);
    mDirty = true;
}
void CMeterText::SetDataCount(qint32 v) {
    mDataCount = qBound(1, v, kMaxDataCount);
    mDirty = true;
}
void CMeterText::SetUnit(const QString& v) {
    mUnit = v;
    mDirty = true;
}

char CMeterText::replyEnd() const {
    // A reply ends with the last character of the line end (LF of CR LF); with none, LF.
    const QByteArray d = mDelimiter.toLatin1();
    // For example, "\r\n" gives '\n' and ";" gives ';'.
    return d.isEmpty() ? '\n' : d.back();
}

bool CMeterText::fail(const QString& operation, const QString& reason) {
    // The form is "[CMeterText_operation] key: reason", with the name used while no key is set.
    mErrMsg = QStringLiteral("[CMeterText_%1] %2: %3").arg(operation, mKey.isEmpty() ? mName : mKey, reason);
    return false;
}

bool CMeterText::openLink(const QString& operation) {
    // An open link is reused, so Prepare after a passing ConnectTest does not reopen it.
    if (mTransport->isOpen()) return true;
    if (!IsTestable()) return fail(operation, QStringLiteral("接続先が設定されていません。"));
    QString why;
    if (!mTransport->open(mReplyTimeOutMs, &why)) return fail(operation, why);
    return true;
}

bool CMeterText::sendLine(const QString& operation, const QString& text) {
    QString why;
    // The delimiter is appended before encoding, so the whole line, line end included, goes out as
    // CP932.
    if (!mTransport->write(wireText(text + mDelimiter), mReplyTimeOutMs, &why)) return fail(operation, why);
    return true;
}

bool CMeterText::ConnectTest(QVariant& vData) {
    mErrMsg.clear();
    // Closing first makes the test open afresh with the current settings. On success the link
    // stays open; on failure the message goes back in vData and the link is closed again.
    mTransport->close();
    QList<double> values;
    const bool ok = Prepare() && Fetch(values);
    if (!ok) {
        vData = mErrMsg;
        mTransport->close();
    }
    return ok;
}

bool CMeterText::Disconnect() {
    mTransport->close();
    return true;
}

QString CMeterText::SendCommand(const QString& vCommand) {
    if (!openLink(QStringLiteral("SendCommand"))) return {};
    // Stale input is dropped so the line read back answers this command. Any outcome other than
    // Line returns empty with no message set.
    mTransport->discardInput();
    if (!sendLine(QStringLiteral("SendCommand"), vCommand)) return {};
    QByteArray line;
    QString why;
    const qint64 deadline = MeterTransport::NowMs() + mReplyTimeOutMs;
    if (mTransport->readLine(replyEnd(), deadline, &line, &why) != MeterTransport::Read::Line) return {};
    return Cp932Codec::decode(line);
}

bool CMeterText::Prepare() {
    mErrMsg.clear();
    // The held value stays NaN until a Fetch succeeds.
    mHeld = std::numeric_limits<double>::quiet_NaN();
    if (!openLink(QStringLiteral("Prepare"))) return false;
    if (!mSetupCommand.isEmpty() && !sendLine(QStringLiteral("Prepare"), mSetupCommand)) return false;
    return true;
}

bool CMeterText::Terminate() {
    // The link is not closed here, only pending input is dropped, so the next run can reuse it.
    if (mTransport->isOpen()) mTransport->discardInput();
    return true;
}

bool CMeterText::ParseReply(const QByteArray& reply, QList<double>& values) {
    values.clear();
    const char* p = reply.constData();
    const char* end = p + reply.size();
    // Each field is handled in turn: skip leading blanks, scan to the comma, trim trailing blanks
    // and CR, then check and convert. For example, "1.5, -2e3\r" gives [1.5, -2000]. "1,,2" and
    // "1," fail because a field is empty.
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        const char* start = p;
        while (p < end && *p != ',') ++p;
        const char* stop = p;
        while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r')) --stop;
        // The 64-byte limit keeps the copy and its terminator inside buf.
        if (stop == start || stop - start > 64) return false;
        char buf[65];
        std::memcpy(buf, start, size_t(stop - start));
        buf[stop - start] = '\0';
        // Numbers as an instrument writes them: no hexadecimal, no "nan"/"inf" text.
        for (const char* c = buf; *c; ++c)
            if (!((*c >= '0' && *c <= '9') || *c == '+' || *c == '-' || *c == '.' || *c == 'e' || *c == 'E')) return false;
        char* used = nullptr;
        errno = 0;
        const double v = std::strtod(buf, &used);
        // strtod must consume the whole field and give a finite number: "1.2.3" stops early and
        // "1e999" becomes infinite, so both fail.
        if (used != buf + (stop - start) || !std::isfinite(v)) return false;
        values.append(v);
        // A line with no comma yields exactly one value.
        if (p == end) return true;
        ++p; // the comma
    }
}

bool CMeterText::Fetch(QList<double>& values) {
    static const QString op = QStringLiteral("GetData");
    // The values and the held value are cleared first, so a failed reading leaves neither set.
    mHeld = std::numeric_limits<double>::quiet_NaN();
    values.clear();
    if (!mTransport->isOpen()) return fail(op, QStringLiteral("接続されていません。接続テストを行ってください。"));
    // One reply per query: whatever came unasked (a reply after its time-out) must not pass for
    // this one.
    mTransport->discardInput();
    if (!sendLine(op, mQueryCommand)) return false;
    QByteArray line;
    QString why;
    const qint64 deadline = MeterTransport::NowMs() + mReplyTimeOutMs;
    switch (mTransport->readLine(replyEnd(), deadline, &line, &why)) {
    case MeterTransport::Read::Line: break;
    case MeterTransport::Read::TimeOut:
        return fail(op, QStringLiteral("%1 ミリ秒以内に応答がありませんでした (%2)。").arg(mReplyTimeOutMs).arg(mQueryCommand));
    // A closed link reports the transport's own reason.
    case MeterTransport::Read::Closed: return fail(op, why);
    case MeterTransport::Read::Interrupted: return fail(op, QStringLiteral("終了の要求により読み取りを中断しました。"));
    }
    if (!ParseReply(line, values)) {
        values.clear();
        // At most 80 bytes of the reply are decoded into the message.
        return fail(op, QStringLiteral("応答を数値として読めません: \"%1\"").arg(Cp932Codec::decode(line.left(80))));
    }
    // The count must match exactly, e.g. DataCount 2 with reply "1,2,3" fails as 3 against 2. The
    // values are cleared so the caller never sees a partial row.
    if (values.size() != mDataCount) {
        const qsizetype got = values.size();
        values.clear();
        return fail(op, QStringLiteral("応答の値の数が %1 個です (%2 個のはずです)。").arg(got).arg(mDataCount));
    }
    mErrMsg.clear();
    // The first value is the one HoleValue reports.
    mHeld = values.front();
    return true;
}

QString CMeterText::GetData() {
    // On failure this returns an empty string with the reason in ErrMsg. Otherwise the values are
    // joined with commas.
    if (!Fetch(mValues)) return {};
    QString text;
    for (qsizetype i = 0; i < mValues.size(); ++i) {
        if (i) text += QLatin1Char(',');
        text += VbConvert::FormatNumberExact(mValues[i]);
    }
    return text;
}

bool CMeterText::SaveToFile(ConfigWriter& w) {
    // Every field is written whatever the link, so the settings of the other links survive a save.
    // The [DeviceEnd] line is what LoadFromFile stops at.
    w.writeText(QStringLiteral("DeviceKey"), mKey);
    w.writeText(QStringLiteral("MeterName"), mName);
    w.writeText(QStringLiteral("MeterTransport"), linkName(mLink));
    w.writeLong(QStringLiteral("COMPortNo"), mComPort);
    w.writeLong(QStringLiteral("COMSpeed"), mSerial.speed);
    w.writeText(QStringLiteral("COMParity"), mSerial.parity);
    w.writeLong(QStringLiteral("COMDatabit"), mSerial.databit);
    w.writeDouble(QStringLiteral("COMStopbit"), mSerial.stopbit);
    w.writeLong(QStringLiteral("COMHandshaking"), mSerial.handshaking);
    w.writeText(QStringLiteral("MeterHost"), mHost);
    w.writeLong(QStringLiteral("MeterTcpPort"), mTcpPort);
    w.writeText(QStringLiteral("MeterDevicePath"), mPath);
    w.writeText(QStringLiteral("Delimiter"), mDelimiter);
    w.writeText(QStringLiteral("MeterSetupCommand"), mSetupCommand);
    w.writeText(QStringLiteral("MeterQueryCommand"), mQueryCommand);
    w.writeLong(QStringLiteral("MeterReplyTimeOut"), mReplyTimeOutMs);
    w.writeLong(QStringLiteral("MeterDataCount"), mDataCount);
    w.writeText(QStringLiteral("MeterUnit"), mUnit);
    w.writeText(QStringLiteral("[DeviceEnd]"), QString());
    mDirty = false;
    return true;
}

bool CMeterText::LoadFromFile(ConfigReader& iFile) {
    try {
        mUnread.clear();
        // The current link is closed before any setting changes.
        mTransport->close();
        // This starts as the current kind, so a record without MeterTransport keeps it.
        QString link = linkName(mLink);
        while (!iFile.atEnd()) {
            const ConfigReader::Pair pair = iFile.readPair();
            const QString& key = pair.key;
            const ConfigValue& value = pair.value;
            if (key == QLatin1String("[DeviceEnd]")) break;
            // The lambda applies the keys this class knows. mUnread goes to Take and is reported
            // later by UnreadValues.
            RecordValues::Take(mUnread, key, value, [&] {
                if (key == QLatin1String("DeviceKey")) mKey = value.toText();
                else if (key == QLatin1String("MeterName")) mName = value.toText();
                else if (key == QLatin1String("MeterTransport")) link = value.toText();
                else if (key == QLatin1String("COMPortNo")) mComPort = value.toLong();
                else if (key == QLatin1String("COMSpeed")) mSerial.speed = value.toLong();
                else if (key == QLatin1String("COMParity")) mSerial.parity = value.toText();
                else if (key == QLatin1String("COMDatabit")) mSerial.databit = value.toInteger();
                else if (key == QLatin1String("COMStopbit")) mSerial.stopbit = value.toDouble();
                else if (key == QLatin1String("COMHandshaking")) mSerial.handshaking = value.toLong();
                else if (key == QLatin1String("MeterHost")) mHost = value.toText();
                else if (key == QLatin1String("MeterTcpPort")) {
                    const qint32 p = value.toLong();
                    // A port outside 0..65535, e.g. 70000, ends the load instead of being cut to
                    // 16 bits.
                    if (p < 0 || p > 65535) throw VbError(VbError::Overflow);
                    mTcpPort = quint16(p);
                } else if (key == QLatin1String("MeterDevicePath")) mPath = value.toText();
                else if (key == QLatin1String("Delimiter")) mDelimiter = value.toText();
                else if (key == QLatin1String("MeterSetupCommand")) mSetupCommand = value.toText();
                else if (key == QLatin1String("MeterQueryCommand")) mQueryCommand = value.toText();
                else if (key == QLatin1String("MeterReplyTimeOut")) mReplyTimeOutMs = qBound(1, value.toLong(), 3600 * 1000);
                else if (key == QLatin1String("MeterDataCount")) mDataCount = qBound(1, value.toLong(), kMaxDataCount);
                else if (key == QLatin1String("MeterUnit")) mUnit = value.toText();
            });
        }
        // Any text other than COM or FILE, an unknown one included, selects TCP.
        mLink = link == QLatin1String("COM") ? Link::Serial : link == QLatin1String("FILE") ? Link::File : Link::Tcp;
        // The transport is rebuilt only once, after the whole record, from the loaded settings.
        rebuildTransport();
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        // Settings read before the error stay changed, and mLink and the transport are left as
        // they were.
        mErrMsg = QStringLiteral("[CMeterText_LoadFromFile] ") + QString::fromUtf8(e.what());
        return false;
    }
}

// These are the unread values recorded during the last load, reported under this device's key.
QList<UnreadValue> CMeterText::UnreadValues() const { return RecordValues::Within(mKey, mUnread); }
