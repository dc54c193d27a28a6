#pragma once

class CCliSession;
class QString;

// `preview`: the current plan's run checked and timed without moving anything.
void AddPreviewCommands(CCliSession& session);
// The preview of the current plan, printed; false (exit status 1) when something would fail.
// `name` is the command line's name in messages.
bool PreviewCurrentPlan(CCliSession& session, const QString& name);
