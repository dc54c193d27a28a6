/*
 * Implements the scripted port's I/O. Open and Close switch the open flag. Output logs each write
 * and appends its scripted reply to the pending input, so the reply is already waiting when the
 * code under test reads after its write. TakeInput, Output and WaitForInput throw
 * VbError(ErrNotOpen) while the port is closed.
 */
#include "ScriptedComPort.h"

#include "app/Cp932Codec.h"
#include "app/VbError.h"

#include <QThread>

QByteArray ScriptedComPort::written() const {
    QByteArray all;
    for (const auto& w : writes) all += w;
    return all;
}

QStringList ScriptedComPort::writtenTexts() const {
    QStringList out;
    for (const auto& w : writes) out << Cp932Codec::decode(w);
    return out;
}

// The attempt is counted and its settings kept even when the open is made to fail.
void ScriptedComPort::Open(const Settings& settings) {
    ++openCount;
    lastSettings = settings;
    if (openFails) throw VbError(ErrInvalidPort);
    mOpen = true;
}

// Unread input is dropped, so replies do not survive a reopen.
void ScriptedComPort::Close() {
    mOpen = false;
    mInput.clear();
}

QByteArray ScriptedComPort::TakeInput() {
    if (!mOpen) throw VbError(ErrNotOpen);
    QByteArray out;
    // Swapping empties the buffer, so each byte is handed out once.
    out.swap(mInput);
    return out;
}

void ScriptedComPort::Output(const QByteArray& bytes) {
    if (!mOpen) throw VbError(ErrNotOpen);
    writes << bytes;
    if (responder) {
        // A responder replaces both tables; neither is consulted.
        mInput += responder(bytes);
        return;
    }
    // Trailing CR and LF are stripped, so a write of "Q:\r\n" matches the key "Q:".
    QByteArray key = bytes;
    while (key.endsWith('\n') || key.endsWith('\r')) key.chop(1);
    auto seq = replySequence.find(key);
    // Each queued reply is used once; an exhausted queue falls back to `replies`.
    if (seq != replySequence.end() && !seq->isEmpty()) {
        mInput += seq->dequeue();
        return;
    }
    const auto it = replies.constFind(key);
    // A write that matches nothing adds no input.
    if (it != replies.constEnd()) mInput += *it;
}

bool ScriptedComPort::WaitForInput(int milliseconds) {
    if (!mOpen) throw VbError(ErrNotOpen);
    if (!mInput.isEmpty()) return true;
    // Nothing scripted: wait as a silent line would.
    if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
    return false;
}

QStringList lines(std::initializer_list<const char*> commands, const QString& delimiter) {
    QStringList out;
    for (const char* c : commands) out << QString::fromLatin1(c) + delimiter;
    return out;
}

// Quotes each write, joins them with ", " inside brackets, and escapes other control characters as
// \x plus two hex digits, so 0x1A shows as \x1a.
std::string show(const QStringList& writes) {
    std::string out = "[";
    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (QChar c : writes.at(i)) {
            if (c == QLatin1Char('\r')) out += "\\r";
            else if (c == QLatin1Char('\n')) out += "\\n";
            else if (c == QLatin1Char('\\')) out += "\\\\";
            else if (c.unicode() < 0x20) out += "\\x" + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toStdString();
            else out += QString(c).toStdString();
        }
        out += '"';
    }
    return out + "]";
}
