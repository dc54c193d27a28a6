#include "CComPorts.h"

#include "CComPort.h"

CComPorts* gComPorts = nullptr;

CComPorts::CComPorts(QObject* parent) : QObject(parent) {
    for (int i = 0; i < 8; ++i) ReplacePort(i, new CComPort(i));
}

void CComPorts::ReplacePort(int index, CComPort* port) {
    if (index < 0 || index > 7 || !port) return;
    CComPort*& slot = mPorts[static_cast<size_t>(index)];
    if (slot) {
        port->SetDevicePath(slot->DevicePath());
        slot->Close();
        delete slot;
    }
    slot = port;
    port->setParent(this);
    connect(port, &CComPort::commEvent, this, [this](int i, int kind) {
        if (kind == 2 && mReceiver) mReceiver(i);
    });
}

QString CComPorts::DevicePath(int index) const {
    const CComPort* p = Port(index);
    return p ? p->DevicePath() : QString();
}

void CComPorts::SetDevicePath(int index, const QString& path) {
    if (CComPort* p = Port(index)) p->SetDevicePath(path);
}

CComPorts::~CComPorts() {
    for (CComPort* p : mPorts) p->Close();
}

CComPort* CComPorts::Port(int index) const {
    if (index < 0 || index > 7) return nullptr;
    return mPorts[static_cast<size_t>(index)];
}
