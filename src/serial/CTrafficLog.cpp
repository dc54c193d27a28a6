/*
 * Keeps a fixed-size ring of traffic entries (serial sends and receives, and USB routine calls),
 * numbered by an ever-rising sequence; mFirst..mNext are the numbers still held. Writers take
 * mLock and stamp entries with wall-clock time, but use monotonic time to decide merges. Received
 * serial bytes are split into lines and joined to the last entry while its line is still open.
 * Readers pull batches from a sequence number, and FormatLine and FileLine turn entries into
 * readable lines and CP932 bytes ending in CR LF.
 */
#include "CTrafficLog.h"

#include "app/Cp932Codec.h"

#include <cstdio>
#include <ctime>

namespace {

qint64 clockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Where the first line of data[pos, size) ends: after a line feed, or after a carriage return
// that something other than a line feed follows. A carriage return at the very end may still
// get its line feed in the next piece.
qsizetype lineEnd(const char* data, qsizetype pos, qsizetype size) {
    // Example: in "AB\r\nC" the carriage return is followed by a line feed, so the line ends after
    // the '\n' at 4; in "AB\rC" it ends at 3.
    for (qsizetype i = pos; i < size; ++i) {
        if (data[i] == '\n') return i + 1;
        if (data[i] == '\r' && i + 1 < size && data[i + 1] != '\n') return i + 1;
    }
    return size;
}

bool isLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

void appendHex(QString& out, unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    out += QLatin1Char('<');
    out += QLatin1Char(digits[b >> 4]);
    out += QLatin1Char(digits[b & 0x0F]);
    out += QLatin1Char('>');
}

} // namespace

QString CTrafficLog::Entry::ChannelName() const {
    return (link == Link::Serial ? QStringLiteral("COM%1").arg(channel + 1) : QStringLiteral("USB%1").arg(channel));
}

CTrafficLog::CTrafficLog(int capacity, int mergeMs) : mMergeMs(mergeMs), mSlots(static_cast<size_t>(capacity > 0 ? capacity : 1)) {}

CTrafficLog& CTrafficLog::Instance() {
    static CTrafficLog log;
    return log;
}

CTrafficLog::Entry& CTrafficLog::newEntry(qint64 time) {
    // Sequence numbers only rise; when the ring is full, the oldest entry leaves the held range
    // before the new one is numbered.
    if (mNext - mFirst == mSlots.size()) ++mFirst; // the oldest line makes room
    Entry& e = slot(mNext);
    e.seq = mNext++;
    e.time = time;
    // The slot may hold an older entry, so its bytes and call fields are reset here; the caller
    // sets link, kind and channel.
    e.bytes.truncate(0);
    e.routine = nullptr;
    e.argc = 0;
    e.result = 0;
    return e;
}

void CTrafficLog::AddSerial(int port, Kind kind, const char* data, qsizetype size) {
    if (!Enabled() || size <= 0) return;
    const qint64 steady = clockMs(CLOCK_MONOTONIC);
    const qint64 wall = clockMs(CLOCK_REALTIME);
    const std::lock_guard<std::mutex> guard(mLock);
    for (qsizetype pos = 0; pos < size;) {
        const qsizetype end = lineEnd(data, pos, size);
        Entry* last = mNext > mFirst ? &slot(mNext - 1) : nullptr;
        // What is sent comes whole from one write; only what arrives comes in pieces.
        const bool join = kind == Kind::Receive && last && last->link == Link::Serial && last->kind == kind &&
                          last->channel == port &&
                          !last->bytes.endsWith('\n') && (!last->bytes.endsWith('\r') || data[pos] == '\n') &&
                          steady - mLastTouched < mMergeMs;
        // Example: "OK\r" is received, then "\nNEXT" arrives within the merge window. The piece
        // "\n" joins the last entry to make "OK\r\n", and "NEXT" starts a new entry.
        if (join) {
            last->bytes.append(data + pos, end - pos);
        } else {
            Entry& e = newEntry(wall);
            e.link = Link::Serial;
            e.kind = kind;
            e.channel = static_cast<qint16>(port);
            e.bytes.append(data + pos, end - pos);
        }
        pos = end;
    }
    // There is one touch time for the whole call, shared by every port and by AddCall, so any
    // entry written in between also restarts the merge window.
    mLastTouched = steady;
}

void CTrafficLog::AddCall(int unit, const char* routine, std::initializer_list<qint32> args, qint16 result) {
    if (!Enabled()) return;
    const qint64 steady = clockMs(CLOCK_MONOTONIC);
    const qint64 wall = clockMs(CLOCK_REALTIME);
    const std::lock_guard<std::mutex> guard(mLock);
    Entry& e = newEntry(wall);
    e.link = Link::Usb;
    e.kind = Kind::Call;
    e.channel = static_cast<qint16>(unit);
    // Only the pointer is kept, so the routine name must outlive the entry; arguments beyond the
    // capacity of args are dropped.
    e.routine = routine;
    for (qint32 a : args) {
        if (e.argc == e.args.size()) break;
        e.args[e.argc++] = a;
    }
    e.result = result;
    mLastTouched = steady;
}

bool CTrafficLog::lastIsFinal(qint64 steadyNow) const {
    const Entry& e = slot(mNext - 1);
    // The same test AddSerial makes before it joins: once this says final, nothing joins.
    return e.kind != Kind::Receive || e.bytes.endsWith('\n') || steadyNow - mLastTouched >= mMergeMs;
}

CTrafficLog::Batch CTrafficLog::Read(quint64 fromSeq, bool includeOpen) const {
    const qint64 steady = clockMs(CLOCK_MONOTONIC);
    Batch b;
    const std::lock_guard<std::mutex> guard(mLock);
    quint64 start = fromSeq;
    if (start < mFirst) {
        b.skipped = mFirst - start;
        start = mFirst;
    }
    quint64 end = mNext;
    // Without includeOpen, a last entry that may still grow is held back and next points at it, so
    // a later Read returns it once it is final; end > start also guarantees lastIsFinal has an
    // entry to inspect.
    if (end > start && !includeOpen && !lastIsFinal(steady)) --end;
    // A fromSeq beyond what is held yields an empty batch whose next is mNext.
    if (start > end) start = end;
    b.entries.reserve(static_cast<size_t>(end - start));
    for (quint64 s = start; s < end; ++s) b.entries.push_back(slot(s));
    b.next = end;
    return b;
}

quint64 CTrafficLog::NextSeq() const {
    const std::lock_guard<std::mutex> guard(mLock);
    return mNext;
}

quint64 CTrafficLog::FirstSeq() const {
    const std::lock_guard<std::mutex> guard(mLock);
    return mFirst;
}

QString CTrafficLog::VisibleText(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        // Line ends and SUB are named, other controls and DEL show as hex such as <07>, and bytes
        // 0xA1..0xDF map onto U+FF61 onward, so 0xB1 becomes U+FF71.
        if (b == '\r') out += QLatin1String("<CR>");
        else if (b == '\n') out += QLatin1String("<LF>");
        else if (b == 0x1A) out += QLatin1String("<SUB>");
        else if (b < 0x20 || b == 0x7F) appendHex(out, b);
        else if (b < 0x80) out += QLatin1Char(static_cast<char>(b));
        else if (b >= 0xA1 && b <= 0xDF) out += QChar(0xFF61 + (b - 0xA1)); // half-width katakana
        else if (isLead(b) && i + 1 < n && isTrail(p[i + 1])) {
            // If the pair cannot be decoded, only the lead byte is shown as hex, and the trail
            // byte is handled on its own in the next pass.
            const QString c = Cp932Codec::decode(bytes.mid(i, 2));
            if (c.size() >= 1 && !c.contains(QChar(0xFFFD))) {
                out += c;
                ++i;
            } else {
                appendHex(out, b);
            }
        } else {
            appendHex(out, b);
        }
    }
    return out;
}

QString CTrafficLog::FormatLine(const Entry& e) {
    // Lines come in time order, many a second: the time of day is worked out once a second (per
    // reading thread).
    thread_local time_t lastSecond = -1;
    thread_local char hms[16] = {};
    const time_t seconds = static_cast<time_t>(e.time / 1000);
    if (seconds != lastSecond) {
        tm local{};
        localtime_r(&seconds, &local);
        std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        lastSecond = seconds;
    }
    char stamp[24];
    // Example result: "12:34:56.789 COM1 < OK<CR><LF>", or "12:34:56.789 USB0 name(1, 2) = 0" for
    // a call.
    std::snprintf(stamp, sizeof stamp, "%s.%03d", hms, static_cast<int>(e.time % 1000));
    QString line = QLatin1String(stamp) + QLatin1Char(' ') + e.ChannelName();
    if (e.kind == Kind::Call) {
        line += QLatin1Char(' ') + QLatin1String(e.routine ? e.routine : "?") + QLatin1Char('(');
        for (int i = 0; i < e.argc; ++i) {
            if (i) line += QLatin1String(", ");
            line += QString::number(e.args[static_cast<size_t>(i)]);
        }
        line += QLatin1String(") = ") + QString::number(e.result);
        return line;
    }
    line += e.kind == Kind::Send ? QLatin1String(" > ") : QLatin1String(" < ");
    line += VisibleText(e.bytes);
    return line;
}

QByteArray CTrafficLog::FileLine(const QString& line) {
    QByteArray bytes;
    // Lines are decoded CP932 text and <xx>: only a caption of ours could hold something else.
    if (!Cp932Codec::encode(line, &bytes)) {
        // Each character is then encoded alone, and any that fails becomes '?'.
        bytes.clear();
        for (const QChar c : line) {
            QByteArray one;
            bytes += Cp932Codec::encode(QString(c), &one) ? one : QByteArray("?");
        }
    }
    bytes += "\r\n";
    return bytes;
}
