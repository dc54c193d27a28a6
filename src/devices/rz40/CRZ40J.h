#pragma once

#include "devices/CSerialAxis.h"

class CRZ40;

// An axis of the RZ-40: speeds up to 20,000 pulses/s, a micro-step division count (1, 2 or 10)
// sent with "S:", "+" marks a reversed home return.
class CRZ40J : public CSerialAxis {
public:
    CRZ40J(CRZ40* parent, qint32 key);

    qint32 GetDivisionCount() const override { return mDivisionCount; }
    void SetDivisionCount(qint32 iDivisionCount) override;
    // Sends the stored count again (after a connection), without counting as a change.
    void ResendDivisionCount();

protected:
    qint32 maxSpeed() const override { return 20000; }
    QString maxSpeedText() const override { return QStringLiteral("20,000"); }
    QString reversedHomeSuffix() const override { return QStringLiteral("+"); }
    bool homeSelectsLevelZero() const override { return false; }
    void writeFamilyKeys(ConfigWriter& w) override;
    bool readFamilyKey(const QString& key, const ConfigValue& value) override;

private:
    qint32 mDivisionCount = 10;
};
