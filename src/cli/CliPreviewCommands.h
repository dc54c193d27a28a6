#pragma once

class CCliSession;

// `preview`: the current plan's run checked and timed without moving anything.
void AddPreviewCommands(CCliSession& session);
