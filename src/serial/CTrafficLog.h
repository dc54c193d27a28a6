#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

// Every byte sent to or received from a serial port and every call into the RZ-60 driver, with
// the time, kept in a bounded ring of lines: the last `capacity` lines stay, older ones go.
//
// Recording is cheap and thread-safe: the serial and driver paths only copy the raw bytes (or
// the call's numbers) and a timestamp under a short lock. Turning bytes into text happens only
// when a reader (the 通信ログ window, the log file writer) asks.
//
// One line per message: every write is a line of its own (split where it holds line ends); what
// arrives on a port goes on one line until a line feed (or a carriage return followed by
// something other than a line feed) ends it, another port or direction comes in between, or the
// line has been idle for kMergeMs.
class CTrafficLog {
public:
    enum class Kind : quint8 { Send, Receive, Call };
    enum class Link : quint8 { Serial, Usb };

    static constexpr int kCapacity = 100000;
    // How long an unfinished line may wait for the rest of its message.
    static constexpr int kMergeMs = 200;

    struct Entry {
        quint64 seq = 0;
        qint64 time = 0; // milliseconds since the epoch (wall clock) of the line's first byte
        Link link = Link::Serial;
        Kind kind = Kind::Send;
        qint16 channel = 0;             // port slot 0..7 (COM1..COM8), or the USB unit number
        QByteArray bytes;               // what went over the line (Send, Receive)
        const char* routine = nullptr;  // the driver routine (Call)
        quint8 argc = 0;                // arguments of the call, out-values as they came back
        std::array<qint32, 6> args{};
        qint16 result = 0;              // the routine's return code

        // "COM1" .. "COM8", "USB0" ..
        QString ChannelName() const;
    };

    // Entries read from the ring. `skipped` counts lines that had left the ring before they were
    // read; `next` is where the next read starts.
    struct Batch {
        std::vector<Entry> entries;
        quint64 next = 0;
        quint64 skipped = 0;
    };

    // `mergeMs`: how long an unfinished line waits for the rest (tests choose their own).
    explicit CTrafficLog(int capacity = kCapacity, int mergeMs = kMergeMs);

    // The log of this process.
    static CTrafficLog& Instance();

    // On by default; while off nothing is recorded (the benchmark's baseline).
    void SetEnabled(bool on) { mEnabled.store(on, std::memory_order_relaxed); }
    bool Enabled() const { return mEnabled.load(std::memory_order_relaxed); }

    void AddSerial(int port, Kind kind, const char* data, qsizetype size);
    void AddSerial(int port, Kind kind, const QByteArray& bytes) { AddSerial(port, kind, bytes.constData(), bytes.size()); }
    void AddCall(int unit, const char* routine, std::initializer_list<qint32> args, qint16 result);

    // The lines from `fromSeq` on. Without `includeOpen` a last line that may still grow is left
    // for the next read, so every line is read exactly once and whole.
    Batch Read(quint64 fromSeq, bool includeOpen = false) const;
    // The sequence number the next line will get.
    quint64 NextSeq() const;
    // The sequence number of the oldest line still held.
    quint64 FirstSeq() const;
    int Capacity() const { return static_cast<int>(mSlots.size()); }

    // "12:34:56.789 COM1 > !:1,1000<CR><LF>", "12:34:56.789 USB0 Vandrix_Trig_Out(0) = 0".
    static QString FormatLine(const Entry& e);
    // The bytes as text: CR, LF and SUB as <CR>, <LF>, <SUB>, other control bytes (and bytes
    // that are not CP932) as <xx> in hexadecimal, CP932 text decoded.
    static QString VisibleText(const QByteArray& bytes);
    // A line as log files hold it: CP932 (a character it cannot store as "?") and CR LF.
    static QByteArray FileLine(const QString& line);

private:
    Entry& slot(quint64 seq) { return mSlots[static_cast<size_t>(seq % mSlots.size())]; }
    const Entry& slot(quint64 seq) const { return mSlots[static_cast<size_t>(seq % mSlots.size())]; }
    Entry& newEntry(qint64 time);
    bool lastIsFinal(qint64 steadyNow) const;

    std::atomic<bool> mEnabled{true};
    const qint64 mMergeMs;
    mutable std::mutex mLock;
    std::vector<Entry> mSlots;
    quint64 mFirst = 0; // oldest line held
    quint64 mNext = 0;  // the next line's number
    qint64 mLastTouched = 0; // steady clock (ms) of the last bytes added to the newest line
};
