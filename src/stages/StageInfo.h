#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// One stage type of the catalogue.
struct StageInfo {
    struct Speed {
        qint32 S = 0, F = 0, R = 0;
    };
    QString StageID;
    QString ShortName;
    QString Name;
    qint32 AxesCount = 1;
    qint32 DivisionCount = 0;
    double StepPerPulse = 0.0;
    QString Unit;
    std::array<Speed, 6> Speeds{}; // levels 0..5
    qint32 HOFFSET = 0;
    QString ReverseOriginPattern;
    // The travel of the stage in its unit, counted from the home position, where the catalogue
    // gives it ("TravelMin", "TravelMax"); a run's preview checks its points against it.
    std::optional<double> TravelMin, TravelMax;
};
