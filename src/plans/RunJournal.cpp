#include "RunJournal.h"

#include "RunPreview.h"
#include "app/AtomicFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <cmath>

namespace RunJournal {

QString PathFor(const QString& configFile) {
    return configFile.isEmpty() ? QString() : configFile + QStringLiteral(".journal");
}

QString Fingerprint(const RunPlanPoints& plan) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(plan.planClass.toUtf8() + '\n');
    for (const RunAxis& a : plan.axes)
        h.addData(a.axisID.toUtf8() + '\n');
    qint64 points = 0;
    for (const RunStep& s : plan.steps) {
        if (!s.isPoint) continue;
        ++points;
        QByteArray line = QByteArray::number(s.number);
        for (const auto& t : s.targets) {
            line += ' ';
            line += t ? (std::isfinite(*t) ? QByteArray::number(*t, 'g', 15) : QByteArray("nan"))
                      : QByteArray("-");
        }
        h.addData(line + '\n');
    }
    h.addData(QByteArray::number(points));
    return QString::fromLatin1(h.result().toHex());
}

namespace {
QString joined(const std::vector<qint32>& v) {
    QStringList parts;
    for (qint32 x : v)
        parts << QString::number(x);
    return parts.join(QLatin1Char(','));
}
bool split(const QString& text, std::vector<qint32>* out) {
    out->clear();
    if (text.isEmpty()) return true;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        out->push_back(part.toInt(&ok));
        if (!ok) return false;
    }
    return true;
}
} // namespace

void Write(const QString& path, const Entry& e) {
    const QString text = QStringLiteral("plan=%1\nfingerprint=%2\ndone=%3\ntotal=%4\nstart=%5\norigin=%6\n")
                             .arg(e.planClass, e.fingerprint)
                             .arg(e.done)
                             .arg(e.total)
                             .arg(joined(e.start), joined(e.origin));
    AtomicFile::write(path, text.toUtf8());
}

bool Read(const QString& path, Entry* e) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
    Entry r;
    bool haveDone = false, ok = true;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq), value = line.mid(eq + 1).trimmed();
        bool good = true;
        if (key == QLatin1String("plan"))
            r.planClass = value;
        else if (key == QLatin1String("fingerprint"))
            r.fingerprint = value;
        else if (key == QLatin1String("done")) {
            r.done = value.toInt(&good);
            haveDone = good;
        } else if (key == QLatin1String("total"))
            r.total = value.toInt(&good);
        else if (key == QLatin1String("start"))
            good = split(value, &r.start);
        else if (key == QLatin1String("origin"))
            good = split(value, &r.origin);
        ok = ok && good;
    }
    if (!ok || !haveDone || r.planClass.isEmpty() || r.fingerprint.isEmpty() || r.done < 0 ||
        r.total < r.done)
        return false;
    *e = r;
    return true;
}

void Remove(const QString& path) {
    if (!path.isEmpty()) QFile::remove(path);
}

QString Question(qint32 done) {
    return QStringLiteral("前回の実行は %1 点目で中断されました。%2 点目から再開しますか？")
        .arg(done)
        .arg(done + 1);
}

} // namespace RunJournal
