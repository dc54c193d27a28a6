#pragma once

#include "devices/frmSerialControllerSettings.h"

class CRZ80;

// The settings window of an RZ-80 and its two axes: delimiters CR+LF and CR, the four drive
// speeds (levels 2 to 5) up to 500,000 pulses per second.
class frmRZ80 : public frmSerialControllerSettings {
    Q_OBJECT
public:
    explicit frmRZ80(CRZ80* device, QWidget* parent = nullptr);
};
