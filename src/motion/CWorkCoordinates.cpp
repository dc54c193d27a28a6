/*
 * Teaches a work coordinate system from two stage points and converts points between it and the
 * stage. SetPoint and CancelPoint move a point count that Status, CurrentPoint, StatusMessage and
 * ReturnPoint read. Calculate turns the origin and the axis point into a tilt in radians, and once
 * that tilt exists (Enabled) the two conversions rotate about the origin by it. Calculate keeps
 * its failures as text in ErrMsg; Angle and ResultString raise theirs.
 */
#include "CWorkCoordinates.h"

#include "app/VbConvert.h"
#include "app/VbError.h"

#include <cmath>

namespace {

// Both coordinates at the not-set value; a cancelled point is reset to this.
const CCoordinate2D kUnset;

// "#,##0.0##"
QString formatted(double value) { return VbConvert::FormatGrouped(value, 1, 3); }

} // namespace

qint32 CWorkCoordinates::Status() const {
    // Counts above 3 are possible because SetPoint counts every call, and they report 1.
    return mPointCount == 0 || mPointCount == 2 || mPointCount == 3 ? mPointCount : 1;
}

qint32 CWorkCoordinates::CurrentPoint() const { return mPointCount > 1 ? 2 : mPointCount; }

std::optional<CCoordinate2D> CWorkCoordinates::Points(qint32 index) const {
    if (index == 0) return mOrigin;
    if (index == 1) return mAxisPoint;
    return std::nullopt;
}

std::optional<CCoordinate2D> CWorkCoordinates::ReturnPoint() const {
    if (mPointCount == 3) return mOrigin;
    return std::nullopt;
}

double CWorkCoordinates::Angle() const {
    if (!Enabled()) throw VbError(VbError::Overflow);
    // Radians to degrees with the class's PI, so a tilt of PI/4 gives 45.
    return mTilt * 180.0 / PI;
}

QString CWorkCoordinates::StatusMessage() const {
    const bool onX = mDirection == 0;
    QString second;
    switch (mPointCount) {
    case 0: second = QStringLiteral("ﾜｰｸ座標系の原点を指定してください。"); break;
    case 1:
        second = onX ? QStringLiteral("ﾜｰｸ座標系のX軸上の点を指定してください。")
                     : QStringLiteral("ﾜｰｸ座標系のY軸上の点を指定してください。");
        break;
    case 2: second = QStringLiteral("計算可能です。"); break;
    case 3: second = QStringLiteral("計算が完了しました。"); break;
    default: return {};
    }
    return (onX ? QStringLiteral("<X軸による座標系設定>") : QStringLiteral("<Y軸による座標系設定>")) +
           QStringLiteral("\r\n") + second;
}

QString CWorkCoordinates::ResultString() const {
    const double angle = Angle();
    return QStringLiteral("【ﾜｰｸ座標系の原点】  ( ") + formatted(mOrigin.X) + QStringLiteral(" , ") +
           formatted(mOrigin.Y) + QStringLiteral(" )\r\n【ﾜｰｸ座標系の傾き】  ") + formatted(angle) +
           QStringLiteral("度\r\n");
}

void CWorkCoordinates::SetPoint(const CCoordinate2D& point) {
    if (mPointCount == 0) mOrigin = point;
    else if (mPointCount == 1) mAxisPoint = point;
    ++mPointCount;
}

void CWorkCoordinates::CancelPoint() {
    if (mPointCount == 1) {
        mPointCount = 0;
        mOrigin = kUnset;
    } else if (mPointCount == 2 || mPointCount == 3) {
        // A tilt computed before stays.
        mPointCount = 1;
        mAxisPoint = kUnset;
    }
}

bool CWorkCoordinates::Calculate() {
    try {
        // Cleared first so that any failure below leaves Enabled false, and the conversions then
        // return points unchanged.
        mTilt = kNotComputed;
        if (mOrigin.X == mAxisPoint.X && mOrigin.Y == mAxisPoint.Y) {
            mErrMsg = QStringLiteral("同一点が指定されています。");
            return false;
        }
        const double dx = mAxisPoint.X - mOrigin.X, dy = mAxisPoint.Y - mOrigin.Y;
        // The line's angle lies between −90° and +90°: the side of the origin the point lies on
        // does not matter.
        double a = 0;
        // Example: origin (0,0) and point (10,10) give atan(1) = PI/4, a 45° tilt.
        if (dx != 0) a = std::atan(dy / dx);
        else a = dy == 0 ? 0 : PI / 2;
        // A NaN coordinate passes the equality test above, since NaN never compares equal, and
        // yields NaN here; it is raised so that the catch puts its number and description into
        // ErrMsg.
        if (!std::isfinite(a)) throw VbError(VbError::Overflow);
        // For Direction 1 the taught line is the Y axis, which lies 90° from X, so the angle moves
        // 90° toward zero. A point straight above the origin (a = PI/2) gives tilt 0, and (1,1)
        // gives −PI/4.
        mTilt = mDirection == 0 ? a : (a > 0 ? a - PI / 2 : a + PI / 2);
        // Counts the computation, so 2 becomes 3, which Status and ReturnPoint read as computed.
        ++mPointCount;
        return true;
    } catch (const VbError& e) {
        mErrMsg = QString::number(e.number()) + QLatin1Char(' ') + e.description();
    } catch (const std::exception& e) {
        mErrMsg = QStringLiteral("51 ") + QString::fromLocal8Bit(e.what());
    }
    return false;
}

CCoordinate2D CWorkCoordinates::GetWorkCoordinate(const CCoordinate2D& p) const {
    if (!Enabled()) return p;
    const double dx = p.X - mOrigin.X, dy = p.Y - mOrigin.Y;
    // Shifts the point to the origin, then rotates it by minus the tilt. With tilt 90° and origin
    // (0,0), stage (0,5) becomes work (5,0).
    const double c = std::cos(-mTilt), s = std::sin(-mTilt);
    return {dx * c - dy * s, dx * s + dy * c};
}

CCoordinate2D CWorkCoordinates::GetStageCoordinate(const CCoordinate2D& w) const {
    if (!Enabled()) return w;
    // The inverse: rotates by the tilt, then adds the origin back, so work (5,0) returns to stage
    // (0,5).
    const double c = std::cos(mTilt), s = std::sin(mTilt);
    return {w.X * c - w.Y * s + mOrigin.X, w.X * s + w.Y * c + mOrigin.Y};
}
