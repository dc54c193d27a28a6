/*
 * Binds each axis to its controller, which writes its device parameters.
 */
#include "CRZ80J.h"

#include "CRZ80.h"

CRZ80J::CRZ80J(CRZ80* parent, qint32 key) : CSerialAxis(parent, key, QStringLiteral("CRZ80J")), mRZ80(parent) {}

bool CRZ80J::SetDeviceParam() { return mParent && mRZ80->SetMEMSW(); }
