#pragma once

#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "TestDevice.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh system object per test: its own application and base folders, gSystem with a new
// registry, and the test controller creatable under its own name and under the two serial class
// names that configuration files of the older program carry.
class SystemFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ModSystem::SetAppPath(appDir.path());
        gBasePath = baseDir.path();
        gSystem = new CSystem;
        gSystem->Initiate();
    }

    void TearDown() override {
        delete gSystem;
        gSystem = nullptr;
        gBasePath.clear();
        ModSystem::SetAppPath(QString());
    }

    // Registers a new test controller; the registry owns it.
    CTestController* addController(const QString& className = QStringLiteral("CTestController")) {
        auto owned = std::make_unique<CTestController>(className);
        CTestController* raw = owned.get();
        gDevices->AddDevice(std::move(owned));
        return raw;
    }

    // Registers a new test controller that a connection test has found.
    CTestController* addConnected(const QString& className) {
        CTestController* c = addController(className);
        setEnabled(c, true);
        return c;
    }

    CTestController* controller(const QString& key) const {
        return dynamic_cast<CTestController*>(gDevices->GetDevice(key));
    }

    // Connects or disconnects a test controller the way a connection test would.
    static void setEnabled(CTestController* c, bool enabled) {
        QVariant msg;
        c->connectAnswer = enabled;
        c->ConnectTest(msg);
    }

    ScriptedDesktop desktop;
    ScopedTestDeviceClasses classes{
        {QStringLiteral("CTestController"), QStringLiteral("CRZ80"), QStringLiteral("CRZ40")}};
    TempDir appDir;
    TempDir baseDir;
};
