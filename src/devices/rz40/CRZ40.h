#pragma once

#include "devices/CSerialController.h"

class CRZ40J;

// The RZ-40 positioner controller: the shared serial controller with its own connection probe
// ("Q:", 27th character "R"), home-return directions and division counts per axis. It has no
// trigger output, no ports and no memory switches.
class CRZ40 : public CSerialController {
public:
    CRZ40();

    QString ClassName() const override { return QStringLiteral("CRZ40"); }
    CRZ40J* axis40(int n) const;

    bool ConnectTest(QVariant& vData) override;
    bool ConnectTest();
    bool ReturnH() override;
};
