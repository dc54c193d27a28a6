#pragma once

#include "IDesktop.h"

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>

// Services shared by most classes: the error report box, the shared questions, the key filter
// for numeric boxes, path parts, time-out values and the whole-pulse test. The parts that touch
// widgets live in ModCommonWidgets.
namespace ModCommon {

inline const QString kSaveQuestion = QStringLiteral("設定内容が変更されています。保存しますか。");
inline const QString kDiscardQuestion = QStringLiteral("変更内容は保存されていません。保存せずに処理を進めますか？");
inline const QString kTextRequired = QStringLiteral("文字列を入力してください。");
inline const QString kNumberRequired = QStringLiteral("数字を入力してください。");
inline const QString kNonZeroRequired = QStringLiteral("0以外の数字を入力してください。");
inline const QString kChoiceRequired = QStringLiteral("一覧から選択してください。");

// The text of the error report box for an error caught under `label`.
QString ErrorReportText(const QString& label, int number, const QString& description);
void ShowErrorReport(const QString& label, int number, const QString& description);
void ShowErrorReport(const QString& label, const std::exception& e);
// Runs an event handler: an unexpected error ends in the error report box under `label`
// (window and handler name), and the window goes on.
void RunHandler(const QString& label, const std::function<void()>& body);

// Yes / No / Cancel: save, go on without saving, stay.
IDesktop::Answer AskSaveChanges();
IDesktop::Answer ConfirmDiscardChanges();

// Validation of a text for CheckInputControl modes 0 to 2: the warning to show, or empty.
QString InputProblem(const QString& text, int mode);

// The key code to let through, or 0 to swallow it. Mode 0: digits . -; 2: digits .; 3: digits.
int FilterNumericKey(int mode, int keyCode);

// Path parts; both "\" and "/" separate folders, so paths from the older program work.
QString GetFileNamePart(const QString& path);
QString GetFolderPart(const QString& path);
bool HasFolderPart(const QString& path);
// Folder and name joined with the separator of this system.
QString JoinPath(const QString& folder, const QString& name);

// Time-outs are held as time values: whole seconds after midnight, so a time-out is at most a day
// less one second. A value outside that raises overflow (6) instead of wrapping into another
// time of day. Reading back takes the time of day only, as files of the older program need.
inline constexpr qint32 kMaxTimeOutSeconds = 86399;
inline const QString kTimeOutRange = QStringLiteral("設定可能な値は、0～86,399です。");
qint64 SecondsToTime(qint32 seconds);
qint32 TimeToSeconds(qint64 time);
// Validation of a time-out box's text: the warning to show (a number is required, then a whole
// number of seconds that a time-out can hold), or empty.
QString TimeOutProblem(const QString& text);

bool IsWholePulses(double value, double stepPerPulse, qint32* pulses);

inline int BoolToCheckValue(bool b) { return b ? 1 : 0; }
inline bool CheckValueToBool(int v) { return v == 1; }

} // namespace ModCommon
