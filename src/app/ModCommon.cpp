/*
 * Builds and shows error reports, runs handlers under a catch-all, and holds the plain validation,
 * key-filter, path and time helpers. RunHandler and the ShowErrorReport overloads chain into
 * ErrorReportText and then Desktop().errorReport. InputProblem is reused by TimeOutProblem, so a
 * time-out is first checked as a number and only then for its range.
 */
#include "ModCommon.h"

#include "VbConvert.h"
#include "VbError.h"

#include <QDir>

namespace ModCommon {

QString ErrorReportText(const QString& label, int number, const QString& description) {
    const QString crlf = QStringLiteral("\r\n");
    // Lays the report out as the bracketed label, then the number and description separated by two
    // spaces, a blank line, and a fixed closing message, with CRLF line ends.
    return QStringLiteral("【") + label + QStringLiteral("】") + crlf + QString::number(number) +
           QStringLiteral("  ") + description + crlf + crlf + QStringLiteral("プログラムに異常が発生しました。") +
           crlf + QStringLiteral("上記のエラー番号とエラーメッセージを控えた後") + crlf +
           QStringLiteral("プログラムを再起動してください。") + crlf +
           QStringLiteral("再起動後同じ現象が再現する場合は弊社までご連絡ください。");
}

void ShowErrorReport(const QString& label, int number, const QString& description) {
    Desktop().errorReport(ErrorReportText(label, number, description));
}

void ShowErrorReport(const QString& label, const std::exception& e) {
    // A VbError reports its own number and description; any other std::exception is reported as
    // 51, with what() decoded from the local 8-bit encoding.
    if (auto vb = dynamic_cast<const VbError*>(&e)) {
        ShowErrorReport(label, vb->number(), vb->description());
        return;
    }
    ShowErrorReport(label, 51, QString::fromLocal8Bit(e.what()));
}

void RunHandler(const QString& label, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ShowErrorReport(label, e);
    } catch (...) {
        // Exceptions that are not std::exception carry no text, so the standard description for 51
        // stands in for it.
        ShowErrorReport(label, 51, VbError::standardDescription(51));
    }
}

IDesktop::Answer AskSaveChanges() {
    return Desktop().messageBox(kSaveQuestion, IDesktop::Buttons::YesNoCancel, IDesktop::Icon::None);
}

IDesktop::Answer ConfirmDiscardChanges() {
    return Desktop().messageBox(kDiscardQuestion, IDesktop::Buttons::OkCancel, IDesktop::Icon::Question);
}

QString InputProblem(const QString& text, int mode) {
    double d = 0;
    switch (mode) {
    case 0: return text.isEmpty() ? kTextRequired : QString();
    case 1: return (text.isEmpty() || !VbConvert::ParseNumber(text, &d)) ? kNumberRequired : QString();
    case 2: return (text.isEmpty() || !VbConvert::ParseNumber(text, &d) || d == 0.0) ? kNonZeroRequired : QString();
    // A mode outside 0 to 2 accepts any text.
    default: return {};
    }
}

int FilterNumericKey(int mode, int keyCode) {
    // Key code 8 passes in every mode, including unknown ones. Mode 1 and any other mode swallow
    // everything else, so a box in mode 2 drops '-' (45) by returning 0.
    if (keyCode == 8) return keyCode;
    const bool digit = keyCode >= '0' && keyCode <= '9';
    switch (mode) {
    case 0: return (digit || keyCode == '.' || keyCode == '-') ? keyCode : 0;
    case 2: return (digit || keyCode == '.') ? keyCode : 0;
    case 3: return digit ? keyCode : 0;
    default: return 0;
    }
}

static qsizetype lastSeparator(const QString& path) {
    // Yields -1 only when neither separator appears.
    return qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

QString GetFileNamePart(const QString& path) {
    const qsizetype i = lastSeparator(path);
    return i < 0 ? path : path.mid(i + 1);
}

QString GetFolderPart(const QString& path) {
    const qsizetype i = lastSeparator(path);
    if (path.isEmpty()) return {};
    // An empty path returns empty before this point; a non-empty path with no separator throws.
    // For "C:\a\b.txt" the result is "C:\a".
    if (i < 0) throw VbError(VbError::InvalidCall);
    // The root folder keeps its separator.
    if (i == 0) return path.left(1);
    return path.left(i);
}

bool HasFolderPart(const QString& path) { return lastSeparator(path) >= 0; }

QString JoinPath(const QString& folder, const QString& name) {
    // This keeps a folder that already ends in a separator from getting a second one.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder + name;
    return folder + QDir::separator() + name;
}

qint64 SecondsToTime(qint32 seconds) {
    if (seconds < 0 || seconds > kMaxTimeOutSeconds) throw VbError(VbError::Overflow);
    return seconds;
}

qint32 TimeToSeconds(qint64 time) {
    // In C++ the % of a negative value is negative, so -1 becomes -1 and is then lifted to 86399.
    qint64 s = time % 86400;
    if (s < 0) s += 86400;
    return static_cast<qint32>(s);
}

QString TimeOutProblem(const QString& text) {
    const QString problem = InputProblem(text, 1);
    if (!problem.isEmpty()) return problem;
    double d = 0;
    // Parsing already succeeded inside InputProblem, so its result is not checked again.
    VbConvert::ParseNumber(text, &d);
    // Judged as the whole number of seconds it will be stored as.
    const double seconds = VbConvert::RoundHalfEven(d);
    return seconds < 0 || seconds > kMaxTimeOutSeconds ? kTimeOutRange : QString();
}

bool IsWholePulses(double value, double stepPerPulse, qint32* pulses) {
    const qint32 p = VbConvert::ToLong(value / stepPerPulse);
    if (pulses) *pulses = p;
    // Compares formatted text rather than raw doubles, so a product that differs only in the last
    // bits still counts as whole; for example, value 1.5 with step 0.5 gives 3 pulses, and 1.5
    // equals 1.5.
    return VbConvert::FormatNumber(static_cast<double>(p) * stepPerPulse) == VbConvert::FormatNumber(value);
}

} // namespace ModCommon
