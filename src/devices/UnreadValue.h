#pragma once

#include <QList>
#include <QString>

// A value of a configuration record that could not be read: the record's other values were read,
// the field kept the value it had (its default). Loading says which ones, so that a save does not
// put defaults over them without a word.
struct UnreadValue {
    QString record; // where: "Dev1", "Dev1 X軸", a plan's name
    QString key;    // empty when the record could not be read on from here; value then says why
    QString value;  // the value as the file holds it
};
