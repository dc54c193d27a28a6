#pragma once

#include "devices/CSerialAxis.h"

class CRZ80;

// An axis of the RZ-80: speeds up to 500,000 pulses/s, an origin offset kept in the controller's
// memory switches, "-" marks a reversed home return.
class CRZ80J : public CSerialAxis {
public:
    CRZ80J(CRZ80* parent, qint32 key);

    qint32 OriginOffset() const { return mOriginOffset; }
    void SetOriginOffset(qint32 vData) override { mOriginOffset = vData; }
    bool SetDeviceParam() override;

protected:
    qint32 maxSpeed() const override { return 500000; }
    QString maxSpeedText() const override { return QStringLiteral("500,000"); }
    QString reversedHomeSuffix() const override { return QStringLiteral("-"); }
    bool homeSelectsLevelZero() const override { return true; }

private:
    CRZ80* mRZ80;
    qint32 mOriginOffset = 0;
};
