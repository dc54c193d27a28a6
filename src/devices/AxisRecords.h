#pragma once

#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/VbError.h"

#include <QString>

#include <cstddef>

// How a controller's record holds the records of its axes: each axis's keys follow an
// "[AxisBegin]" line, in axis order. Shared by every controller class so the files stay alike.
namespace AxisRecords {

// Writes every axis's record. False when an axis fails, with that axis's message in errMsg.
template <class Axes> bool Write(ConfigWriter& w, const Axes& axes, QString& errMsg) {
    for (const auto& a : axes) {
        w.writeText(QStringLiteral("[AxisBegin]"), QString());
        if (!a->WriteObject(w)) {
            errMsg = a->ErrMsg();
            return false;
        }
    }
    return true;
}

// Reads the record of the next axis, just after its "[AxisBegin]" line. A record for more axes
// than the controller has is a subscript error (thrown); a failing axis gives false with its
// message in errMsg.
template <class Axes>
bool ReadNext(ConfigReader& r, const Axes& axes, std::size_t& nextAxis, QString& errMsg) {
    if (nextAxis >= std::size(axes)) throw VbError(VbError::SubscriptOutOfRange);
    if (!axes[nextAxis]->ReadObject(r)) {
        errMsg = axes[nextAxis]->ErrMsg();
        return false;
    }
    ++nextAxis;
    return true;
}

} // namespace AxisRecords
