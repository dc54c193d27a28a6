/*
 * Keeps a small journal beside the configuration file so that an interrupted run can resume after
 * its last finished point. Format writes key=value lines after a format line and ends them with a
 * SHA-256 line over everything before it. Keeper rewrites the file atomically as points finish, at
 * most once per kIntervalMs, and removes it on finish. At the next start, Decide calls an examine
 * function such as Examine. Examine loads and parses the journal, then checks it against the
 * current plan (Mismatch), an optional plausibility check and the axes' real positions
 * (PositionProblem). The run then resumes, starts over after the journal is removed, or is refused
 * with the journal kept.
 */
#include "RunJournal.h"

#include "RunPreview.h"
#include "app/AtomicFile.h"
#include "app/IDesktop.h"
#include "devices/IAxis.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace RunJournal {

namespace {
// The first line names the format; journals without it (or without the checksum) came from an
// earlier version that did not prove them whole.
const QByteArray kFormatLine = QByteArrayLiteral("journal=2");
// Prefix of the last line; the lowercase hex digest follows it.
const QByteArray kChecksumKey = QByteArrayLiteral("sha256=");
// A journal is a few hundred bytes; anything far larger is no journal.
constexpr qint64 kMaxBytes = 64 * 1024;
// How far an axis may stand from where the run left it and still be taken as standing there.
constexpr qint64 kPositionTolerance = 1;

// Values are joined by commas with no spaces, so {100,-5} gives "100,-5"; an empty vector gives an
// empty text, which parseList reads back as an empty list.
QByteArray joined(const std::vector<qint32>& v) {
    QByteArray out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += QByteArray::number(v[i]);
    }
    return out;
}

QString shown(const std::vector<qint32>& v) { return QString::fromLatin1(joined(v)); }

// A 32-bit whole number written as Format writes it: no sign but '-', no leading zeros, no
// spaces.
bool parseNumber(const QByteArray& text, qint32* out) {
    // The pattern rejects '+', leading zeros and "-0". Ten digits can still exceed 32 bits:
    // "4294967296" matches here but fails the range check below.
    static const QRegularExpression form(QStringLiteral("^(0|-?[1-9][0-9]{0,9})$"));
    if (!form.match(QString::fromLatin1(text)).hasMatch()) return false;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()) return false;
    *out = static_cast<qint32>(v);
    return true;
}

// An empty value is an empty list; an empty part such as the middle of "1,,2" fails parseNumber
// and so fails the whole list.
bool parseList(const QByteArray& text, std::vector<qint32>* out) {
    out->clear();
    if (text.isEmpty()) return true;
    for (const QByteArray& part : text.split(',')) {
        qint32 v = 0;
        if (!parseNumber(part, &v)) return false;
        out->push_back(v);
    }
    return true;
}

QString named(const QString& path) { return QStringLiteral("再開用の記録 %1 ").arg(path); }

// The journal's bytes, read without blocking and without opening anything but a regular file.
// `*missing` when there is nothing at the path.
bool readBytes(const QString& path, QByteArray* bytes, bool* missing, QString* why) {
    *missing = false;
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::stat(name.constData(), &st) != 0) {
        const int err = errno;
        struct stat link{};
        // stat also fails with ENOENT for a symbolic link whose target is gone. lstat tells the
        // two apart, so only a path with nothing at all counts as missing, and a broken link is
        // reported with the error.
        if (err == ENOENT && ::lstat(name.constData(), &link) != 0) {
            *missing = true;
            return false;
        }
        *why = named(path) + QStringLiteral("を調べられません: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        const QString kind = S_ISDIR(st.st_mode)                              ? QStringLiteral("フォルダ")
                             : S_ISFIFO(st.st_mode)                           ? QStringLiteral("FIFO")
                             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)     ? QStringLiteral("デバイス")
                             : S_ISSOCK(st.st_mode)                           ? QStringLiteral("ソケット")
                                                                              : QStringLiteral("特殊ファイル");
        *why = named(path) + QStringLiteral("は通常のファイルではありません (%1)。").arg(kind);
        return false;
    }
    // The size is refused before anything is opened or read.
    if (st.st_size > kMaxBytes) {
        *why = named(path) + QStringLiteral("は大き過ぎます (%1 バイト)。").arg(st.st_size);
        return false;
    }
    // O_NONBLOCK: a FIFO put in its place since the look above must not hold the run.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = named(path) + QStringLiteral("を開けません: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat opened{};
    // fstat checks the opened descriptor again, because the path may have been replaced between
    // the stat and the open.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        *why = named(path) + QStringLiteral("は通常のファイルではありません。");
        return false;
    }
    bytes->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            *why = named(path) + QStringLiteral("を読めません: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, n);
        // The limit is checked again while reading, because the file may have grown since the
        // stat.
        if (bytes->size() > kMaxBytes) {
            ::close(fd);
            *why = named(path) + QStringLiteral("は大き過ぎます。");
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The entry in `bytes`, or why it is none.
QString parse(const QByteArray& bytes, Entry* e) {
    const QString damaged = QStringLiteral("（途中で切れているか、書き換えられています）");
    if (bytes.isEmpty()) return QStringLiteral("が空です。");
    // The checksum line is the last one, whole with its line end.
    const qsizetype lineStart = bytes.endsWith('\n') ? bytes.lastIndexOf('\n', bytes.size() - 2) + 1 : -1;
    // last is the checksum line without its line end.
    const QByteArray last = lineStart >= 0 ? bytes.mid(lineStart, bytes.size() - 1 - lineStart) : QByteArray();
    if (lineStart < 0 || !last.startsWith(kChecksumKey)) {
        // A file that starts with "plan=" and has neither the format line nor any checksum key
        // gets its own reason; any other missing checksum is reported as damage.
        if (!bytes.startsWith(kFormatLine + '\n') && !bytes.contains(kChecksumKey) && bytes.startsWith("plan="))
            return QStringLiteral("は以前の版の形式で、内容が欠けていないことを確かめられません。");
        return QStringLiteral("の最後に検査値 (sha256) の行がありません") + damaged + QStringLiteral("。");
    }
    const QByteArray body = bytes.left(lineStart);
    // The hash covers the body up to and including its final newline, exactly as Format hashed it.
    const QByteArray sum = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    if (last.mid(kChecksumKey.size()) != sum)
        return QStringLiteral("の検査値が内容と合いません") + damaged + QStringLiteral("。");
    // Whole and as written; what follows finds a journal written by a faulty or foreign writer.
    QList<QByteArray> lines = body.split('\n');
    // split leaves an empty element after the body's final newline. An empty body leaves no lines
    // at all, so the format check fails.
    lines.removeLast(); // after the last line end
    if (lines.value(0) != kFormatLine)
        return QStringLiteral("はこの版の形式ではありません (%1)。").arg(QString::fromUtf8(lines.value(0).left(80)));
    static const QStringList required = {QStringLiteral("plan"),  QStringLiteral("fingerprint"), QStringLiteral("done"),
                                         QStringLiteral("total"), QStringLiteral("start"),       QStringLiteral("origin"),
                                         QStringLiteral("at"),    QStringLiteral("to")};
    QStringList seen;
    Entry r;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype eq = line.indexOf('=');
        const QString key = QString::fromUtf8(eq < 0 ? line : line.left(eq));
        const QByteArray value = eq < 0 ? QByteArray() : line.mid(eq + 1);
        const QString bad = QStringLiteral("の %1 行目が読めません: %2").arg(i + 1).arg(QString::fromUtf8(line.left(80)));
        // Every line must be key=value with one of the required keys; an unknown key or a line
        // without '=' is refused.
        if (eq < 0 || !required.contains(key)) return bad;
        if (seen.contains(key)) return QStringLiteral("に %1 が二度あります。").arg(key);
        seen << key;
        bool good = true;
        if (key == QLatin1String("plan")) {
            static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
            r.planClass = QString::fromLatin1(value);
            good = name.match(r.planClass).hasMatch();
        } else if (key == QLatin1String("fingerprint")) {
            static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
            r.fingerprint = QString::fromLatin1(value);
            good = hex.match(r.fingerprint).hasMatch();
        } else if (key == QLatin1String("done"))
            good = parseNumber(value, &r.done);
        else if (key == QLatin1String("total"))
            good = parseNumber(value, &r.total);
        else if (key == QLatin1String("start"))
            good = parseList(value, &r.start);
        else if (key == QLatin1String("origin"))
            good = parseList(value, &r.origin);
        else if (key == QLatin1String("at"))
            good = parseList(value, &r.at);
        else if (key == QLatin1String("to"))
            good = parseList(value, &r.to);
        if (!good) return bad;
    }
    for (const QString& key : required)
        if (!seen.contains(key)) return QStringLiteral("に %1 がありません。").arg(key);
    // The order matters: done=0,total=5 gets the "not one point finished" message, done=6,total=5
    // is a count mismatch, and done=5,total=5 says there is nothing to resume.
    if (r.total >= 1 && r.done == 0)
        return QStringLiteral("によると、前回の実行はまだ 1 点も終えていません。");
    if (r.total < 1 || r.done < 1 || r.done > r.total)
        return QStringLiteral("の点の数が合いません (done=%1, total=%2)。").arg(r.done).arg(r.total);
    if (r.done == r.total)
        return QStringLiteral("によると、前回の実行はすべての点 (%1 点) を終えています。再開するものはありません。")
            .arg(r.total);
    // start, at and to need the same non-zero length, and origin is either empty or that length
    // too; start=1,2 at=3,4 to=5,6 with an empty origin passes.
    if (r.start.empty() || r.at.size() != r.start.size() || r.to.size() != r.start.size() ||
        (!r.origin.empty() && r.origin.size() != r.start.size()))
        return QStringLiteral("の軸の数が位置ごとに違います (start=%1, origin=%2, at=%3, to=%4)。")
            .arg(shown(r.start), shown(r.origin), shown(r.at), shown(r.to));
    *e = r;
    return QString();
}
} // namespace

QString PathFor(const QString& configFile) {
    // An empty configuration name gives an empty path, which Load treats as no journal and Remove
    // ignores.
    return configFile.isEmpty() ? QString() : configFile + QStringLiteral(".journal");
}

FingerprintBuilder::FingerprintBuilder(const RunPlanPoints& plan) : mHash(QCryptographicHash::Sha256) {
    mHash.addData(plan.planClass.toUtf8() + '\n');
    // The pulse size goes in too: the same points in units are other pulses on another axis set-up.
    for (const RunAxis& a : plan.axes)
        mHash.addData(a.axisID.toUtf8() + ' ' + QByteArray::number(a.stepPerPulse, 'g', 17) + '\n');
}

void FingerprintBuilder::point(const RunStep& s) {
    ++mPoints;
    mLine.setNum(s.number);
    for (const auto& t : s.targets) {
        mLine += ' ';
        // Each target gets 15 significant digits; an absent target writes "-" and a non-finite one
        // "nan", so step 3 with targets 1.5 and none adds "3 1.5 -".
        mLine += t ? (std::isfinite(*t) ? QByteArray::number(*t, 'g', 15) : QByteArray("nan")) : QByteArray("-");
    }
    mLine += '\n';
    mHash.addData(mLine);
}

QString FingerprintBuilder::result() {
    // The number of points is hashed last, after every point line.
    mHash.addData(QByteArray::number(mPoints));
    return QString::fromLatin1(mHash.result().toHex());
}

QString Fingerprint(const RunPlanPoints& plan) {
    FingerprintBuilder b(plan);
    // Only steps marked isPoint are hashed; other steps never change the fingerprint.
    for (const RunStep& s : plan.steps)
        if (s.isPoint) b.point(s);
    return b.result();
}

QByteArray Format(const Entry& e) {
    QByteArray body = kFormatLine + '\n';
    body += "plan=" + e.planClass.toUtf8() + '\n';
    body += "fingerprint=" + e.fingerprint.toUtf8() + '\n';
    body += "done=" + QByteArray::number(e.done) + '\n';
    body += "total=" + QByteArray::number(e.total) + '\n';
    body += "start=" + joined(e.start) + '\n';
    body += "origin=" + joined(e.origin) + '\n';
    body += "at=" + joined(e.at) + '\n';
    body += "to=" + joined(e.to) + '\n';
    // The checksum is the hex SHA-256 of everything written before it, which parse recomputes from
    // the same bytes.
    return body + kChecksumKey + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n';
}

void Write(const QString& path, const Entry& e) { AtomicFile::write(path, Format(e)); }

Keeper::Keeper(QString path, std::function<void(const std::exception&)> failed, std::function<quint32()> clock)
    : mPath(std::move(path)), mFailed(std::move(failed)), mClock(std::move(clock)) {
    if (!mClock) mClock = [] { return Desktop().tickCount(); };
}

Keeper::~Keeper() { settle(); }

void Keeper::keep(const Entry& entry) {
    // After finish nothing is written again, so a late keep cannot recreate the removed journal.
    if (!active() || mFinished) return;
    mLatest = entry;
    mHave = mPending = true;
    // The first entry is written at once. Later ones are written only when kIntervalMs has passed
    // since the last attempt; until then they stay pending for the next keep, flush or settle. The
    // quint32 subtraction gives the right elapsed time across a wrap of the tick count.
    if (!mTried || mClock() - mLastWrite >= kIntervalMs) write(false);
}

void Keeper::flush() {
    if (mPending) write(false);
}

void Keeper::settle() {
    // A sync write happens only when something is not yet on disk: a pending entry or one written
    // without sync. The destructor calls this, so a Keeper going out of scope leaves its latest
    // entry synced.
    if (mHave && (mPending || mUnsynced)) write(true);
}

void Keeper::finish() {
    mFinished = true;
    // The flags are cleared before the removal, so the settle in the destructor writes nothing
    // afterwards.
    mHave = mPending = mUnsynced = false;
    Remove(mPath);
}

void Keeper::write(bool sync) {
    if (!active() || mFinished || !mHave) return;
    try {
        AtomicFile::write(mPath, Format(mLatest), AtomicFile::Options{sync, !mWritten});
        mWritten = true;
        mPending = false;
        // A write without sync leaves mUnsynced set, so settle rewrites the entry with sync later.
        mUnsynced = !sync;
    } catch (const std::exception& e) {
        // The failure goes to the callback, and the run is not stopped here.
        if (mFailed) mFailed(e);
    }
    // A failure is tried again a while later, not at every point.
    mTried = true;
    // mLastWrite is updated after a failure as well, so a failed write waits kIntervalMs before
    // the next keep tries again.
    mLastWrite = mClock();
}

Loaded Load(const QString& path) {
    Loaded r;
    if (path.isEmpty()) return r;
    QByteArray bytes;
    bool missing = false;
    QString why;
    if (!readBytes(path, &bytes, &missing, &why)) {
        // A path with nothing at it leaves the result at its default kind, meaning no journal.
        if (missing) return r;
        r.kind = Loaded::Kind::Refused;
        r.reason = why;
        return r;
    }
    why = parse(bytes, &r.entry);
    if (!why.isEmpty()) {
        r.kind = Loaded::Kind::Refused;
        r.reason = named(path) + why;
        // The entry is reset so that a refusal never carries values.
        r.entry = Entry();
        return r;
    }
    r.kind = Loaded::Kind::Valid;
    return r;
}

bool Read(const QString& path, Entry* e) {
    const Loaded l = Load(path);
    if (l.kind != Loaded::Kind::Valid) return false;
    *e = l.entry;
    return true;
}

void Remove(const QString& path) {
    if (!path.isEmpty()) QFile::remove(path);
}

QString Mismatch(const Entry& e, const Expected& x) {
    // The checks run from plan to fingerprint, point count, axis count and origin, and the first
    // difference is the reason given.
    if (e.planClass != x.planClass)
        return QStringLiteral("再開用の記録は別の計画 (%1) の実行のものです。").arg(e.planClass);
    if (e.fingerprint != x.fingerprint)
        return QStringLiteral("再開用の記録は、今の設定とは別の点の実行のものです（計画か指示ファイルが変わっています）。");
    if (e.total != x.total)
        return QStringLiteral("再開用の記録の点の数 (%1) が、今の点の数 (%2) と違います。").arg(e.total).arg(x.total);
    if (e.start.size() != x.axes)
        return QStringLiteral("再開用の記録の軸の数 (%1) が、今の駆動軸の数 (%2) と違います。")
            .arg(e.start.size())
            .arg(x.axes);
    // The plan's use of an origin must match whether the journal has one; an empty origin list
    // means none.
    if (x.withOrigin != !e.origin.empty())
        return x.withOrigin ? QStringLiteral("再開用の記録に点の基準位置 (origin) がありません。")
                            : QStringLiteral("再開用の記録に、この計画にはない点の基準位置 (origin) があります。");
    return QString();
}

QString PositionProblem(const Entry& e, const std::vector<IAxis*>& axes, const OnWayAfter& onWay) {
    // n is the smallest of the three sizes, so no index runs past any of them.
    const size_t n = std::min({axes.size(), e.at.size(), e.to.size()});
    std::vector<qint32> now(n, 0);
    for (size_t k = 0; k < n; ++k) {
        IAxis* axis = axes[k];
        if (!axis) return QStringLiteral("駆動軸が設定されていません。");
        // A position that cannot be read proves nothing: the resume is refused rather than
        // driving from a count nobody checked.
        if (!axis->QueryPosition(now[k]))
            return QStringLiteral("%1の現在位置が読めないため、前回の実行が軸を残した位置と比べられません: %2")
                .arg(axis->Name(), axis->ErrMsg());
    }
    // near allows one pulse either way: with at=1000 and to=2000, readings of 999 or 2001 pass,
    // but 1002 does not.
    auto near = [](qint64 a, qint64 b) { return std::llabs(a - b) <= kPositionTolerance; };
    bool atOrTo = true;
    // Each axis must be near its own at or its own to; one axis may match at while another matches
    // to.
    for (size_t k = 0; k < n && atOrTo; ++k) atOrTo = near(now[k], e.at[k]) || near(now[k], e.to[k]);
    if (atOrTo) return QString();
    // A run killed between two writes of its journal went on along its way a little further.
    if (onWay && onWay(e, now)) return QString();
    for (size_t k = 0; k < n; ++k) {
        const qint64 at = e.at[k], to = e.to[k];
        if (near(now[k], at) || near(now[k], to)) continue;
        // When at and to are equal, only one position is shown.
        const QString left = at == to ? QString::number(at) : QStringLiteral("%1 または %2").arg(at).arg(to);
        return QStringLiteral("%1の位置 (%2 パルス) が、前回の実行が軸を残した位置 (%3 パルス) と違います。"
                              "コントローラの電源が入れ直されたか、軸が動かされた可能性があります。")
            .arg(axes[k]->Name())
            .arg(now[k])
            .arg(left);
    }
    return QStringLiteral("軸の位置が、前回の実行が軸を残した位置と違います。");
}

Verdict Examine(const QString& path, const Expected& expected, const std::vector<IAxis*>& axes,
                const std::function<QString(const Entry&)>& plausible, const OnWayAfter& onWay) {
    Verdict v;
    const Loaded l = Load(path);
    // No journal gives the default verdict, and no axis is read.
    if (l.kind == Loaded::Kind::None) return v;
    v.kind = Verdict::Kind::Refused;
    if (l.kind == Loaded::Kind::Refused) {
        v.reason = l.reason;
        return v;
    }
    // The checks run as plan match, then the caller's plausible check, then the axes. The first
    // reason stops the rest, so the axes are read only for a journal that fits the plan.
    v.reason = Mismatch(l.entry, expected);
    if (v.reason.isEmpty() && plausible) v.reason = plausible(l.entry);
    if (v.reason.isEmpty()) v.reason = PositionProblem(l.entry, axes, onWay);
    if (!v.reason.isEmpty()) return v;
    v.kind = Verdict::Kind::Resumable;
    v.entry = l.entry;
    return v;
}

Decision Decide(const QString& path, Mode mode, const std::function<Verdict()>& examine) {
    Decision d;
    // FromStart skips the examination and only removes the journal.
    if (mode != Mode::FromStart) {
        const Verdict v = examine();
        if (v.kind == Verdict::Kind::Resumable) {
            // Continue resumes without asking. Otherwise the operator answers a question built
            // from done: done=3 asks to resume from point 4.
            d.resume = mode == Mode::Continue ||
                       Desktop().messageBox(Question(v.entry.done), IDesktop::Buttons::YesNo,
                                            IDesktop::Icon::Question) == IDesktop::Answer::Yes;
            // A No to the resume question falls through to removing the journal and starting from
            // the first point.
            if (d.resume) {
                d.entry = v.entry;
                return d;
            }
        } else if (v.kind == Verdict::Kind::Refused) {
            // The journal is kept: the operator (or whoever reads the reason) decides what it was.
            if (mode == Mode::Continue) {
                d.run = false;
                d.refusal = v.reason;
                return d;
            }
            // Any answer other than Yes cancels the run and keeps the journal.
            if (Desktop().messageBox(StartOverQuestion(v.reason), IDesktop::Buttons::YesNo,
                                     IDesktop::Icon::Warning) != IDesktop::Answer::Yes) {
                d.run = false;
                return d;
            }
        }
    }
    // Reached whenever the run starts from the first point, whether by mode, by answer or because
    // there was no journal; the old journal is removed first.
    Remove(path);
    return d;
}

QString Question(qint32 done) {
    return QStringLiteral("前回の実行は %1 点目で中断されました。%2 点目から再開しますか？")
        .arg(done)
        .arg(done + 1);
}

QString Refusal(const QString& reason) { return QStringLiteral("前回の実行を再開できません。") + reason; }

QString StartOverQuestion(const QString& reason) {
    return Refusal(reason) + QStringLiteral("\r\n\r\n最初の点から実行し直しますか？");
}

} // namespace RunJournal
