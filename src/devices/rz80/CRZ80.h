#pragma once

#include "devices/CSerialController.h"

#include <QStringList>

class CRZ80J;

// The RZ-80 positioner controller: the shared serial controller plus trigger output, a
// programmable trigger width, eight input and output ports and the 57 memory switches.
class CRZ80 : public CSerialController {
public:
    CRZ80();

    QString ClassName() const override { return QStringLiteral("CRZ80"); }
    CRZ80J* axis80(int n) const;

    bool ConnectTest(QVariant& vData) override;
    bool ConnectTest();
    bool ReturnH() override;

    // Ports 1..8 are bits 0..7.
    qint32 GetIOStatus() override;
    bool GetIOStatusEx(qint32 vPortNumber);
    bool SetIOStatus(qint32 vIOStatus);
    bool SetIOStatusEx(qint32 vPortNumber, bool vOnOff);
    qint32 OutputState() const { return mOutputState; }

    bool SetTrigger(bool vEnabled, qint32 vChannel, qint32 vPulseSource, qint32 vPitch) override;
    bool SetTrigger(bool vEnabled, qint32 vAxis, qint32 vPitch);
    bool TriggerOut() override;
    bool SetTriggerWidth(qint32 TrgWidth);
    qint32 GetTriggerWidth();

    // Memory switches: numbers 1..57 name them, the list holds them at positions 0..56.
    static constexpr int MEMSWCount = 57;
    static QString MEMSWName(int vIndex);
    static QString MEMSWValueNameList(int vIndex);
    QString MEMSW(int vIndex) const;
    void SetMEMSW(int vIndex, const QString& value);
    const QStringList& MEMSWList() const { return mMEMSW; }
    bool ReadSettingsFromDevice();
    bool WriteSettingsToDevice();
    bool InitSettingsOfDevice();
    bool SetMEMSWToDriveSpeed();
    bool SetMEMSWToOriginOffset();
    bool SetDriveSpeedToMEMSW();
    bool SetMEMSW();

private:
    // Writes one memory switch: "F:M<n>D", then the value, then SUB on its own. False with
    // ErrMsg under `operation` when a part could not be sent.
    bool writeSingleSwitch(const QString& operation, int number, const QString& value);
    bool requireFullList(const QString& operation);

    qint32 mOutputState = 0;
    QStringList mMEMSW;
};
