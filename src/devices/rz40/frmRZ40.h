#pragma once

#include "devices/frmSerialControllerSettings.h"

class CRZ40;

// The settings window of an RZ-40 and its two axes: delimiters CR+LF, CR and LF, all six speed
// levels (origin return, origin return low, drive speeds 1 to 4) up to 20,000 pulses per second,
// and the division count of each axis.
class frmRZ40 : public frmSerialControllerSettings {
    Q_OBJECT
public:
    explicit frmRZ40(CRZ40* device, QWidget* parent = nullptr);
};
