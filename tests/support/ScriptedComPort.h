#pragma once

#include "serial/CComPort.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <string>

// A port slot for unit tests of controller logic: records every write and plays scripted
// replies. A write whose text (without its line end) is a key of `replies` gets that reply; a
// key of `replySequence` gets the next reply of its queue first (then falls back to `replies`).
class ScriptedComPort : public CComPort {
public:
    explicit ScriptedComPort(int index = 0) : CComPort(index) {}

    QHash<QByteArray, QByteArray> replies;
    QHash<QByteArray, QQueue<QByteArray>> replySequence;
    // Called for every write when set; what it returns is added to the input.
    std::function<QByteArray(const QByteArray& written)> responder;
    bool openFails = false;

    // Every write as it came, in order.
    QList<QByteArray> writes;
    QByteArray written() const;
    // The writes as text, for comparing with expected command lists.
    QStringList writtenTexts() const;
    void clearWrites() { writes.clear(); }
    int openCount = 0;
    // How often the input was cleared.
    int discards = 0;
    Settings lastSettings;

    // Puts characters in the input as if the controller sent them unasked.
    void arrive(const QByteArray& bytes) { mInput += bytes; }

    bool PortOpen() const override { return mOpen; }
    void Open(const Settings& settings) override;
    void Close() override;
    int InBufferCount() override { return static_cast<int>(mInput.size()); }
    QByteArray TakeInput() override;
    void Output(const QByteArray& bytes) override;
    int OutBufferCount() override { return 0; }
    void DiscardOutput() override {}
    void DiscardInput() override {
        ++discards;
        mInput.clear();
    }
    bool WaitForInput(int milliseconds) override;
    void WaitForOutput(int) override {}

private:
    bool mOpen = false;
    QByteArray mInput;
};

// Commands as they go on the wire: one write each, ended by the delimiter.
QStringList lines(std::initializer_list<const char*> commands, const QString& delimiter = QStringLiteral("\r\n"));
// Writes in a form that shows control characters, for readable failures.
std::string show(const QStringList& writes);
