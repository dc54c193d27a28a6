#pragma once

class CCliSession;

// The instrument commands of trelvo-cli: meter (set one up), meters (list them), read (read
// them once).
void AddMeterCommands(CCliSession& session);
