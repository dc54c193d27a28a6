#pragma once

class CCliSession;

// The device commands of trelvo-cli: add, connect, pos, move, movea, umove, home, stop, reset,
// level, speed, io, out, outbit, trigger, trigger-width, memsw. Devices are named by key (Dev1),
// axes by AxisID (Dev1->2); numbers are pulses unless a command says otherwise.
void AddDeviceCommands(CCliSession& session);
