#pragma once

class CCliSession;

// The workbook commands of trelvo-cli, for scripts that check an instruction book before a run:
// sheet FILE [SHEET] prints the filled cells ("A1<TAB>value", the first sheet by default) and
// region FILE SHEET the row and column counts of the current region around A1.
void AddSheetCommands(CCliSession& session);
