#pragma once

#include <QString>

// What the operator can do about a serial device the system would not let the user open. On
// this system access to a port goes with membership of the group that owns the device file
// (dialout on most): the advice names that group, read from the device itself, and says that a
// membership counts only from the next login.
namespace PortAccess {

// What the advice is built from.
struct Facts {
    int error = 0;                  // errno of the failed open
    QString user;                   // the user the program runs as
    QString group;                  // the group that owns the device file
    bool userOwnsDevice = false;    // the owner's permissions apply, not the group's
    bool groupMayReadWrite = false; // the group's permissions allow opening it for reading and writing
    bool memberNow = false;         // this process has the group already
    bool memberOnRecord = false;    // the user database lists the user in the group
};

// The facts of `path` for an open that failed with `error`, looked up on this system.
Facts LookUp(const QString& path, int error);

// One or two sentences for the operator, or empty when there is nothing the group would change
// (another error, a device only its owner may open, a process that has the group already).
QString Advice(const Facts& facts);

} // namespace PortAccess
