/*
 * Holds eight CComPort slots as child objects and keeps, for each slot, a configured path and an
 * optional run-only override. Whichever path applies is pushed into the slot's port whenever a
 * path or the port changes, and receive events (kind 2) from every port go to the one receiver.
 */
#include "CComPorts.h"

#include "CComPort.h"

CComPorts* gComPorts = nullptr;

CComPorts::CComPorts(QObject* parent) : QObject(parent) {
    for (int i = 0; i < 8; ++i) {
        // The configured path is filled before ReplacePort, because ReplacePort gives the new port
        // DevicePath(i); the override is still empty here.
        mConfigured[static_cast<size_t>(i)] = QStringLiteral("/dev/ttyS%1").arg(i);
        ReplacePort(i, new CComPort(i));
    }
}

void CComPorts::ReplacePort(int index, CComPort* port) {
    // An out-of-range index or a null port changes nothing; otherwise the old occupant is closed
    // and deleted before the new one takes the slot.
    if (index < 0 || index > 7 || !port) return;
    CComPort*& slot = mPorts[static_cast<size_t>(index)];
    if (slot) {
        slot->Close();
        delete slot;
    }
    slot = port;
    port->SetDevicePath(DevicePath(index));
    port->setParent(this);
    connect(port, &CComPort::commEvent, this, [this](int i, int kind) {
        if (kind == 2 && mReceiver) mReceiver(i);
    });
}

QString CComPorts::DevicePath(int index) const {
    if (index < 0 || index > 7) return {};
    const auto i = static_cast<size_t>(index);
    // An empty override falls back to the configured path, so setting the override to an empty
    // string undoes it.
    return mOverride[i].isEmpty() ? mConfigured[i] : mOverride[i];
}

QString CComPorts::ConfiguredPath(int index) const {
    return index < 0 || index > 7 ? QString() : mConfigured[static_cast<size_t>(index)];
}

void CComPorts::SetConfiguredPath(int index, const QString& path) {
    if (index < 0 || index > 7) return;
    mConfigured[static_cast<size_t>(index)] = path;
    applyPath(index);
}

void CComPorts::SetOverridePath(int index, const QString& path) {
    if (index < 0 || index > 7) return;
    mOverride[static_cast<size_t>(index)] = path;
    applyPath(index);
}

void CComPorts::applyPath(int index) {
    // Only the stored path changes; an open port keeps its descriptor and uses the new path at its
    // next Open.
    if (CComPort* p = Port(index)) p->SetDevicePath(DevicePath(index));
}

CComPorts::~CComPorts() {
    for (CComPort* p : mPorts) p->Close();
}

CComPort* CComPorts::Port(int index) const {
    if (index < 0 || index > 7) return nullptr;
    return mPorts[static_cast<size_t>(index)];
}
