#pragma once

#include <QString>
#include <QtGlobal>

// The two conversions between the four speed registers of a USB controller axis (start, constant,
// rate, range; each 1 to 8191) and the speeds operators think in: start speed S and top speed F
// in pulses per second, acceleration time R in milliseconds.
//
//     speed in pulses per second = register × 500 / range
//     acceleration time in ms    = (constant − start) × rate / 2048
//
// Pure arithmetic. On failure the reason goes to `errMsg` and the outputs not computed yet keep
// what the caller put in them. The controller class offers both under these names.
namespace SpeedParameters {

bool CalcRealSpeed(qint16 start, qint16 constant, qint16 rate, qint16 range, qint32& S, qint32& F, qint32& R,
                   QString* errMsg);

bool CalcSpeedParamFromSFR(qint32 S, qint32 F, qint32 R, qint16& start, qint16& constant, qint16& rate,
                           qint16& range, QString* errMsg);

} // namespace SpeedParameters
