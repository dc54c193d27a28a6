/*
 * Keeps an RZ-40 axis's division count: sent to the controller as "S:" plus axis key and count,
 * stored, and saved or loaded under AxisDivisionCount. A resend after a connection keeps the
 * changed flag as it was.
 */
#include "CRZ40J.h"

#include "CRZ40.h"
#include "app/ConfigValue.h"
#include "app/ConfigWriter.h"

CRZ40J::CRZ40J(CRZ40* parent, qint32 key) : CSerialAxis(parent, key, QStringLiteral("CRZ40J")) {}

void CRZ40J::SetDivisionCount(qint32 n) {
    // Any other count is dropped silently. Axis 2 with count 10 sends "S:210".
    if (n != 1 && n != 2 && n != 10) return;
    // Kept even when the controller is not reached: every connection sends it again.
    send(QStringLiteral("SetDivisionCount"), QStringLiteral("S:%1%2").arg(mKey).arg(n));
    mDivisionCount = n;
    mDirty = true;
}

void CRZ40J::ResendDivisionCount() {
    const bool wasDirty = mDirty;
    SetDivisionCount(mDivisionCount);
    mDirty = wasDirty;
}

void CRZ40J::writeFamilyKeys(ConfigWriter& w) { w.writeLong(QStringLiteral("AxisDivisionCount"), mDivisionCount); }

bool CRZ40J::readFamilyKey(const QString& key, const ConfigValue& value) {
    if (key != QLatin1String("AxisDivisionCount")) return false;
    mDivisionCount = value.toLong();
    return true;
}
