#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A point on the stage or in a work coordinate system, in the display units of the first two
// axes. −1e308 in a coordinate means "not set".
struct CCoordinate2D {
    static constexpr double kNotSet = -1e308;
    double X = kNotSet;
    double Y = kNotSet;
};

// A work coordinate system taught from two stage points: its origin and one further point on its
// X axis (Direction 0) or its Y axis (Direction 1). From them it computes the tilt of the work
// system against the stage and converts points both ways.
//
//     CWorkCoordinates w;
//     w.SetPoint(origin);      // the current stage position at the work origin
//     w.SetPoint(onXAxis);     // ... and at a point on the work X axis
//     if (w.Calculate()) stage = w.GetStageCoordinate(work);
class CWorkCoordinates {
public:
    // 0 waiting for the origin, 1 waiting for the axis point, 2 ready to compute, 3 computed;
    // 1 for any other count.
    qint32 Status() const;
    // The point count, but 2 when it is above 1.
    qint32 CurrentPoint() const;
    // The origin for 0, the axis point for 1, none otherwise.
    std::optional<CCoordinate2D> Points(qint32 index) const;
    // The origin once computed, none before.
    std::optional<CCoordinate2D> ReturnPoint() const;
    CCoordinate2D Origin() const { return mOrigin; }
    qint32 Direction() const { return mDirection; }
    void SetDirection(qint32 direction) { mDirection = direction; }
    QString ErrMsg() const { return mErrMsg; }
    // The tilt has been computed.
    bool Enabled() const { return mTilt != kNotComputed; }
    // The tilt in degrees; raises Overflow (error 6) before it is computed.
    double Angle() const;
    // What to do next, or what was done, for the operator (two lines).
    QString StatusMessage() const;
    // The origin and the tilt, one line each; raises Overflow (6) before the tilt is computed.
    QString ResultString() const;

    // Takes the origin (first) or the axis point (second); every call counts.
    void SetPoint(const CCoordinate2D& point);
    // Drops the point taken last.
    void CancelPoint();
    // Computes the tilt. False with ErrMsg when the two points coincide (or a coordinate is no
    // number: the error's number and description).
    bool Calculate();
    // A stage point in work coordinates, and back; the point itself while no tilt is computed.
    CCoordinate2D GetWorkCoordinate(const CCoordinate2D& stagePoint) const;
    CCoordinate2D GetStageCoordinate(const CCoordinate2D& workPoint) const;

    // The operators' pi, to these digits.
    static constexpr double PI = 3.14159265358979;

private:
    static constexpr double kNotComputed = -1e308;
    CCoordinate2D mOrigin;
    CCoordinate2D mAxisPoint;
    double mTilt = kNotComputed;
    qint32 mDirection = 0;
    qint32 mPointCount = 0;
    QString mErrMsg;
};
