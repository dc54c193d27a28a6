#pragma once

class CCliSession;

// trelvo-cli "run" (also "measure"): runs the current plan of the configuration without a window.
// The instruction-book plan runs all its rows as the run window's 連続実行 does, one progress line
// "n / total" a row; a pause (STOP, MSG) prints its text and waits for Enter on standard input, or
// is passed over with "run --no-pause". The index plan runs as from its window.
void AddRunCommand(CCliSession& session);
