#include "CComPorts.h"

#include "CComPort.h"

CComPorts* gComPorts = nullptr;

CComPorts::CComPorts(QObject* parent) : QObject(parent) {
    for (int i = 0; i < 8; ++i) {
        mPorts[static_cast<size_t>(i)] = new CComPort(i, this);
        connect(mPorts[static_cast<size_t>(i)], &CComPort::commEvent, this, [this](int index, int kind) {
            if (kind == 2 && mReceiver) mReceiver(index);
        });
    }
}

CComPorts::~CComPorts() {
    for (CComPort* p : mPorts) p->Close();
}

CComPort* CComPorts::Port(int index) const {
    if (index < 0 || index > 7) return nullptr;
    return mPorts[static_cast<size_t>(index)];
}
