/*
 * Loads a legacy .xls book into a CWorkbook in two passes. Read first refuses missing, oversized
 * or structurally damaged files, then forks a child that opens the file with freexl under CPU and
 * address-space limits and streams sheets and cells back through a pipe in a small tagged format
 * written by ChildWriter. The parent collects the bytes against a deadline and a size cap, reaps
 * the child, turns any signal, exit code or failure record into an error, and replays the records
 * into the book through WireReader. A second pass adds the formula results, booleans and errors
 * that XlsFormulaScan reads from the file itself, then selects A1 on every sheet and marks the
 * book as read from .xls.
 */
#include "XlsReader.h"

#include "CWorkbook.h"
#include "SheetFileError.h"
#include "XlsFormulaScan.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// freexl crashes on some damaged files and can take any memory a file claims: it runs in a
// child process that hands the cells back over a pipe, under a time and memory limit, so that
// nothing it does can reach the application.

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the address-space limit is skipped and both time limits are multiplied by
// 6.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// kSeconds is the parent's wall-clock deadline, and the child's CPU limit is two seconds more, so
// the deadline normally fires first. kMemoryBytes is added to what the child already maps,
// kMaxWireBytes caps the bytes the parent accepts from the pipe, and kMaxFileBytes refuses a file
// before Damage reads it whole.
constexpr int kSeconds = 8;                         // a book of 100,000 rows reads in well under 1 s
constexpr rlim_t kMemoryBytes = rlim_t(768) << 20;  // over what the child already maps
constexpr size_t kMaxWireBytes = size_t(160) << 20; // 4,000,000 cells of 40 bytes
constexpr qint64 kMaxFileBytes = qint64(128) << 20;  // read whole by the structure check

// What the child writes: records of one kind byte and their fields, native byte order.
enum Wire : char { kSheet = 'S', kNumber = 'N', kText = 'T', kFailed = 'F', kEnd = 'E' };
// Where the child failed.
enum Stage : qint32 { kOpen = 1, kPassword, kSheetCount, kSheetName, kSheetSelect, kTooManyCells };

// Buffers records and writes them in batches of 64 KiB. A sheet is 'S' and a length-prefixed name;
// a number is 'N', row, column and double; a text is 'T', row, column and length-prefixed bytes
// that the parent reads as UTF-8; a failure is 'F', stage and code; the stream ends with 'E'.
class ChildWriter {
public:
    explicit ChildWriter(int fd) : mFd(fd) {}
    void Put(const void* p, size_t n) {
        mBuf.append(static_cast<const char*>(p), n);
        if (mBuf.size() >= 1 << 16) Flush();
    }
    void PutInt(qint32 v) { Put(&v, sizeof v); }
    void PutBytes(const char* s) {
        const qint32 n = qint32(std::strlen(s));
        PutInt(n);
        Put(s, size_t(n));
    }
    // Flushes and exits with status 0, so the parent decodes the failure record instead of
    // treating the exit as a crash.
    [[noreturn]] void Fail(Stage stage, int rc) {
        const char k = kFailed;
        Put(&k, 1);
        PutInt(stage);
        PutInt(rc);
        Flush();
        // _exit rather than exit, so the child runs none of the exit handlers or static
        // destructors it inherited through fork.
        _exit(0);
    }
    void Flush() {
        for (size_t done = 0; done < mBuf.size();) {
            const ssize_t n = ::write(mFd, mBuf.data() + done, mBuf.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A failed write, such as one after the parent has closed its end, ends the child with
            // status 3, which the parent reports as an abnormal exit.
            if (n <= 0) _exit(3);
            done += size_t(n);
        }
        mBuf.clear();
    }

private:
    int mFd;
    std::string mBuf;
};

// Closes the freexl handle on every way out.
struct Handle {
    const void* h = nullptr;
    ~Handle() {
        if (h) freexl_close(h);
    }
};

void LimitChild() {
    if (!kSanitized) { // the sanitizer's shadow memory takes terabytes of address space
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // The address-space limit is the child's current program size, the first field of
        // /proc/self/statm in pages, plus kMemoryBytes; if that read fails, pages stays 0 and the
        // limit is kMemoryBytes alone.
        const rlimit as{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + kMemoryBytes, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &as);
    }
    // With 8 s this gives a CPU limit of 10 s, or 50 s under the sanitizer against a 48 s
    // deadline; only the soft limit is set, so going over it sends SIGXCPU, which Read reports as
    // a timeout.
    const rlimit cpu{kSeconds * (kSanitized ? 6 : 1) + 2, RLIM_INFINITY};
    setrlimit(RLIMIT_CPU, &cpu);
}

[[noreturn]] void ReadInChild(const QByteArray& file, int fd) {
    LimitChild();
    ChildWriter w(fd);
    Handle x;
    const int rc = freexl_open(file.constData(), &x.h);
    if (rc != FREEXL_OK || !x.h) w.Fail(kOpen, rc);
    unsigned int password = 0, count = 0;
    // A password-protected book gets its own stage, so the parent can name the cause rather than a
    // code.
    if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        w.Fail(kPassword, 0);
    // A count of zero is sent with FREEXL_OK as the code, which the parent reports as a book
    // without sheets.
    if (const int c = freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &count); c != FREEXL_OK || count == 0)
        w.Fail(kSheetCount, c);
    size_t cells = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (const int c = freexl_get_worksheet_name(x.h, (unsigned short)i, &name); c != FREEXL_OK || !name)
            w.Fail(kSheetName, c);
        const char k = kSheet;
        w.Put(&k, 1);
        w.PutBytes(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(x.h, (unsigned short)i) != FREEXL_OK)
            w.Fail(kSheetSelect, 0);
        if (const int c = freexl_worksheet_dimensions(x.h, &rows, &columns); c != FREEXL_OK)
            w.Fail(kSheetSelect, c);
        // Rows and columns past the sheet's limits are never read; cells freexl cannot return are
        // skipped.
        rows = std::min<unsigned int>(rows, CWorksheet::kMaxRows);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns && c < CWorksheet::kMaxColumns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(x.h, r, c, &v) != FREEXL_OK) continue;
                const qint32 at[2] = {qint32(r) + 1, qint32(c) + 1};
                double number = 0;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    number = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    // Dates and times are sent as the text freexl formats them; empty strings, and
                    // cell types not listed here, send nothing.
                    if (!v.value.text_value || !*v.value.text_value) continue;
                    break;
                default:
                    continue;
                }
                // The count runs across all sheets, so the limit applies to the whole book.
                if (++cells > CWorkbook::kMaxLoadedCells) w.Fail(kTooManyCells, 0);
                const bool text = v.type != FREEXL_CELL_INT && v.type != FREEXL_CELL_DOUBLE;
                const char kind = text ? kText : kNumber;
                w.Put(&kind, 1);
                w.Put(at, sizeof at);
                if (text)
                    w.PutBytes(v.value.text_value);
                else
                    w.Put(&number, sizeof number);
            }
        }
    }
    const char end = kEnd;
    w.Put(&end, 1);
    w.Flush();
    _exit(0);
}

// freexl's codes for what it found wrong in the file itself.
bool IsDamageCode(int rc) {
    // Codes listed here make Refuse say the library found the file damaged; all others say it
    // could not read it.
    switch (rc) {
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
    case FREEXL_CRAFTED_FILE:
        return true;
    default:
        return false;
    }
}

QString CodeText(int rc) {
    switch (rc) {
    case FREEXL_OK:
        return QStringLiteral("理由を示さずにブックを開けませんでした");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("メモリーの上限 (%1 MB) を超えました").arg(kMemoryBytes >> 20);
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("文字コードに対応していません");
    case FREEXL_BIFF_INVALID_BOF:
        return QStringLiteral("ブックまたはシートの始まりのレコードが正しくありません");
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        return QStringLiteral("共有文字列の表が正しくありません");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("ブックのストリームがありません");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("ファイルの構造が矛盾しています");
    default:
        // Remaining codes numbered between these two are reported as compound-file structure
        // errors.
        if (rc <= FREEXL_INVALID_CFBF_HEADER && rc >= FREEXL_CFBF_ILLEGAL_FAT_ENTRY)
            return QStringLiteral("複合ファイルの構造が正しくありません");
        return QStringLiteral("エラーコード %1").arg(rc);
    }
}

// The refusal of a file whose structure our own scan found whole: freexl found it damaged, or
// it could not read it.
[[noreturn]] void Refuse(const QString& path, const QString& libraryWhat, bool libraryCallsItDamage) {
    if (libraryCallsItDamage)
        throw BadBookFile(path, QStringLiteral("xls を読むライブラリー (freexl) が壊れていると判定しました: %1")
                                    .arg(libraryWhat));
    throw BadBookFile(path, QStringLiteral("xls を読むライブラリー (freexl) がこのブックを読めませんでした: %1")
                                .arg(libraryWhat));
}

// Reads back what the child wrote, field by field in native byte order; a read past the end
// refuses the file as cut short, so a truncated pipe never yields a partial field.
class WireReader {
public:
    WireReader(const std::string& data, const QString& path) : mData(data), mPath(path) {}
    bool AtEnd() const { return mAt >= mData.size(); }
    char Kind() { return Take<char>(); }
    qint32 Int() { return Take<qint32>(); }
    double Double() { return Take<double>(); }
    QString Text() {
        const qint32 n = Int();
        // A negative length, or one longer than what is left, refuses the file instead of reading
        // past the buffer.
        if (n < 0 || size_t(n) > mData.size() - mAt) Cut();
        const QString s = QString::fromUtf8(mData.data() + mAt, qsizetype(n));
        mAt += size_t(n);
        return s;
    }

private:
    template <class T>
    T Take() {
        if (mData.size() - mAt < sizeof(T)) Cut();
        T v;
        std::memcpy(&v, mData.data() + mAt, sizeof v);
        mAt += sizeof v;
        return v;
    }
    [[noreturn]] void Cut() const { Refuse(mPath, QStringLiteral("読み込みが途中で終わりました"), false); }

    // References: the reader must not outlive the buffer and path it was given.
    const std::string& mData;
    const QString& mPath;
    size_t mAt = 0;
};

} // namespace

void XlsReader::Read(const QString& path, CWorkbook& book) {
    // Checks run before any child is forked: existence, then size, then XlsFormulaScan::Damage,
    // which reads the whole file.
    if (!QFileInfo(path).isFile())
        throw VbError(VbError::FileNotFound, VbError::standardDescription(VbError::FileNotFound) +
                                                 QStringLiteral(" (%1)").arg(path));
    if (const qint64 size = QFileInfo(path).size(); size > kMaxFileBytes)
        throw BookTooLarge(path, QStringLiteral("ファイルが %1 バイトあります。上限は %2 バイトです")
                                     .arg(GroupedNumber(quint64(size)), GroupedNumber(quint64(kMaxFileBytes))));
    // A file whose structure is broken is refused before the library sees it: it may read
    // such a file without a word, with its cells out of step.
    if (const QString damage = XlsFormulaScan::Damage(path); !damage.isEmpty())
        throw BadBookFile(path, QStringLiteral("ファイルが壊れています: %1").arg(damage));
    // Encoded in the parent, so the child only hands a ready byte path to freexl.
    const QByteArray file = QFile::encodeName(path);
    int fds[2];
    // O_CLOEXEC keeps the pipe's ends out of any program started with exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw BadBookFile(path, QStringLiteral("読み込み用のパイプを作れません: ") +
                                    QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw BadBookFile(path, QStringLiteral("読み込み用のプロセスを作れません: ") +
                                    QString::fromLocal8Bit(std::strerror(err)));
    }
    // ReadInChild never returns, so only the parent goes on past this block; the parent then
    // closes its write end so that read sees end of file once the child exits.
    if (pid == 0) {
        ::close(fds[0]);
        ReadInChild(file, fds[1]);
    }
    ::close(fds[1]);

    // Read while the child writes, up to the deadline and the size a book may send.
    std::string data;
    const int seconds = kSeconds * (kSanitized ? 6 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool timedOut = false, tooLarge = false;
    char buf[1 << 16];
    // poll waits at most the time left; a poll that times out or is interrupted loops back to the
    // deadline check, which sets timedOut once it has passed. read returning 0 means the child
    // closed the pipe.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, size_t(n));
        if (data.size() > kMaxWireBytes) {
            tooLarge = true;
            break;
        }
    }
    ::close(fds[0]);
    // A child still running is killed first, so waitpid does not wait on it; waitpid is retried
    // while interrupted, so the child is reaped before any error is raised.
    if (timedOut || tooLarge) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Timeout and size come before the exit status, because the kill itself leaves the child ended
    // by a signal.
    if (timedOut)
        Refuse(path, QStringLiteral("%1 秒以内に読み終わりませんでした").arg(seconds), false);
    if (tooLarge)
        throw BookTooLarge(path, QStringLiteral("セルの内容が %1 バイトを超えます").arg(GroupedNumber(kMaxWireBytes)));
    // SIGXCPU comes from the CPU limit LimitChild set and reads as the same timeout; any other
    // signal, such as a crash inside freexl, is named with its description.
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        Refuse(path,
               sig == SIGXCPU ? QStringLiteral("%1 秒以内に読み終わりませんでした").arg(seconds)
                              : QStringLiteral("異常終了しました (シグナル %1: %2)")
                                    .arg(sig)
                                    .arg(QString::fromLocal8Bit(strsignal(sig))),
               false);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Refuse(path, QStringLiteral("異常終了しました (終了コード %1)").arg(WEXITSTATUS(status)), false);

    WireReader in(data, path);
    CWorksheet* sheet = nullptr;
    for (bool ended = false; !ended;) {
        // The records must end with kEnd; running out first means the child stopped without
        // finishing.
        if (in.AtEnd()) Refuse(path, QStringLiteral("読み込みが途中で終わりました"), false);
        switch (in.Kind()) {
        case kSheet:
            sheet = book.AppendLoadedWorksheet(in.Text());
            break;
        case kNumber: {
            const qint32 r = in.Int(), c = in.Int();
            const double d = in.Double();
            // Cells arriving before any sheet record are dropped.
            if (sheet) sheet->LoadNumber(r, c, d);
            break;
        }
        case kText: {
            const qint32 r = in.Int(), c = in.Int();
            const QString t = in.Text();
            if (sheet) sheet->LoadText(r, c, t);
            break;
        }
        case kFailed: {
            const qint32 stage = in.Int(), rc = in.Int();
            switch (stage) {
            case kPassword:
                throw BadBookFile(path, QStringLiteral("パスワードで保護されています"));
            case kSheetCount:
                // A kSheetCount failure with FREEXL_OK means the count was zero; any other code
                // falls to Refuse below with freexl's reason.
                if (rc == FREEXL_OK) throw BadBookFile(path, QStringLiteral("シートがありません"));
                break;
            case kTooManyCells:
                throw BookTooLarge(path, QStringLiteral("セルが多すぎます (上限 %1 個)")
                                             .arg(GroupedNumber(CWorkbook::kMaxLoadedCells)));
            default:
                break;
            }
            // Refuse does not return, so this case never falls into kEnd.
            Refuse(path, CodeText(rc), IsDamageCode(rc));
        }
        case kEnd:
            ended = true;
            break;
        default:
            Refuse(path, QStringLiteral("読み込みの途中で不明なデータを渡しました"), false);
        }
    }
    if (book.WorksheetsCount() == 0) throw BadBookFile(path, QStringLiteral("シートがありません"));
    // What the library leaves out or reads as numbers: formulas' saved results, booleans and
    // error cells, read from the records by our own scan.
    try {
        // Values are matched to sheets by name and loaded into their cells after freexl's; sheets
        // not in the book and cells past the sheet's limits are skipped, and any failure here is
        // raised again through RethrowAsBookError.
        for (const XlsFormulaScan::SheetValues& saved : XlsFormulaScan::SavedValues(path)) {
            CWorksheet* target = book.FindWorksheet(saved.name);
            if (!target) continue;
            for (const XlsFormulaScan::SavedValue& v : saved.values) {
                if (v.row > CWorksheet::kMaxRows || v.column > CWorksheet::kMaxColumns) continue;
                switch (v.kind) {
                case XlsFormulaScan::SavedValue::Kind::Number:
                    target->LoadNumber(v.row, v.column, v.number);
                    break;
                case XlsFormulaScan::SavedValue::Kind::Boolean:
                    target->LoadBoolean(v.row, v.column, v.number != 0);
                    break;
                case XlsFormulaScan::SavedValue::Kind::Text:
                case XlsFormulaScan::SavedValue::Kind::Error:
                    target->LoadText(v.row, v.column, v.text);
                    break;
                }
            }
        }
    } catch (...) {
        RethrowAsBookError(path);
    }
    // Every sheet starts at A1 and the first sheet is active, whatever the file recorded.
    for (int i = 1; i <= book.WorksheetsCount(); ++i)
        book.Worksheet(i)->SelectCell(1, 1);
    book.SetActiveSheet(book.Worksheet(1));
    book.SetFullName(path);
    book.SetSource(CWorkbook::Source::Xls);
}
