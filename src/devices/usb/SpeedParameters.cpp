/*
 * Converts between the four speed registers of a controller axis and speeds in pulses per second
 * plus an acceleration time in milliseconds, in both directions. Both routines check every input
 * first and leave through fail on the first problem, so no output is written before all checks
 * have passed. Any std::exception raised by the conversions is caught and reported under the
 * routine's name.
 */
#include "SpeedParameters.h"

#include "app/VbConvert.h"
#include "app/VbError.h"

namespace SpeedParameters {

namespace {

constexpr qint32 kRegisterMax = 8191;
// 4,095,500 is 8191 × 500, the top register value at range 1, where one register step is 500 / 1
// pulses per second.
constexpr qint32 kSpeedMax = 4095500;
constexpr qint32 kAccelerationMax = 32756;

// Writes the reason only when errMsg is non-null and always yields false, so a check can end its
// routine with return fail(...).
bool fail(QString* errMsg, const QString& text) {
    if (errMsg) *errMsg = text;
    return false;
}

bool registerInRange(qint16 value) { return value >= 1 && value <= kRegisterMax; }

// The frequency range that keeps the constant register of top speed F within 8191.
qint16 rangeFor(qint32 F) {
    // Example: F = 1000 falls in the second band, so range is 500 and the constant register is
    // 1000 × 500 / 500 = 1000; F = 4,095,500 reaches the last band, range 1, register 8191.
    if (F <= 819) return 5000;
    if (F <= 8191) return 500;
    if (F <= 81910) return 50;
    if (F <= 819100) return 5;
    return 1;
}

} // namespace

bool CalcRealSpeed(qint16 start, qint16 constant, qint16 rate, qint16 range, qint32& S, qint32& F, qint32& R,
                   QString* errMsg) {
    try {
        if (!registerInRange(start)) return fail(errMsg, QStringLiteral("初速値の設定可能範囲1～8191を超えています。"));
        if (!registerInRange(constant)) return fail(errMsg, QStringLiteral("定速値の設定可能範囲1～8191を超えています。"));
        if (!registerInRange(rate)) return fail(errMsg, QStringLiteral("加減速レートの設定可能範囲1～8191を超えています。"));
        if (!registerInRange(range)) return fail(errMsg, QStringLiteral("周波数レンジの設定可能範囲1～8191を超えています。"));
        // Pulses per second per register step. Example: start 100, constant 1000, rate 2048, range
        // 500 give k = 1, S = 100, F = 1000 and R = 900 × 2048 / 2048 = 900.
        const double k = 500.0 / range;
        S = VbConvert::ToLong(start * k);
        F = VbConvert::ToLong(constant * k);
        // No check that constant >= start: a smaller constant gives a negative time.
        R = VbConvert::ToLong(static_cast<double>(constant - start) * rate / 2048.0);
        return true;
    } catch (const std::exception& e) {
        return fail(errMsg, FormatOperationError(QStringLiteral("CUHD18_CalcRealSpeed"), e));
    }
}

bool CalcSpeedParamFromSFR(qint32 S, qint32 F, qint32 R, qint16& start, qint16& constant, qint16& rate,
                           qint16& range, QString* errMsg) {
    try {
        if (F < 1 || F > kSpeedMax) return fail(errMsg, QStringLiteral("定速(F)は、1～4,095,500の範囲でなければなりません。"));
        if (S < 1 || S > kSpeedMax) return fail(errMsg, QStringLiteral("初速(S)は、1～4,095,500の範囲でなければなりません。"));
        if (F < S) return fail(errMsg, QStringLiteral("初速(S) <= 定速(F) でなければなりません。"));
        if (R < 0 || R > kAccelerationMax)
            return fail(errMsg, QStringLiteral("加速時間(R)は、0～32,756の範囲でなければなりません。"));
        if (S != F && R == 0)
            return fail(errMsg, QStringLiteral("加速時間(R)を0に設定できるのは、初速(S) = 定速(F) の場合だけです。"));
        // F ≥ S is already checked, so only the upper limit can fail here; for example S = 1 with
        // F = 8192 is refused.
        const double ratio = static_cast<double>(F) / S;
        if (ratio < 1 || ratio > kRegisterMax)
            return fail(errMsg, QStringLiteral("定速(F)/初速(S) の値は、1～8,191の範囲でなければなりません。"));

        range = rangeFor(F);
        start = VbConvert::ToInteger(static_cast<double>(S) * range / 500.0);
        constant = VbConvert::ToInteger(static_cast<double>(F) * range / 500.0);
        // Equal registers would make the rate's divisor zero. Rounding can also merge distinct
        // speeds: S = 10000 and F = 10004 at range 50 give 1000 and 1000.4, both stored as 1000,
        // and R is then ignored.
        if (start == constant) {
            rate = 1;
            return true;
        }
        // A rate beyond a 16-bit register fails as an unexpected error (overflow).
        const qint16 computed = VbConvert::ToInteger(static_cast<double>(R) * 2048.0 / (constant - start));
        if (computed > kRegisterMax)
            return fail(errMsg, QStringLiteral("算出した加減速レート(Rate)が上限値 8,191を超えます。"
                                               "加速時間(R)を短くするか、初速(S)と定速(F)の差を大きくしてください。"));
        // A short time over a wide register gap can come out as 0: R = 1 with constant − start =
        // 8190 gives 2048 / 8190 ≈ 0.25, so the minimum 1 is stored.
        rate = computed <= 0 ? qint16(1) : computed;
        return true;
    } catch (const std::exception& e) {
        return fail(errMsg, FormatOperationError(QStringLiteral("CUHD18_CalcSpeedParamFromSFR"), e));
    }
}

} // namespace SpeedParameters
