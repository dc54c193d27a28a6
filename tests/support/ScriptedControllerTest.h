#pragma once

#include "ScriptedComPort.h"
#include "serial/CComPorts.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

// A serial controller of class C on a scripted port in slot COM1, for tests of the exact commands
// it writes and the replies it reads. A fixture sets the standing replies in scriptReplies().
template <class C> class ScriptedControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = new ScriptedComPort(0);
        ports.ReplacePort(0, port);
        gComPorts = &ports;
        scriptReplies();
        rz = std::make_unique<C>();
    }
    void TearDown() override {
        rz.reset();
        gComPorts = nullptr;
    }
    virtual void scriptReplies() {}
    // What a fixture forgets besides the writes once a connection stands.
    virtual void connected() {}

    // A new controller on a new scripted port, for the next case of a table.
    void fresh() {
        TearDown();
        SetUp();
    }
    // Connects and forgets what the connection wrote.
    bool connect() {
        const bool ok = rz->ConnectTest();
        port->clearWrites();
        connected();
        return ok;
    }
    QStringList writes() const { return port->writtenTexts(); }

    CComPorts ports;
    ScriptedComPort* port = nullptr;
    std::unique_ptr<C> rz;
};
