/*
 * Runs the tool from the command line: it parses the arguments into one shape, its numbers and the
 * book options, builds the points through InstructionPoints, checks the options and saves through
 * InstructionBookMaker. Wrong use is signalled by throwing UsageError, which Run turns into the
 * message, the usage text and status 2. A failure of the shape, the list file, the options or the
 * save gives status 1 with only the reason. All options are parsed before any shape argument is
 * converted, so a bad number anywhere is reported as wrong use.
 */
#include "ExcelHelperCli.h"

#include "InstructionBookMaker.h"
#include "InstructionPoints.h"
#include "app/VbError.h"

#include <QFile>
#include <QTextStream>

#include <exception>

namespace ExcelHelperCli {

QString Usage() {
    return QStringLiteral(
        "usage: ExcelHelper                                   ウィンドウを開く\n"
        "       ExcelHelper --raster X0 X1 PX Y0 Y1 PY --out FILE [OPTION]...\n"
        "       ExcelHelper --line X0 Y0 X1 Y1 N --out FILE [OPTION]...\n"
        "       ExcelHelper --circle CX CY R N [START SWEEP] --out FILE [OPTION]...\n"
        "       ExcelHelper --list TEXTFILE --out FILE [OPTION]...\n"
        "       ExcelHelper --help\n"
        "\n"
        "座標指示ブック (.xlsx、シート \"座標指示\") を作ります。FILE が .csv のときはコンマ区切りのテキスト\n"
        "(シート名はファイル名になります) を作ります。\n"
        "  --raster        X0 から X1 まで PX ピッチ、Y0 から Y1 まで PY ピッチの格子 (両端を含む)\n"
        "  --line          (X0,Y0) から (X1,Y1) までの N 点 (両端を含む)\n"
        "  --circle        中心 (CX,CY)、半径 R の円周上の N 点。START 開始角、SWEEP 角度範囲 (度、既定 0 と "
        "360)\n"
        "  --list          1行に1点、2～4個の数値 (タブ、カンマ、空白区切り) のテキストファイル\n"
        "\n"
        "オプション:\n"
        "  --row-by-row    ラスターの各行を X0 から始める (既定: 往復)\n"
        "  --axes 2|4      駆動軸の列数 (既定 2)\n"
        "  --names A,B[,C,D]   軸の名前 (既定 X軸,Y軸,Z軸,θ軸)\n"
        "  --units A,B[,C,D]   軸の単位 (既定 ｍｍ,ｍｍ,ｍｍ,deg)\n"
        "  --z V --t V     4軸のときの3軸目・4軸目の値 (既定 0)\n"
        "  --command TEXT  計測列に書くコマンド (例 W1, STOP)\n"
        "  --every K       コマンドを K 行ごとに書く (既定 1)\n"
        "\n"
        "終了コード: 0 作成した、1 作成できなかった、2 使い方の誤り\n");
}

namespace {

// Thrown only for wrong use; Run's handler prints its message and then the usage text.
struct UsageError {
    QString message;
};

double number(const QString& s) {
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok) throw UsageError{QStringLiteral("数値ではありません: ") + s};
    return v;
}

int whole(const QString& s) {
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok) throw UsageError{QStringLiteral("整数ではありません: ") + s};
    return v;
}

// The values after an option up to the next one.
QStringList valuesAfter(const QStringList& args, int& i) {
    QStringList values;
    // Leaves i on the last value taken, so the caller's loop looks next at the following option. A
    // value starting with "--" ends the run, but a single minus as in "-3" does not.
    while (i + 1 < args.size() && !(args[i + 1].startsWith(QLatin1String("--"))))
        values << args[++i];
    return values;
}

} // namespace

int Run(const QStringList& args, QTextStream& out, QTextStream& err) {
    // --help wins wherever it appears, even when other arguments are wrong.
    if (args.contains(QLatin1String("--help"))) {
        out << Usage();
        return 0;
    }
    QString shape, outFile, shapeError;
    QStringList shapeArgs;
    InstructionBookMaker::Options options;
    // Serpentine order is the default; only --row-by-row turns it off.
    bool serpentine = true;
    try {
        for (int i = 0; i < args.size(); ++i) {
            const QString& a = args[i];
            // Every argument is read as an option that takes the values after it, so a stray
            // leading value becomes an unknown argument.
            const QStringList values = valuesAfter(args, i);
            // Throws unless exactly one value follows, so "--out" alone and "--out a b" are both
            // wrong use.
            auto one = [&]() -> QString {
                if (values.size() != 1)
                    throw UsageError{a + QStringLiteral(" には値を1つ指定してください。")};
                return values[0];
            };
            if (a == QLatin1String("--raster") || a == QLatin1String("--line") ||
                a == QLatin1String("--circle") || a == QLatin1String("--list")) {
                // A second shape is refused, but when any other option is repeated the last one
                // wins.
                if (!shape.isEmpty()) throw UsageError{QStringLiteral("形は1つだけ指定してください。")};
                shape = a.mid(2);
                shapeArgs = values;
            } else if (a == QLatin1String("--out")) {
                outFile = one();
            } else if (a == QLatin1String("--row-by-row")) {
                if (!values.isEmpty()) throw UsageError{QStringLiteral("余分な引数があります: ") + values[0]};
                serpentine = false;
            } else if (a == QLatin1String("--axes")) {
                options.axes = whole(one());
            } else if (a == QLatin1String("--names")) {
                // Only split here; whether there are enough names and units is left to
                // InstructionBookMaker::Check.
                options.names = one().split(QLatin1Char(','));
            } else if (a == QLatin1String("--units")) {
                options.units = one().split(QLatin1Char(','));
            } else if (a == QLatin1String("--z")) {
                options.z = number(one());
            } else if (a == QLatin1String("--t")) {
                options.t = number(one());
            } else if (a == QLatin1String("--command")) {
                options.command = one();
            } else if (a == QLatin1String("--every")) {
                options.every = whole(one());
            } else {
                throw UsageError{QStringLiteral("不明な引数です: ") + a};
            }
        }
        if (shape.isEmpty())
            throw UsageError{QStringLiteral("形 (--raster, --line, --circle, --list) を指定してください。")};
        if (outFile.isEmpty()) throw UsageError{QStringLiteral("--out で保存先を指定してください。")};
        // Returns if the shape's argument count equals any allowed value, otherwise throws.
        auto count = [&](std::initializer_list<int> allowed) {
            for (int n : allowed)
                if (shapeArgs.size() == n) return;
            throw UsageError{QStringLiteral("--") + shape +
                             QStringLiteral(" の引数の数が正しくありません。")};
        };
        std::vector<InstructionPoints::Point> points;
        bool made = false;
        if (shape == QLatin1String("raster")) {
            count({6});
            InstructionPoints::Raster r{number(shapeArgs[0]),
                                        number(shapeArgs[1]),
                                        number(shapeArgs[2]),
                                        number(shapeArgs[3]),
                                        number(shapeArgs[4]),
                                        number(shapeArgs[5]),
                                        serpentine};
            made = InstructionPoints::MakeRaster(r, points, &shapeError);
        } else if (shape == QLatin1String("line")) {
            count({5});
            made =
                InstructionPoints::MakeLine(number(shapeArgs[0]), number(shapeArgs[1]), number(shapeArgs[2]),
                                            number(shapeArgs[3]), whole(shapeArgs[4]), points, &shapeError);
        } else if (shape == QLatin1String("circle")) {
            // With four arguments, "--circle 0 0 5 8" gives start 0 and sweep 360; six arguments
            // set the start and sweep as well.
            count({4, 6});
            const double start = shapeArgs.size() == 6 ? number(shapeArgs[4]) : 0.0;
            const double sweep = shapeArgs.size() == 6 ? number(shapeArgs[5]) : 360.0;
            made = InstructionPoints::MakeCircle(number(shapeArgs[0]), number(shapeArgs[1]),
                                                 number(shapeArgs[2]), whole(shapeArgs[3]), start, sweep,
                                                 points, &shapeError);
        } else {
            // The list shape, the only value of shape left here: one file name, whose contents are
            // read as UTF-8.
            count({1});
            QFile f(shapeArgs[0]);
            if (!f.open(QIODevice::ReadOnly)) {
                err << QStringLiteral("ファイルを開けません: ") << shapeArgs[0] << '\n';
                // Returned inside the try block: a list file that cannot be opened is a failure
                // (1), not wrong use.
                return 1;
            }
            made = InstructionPoints::ParseList(QString::fromUtf8(f.readAll()), points, &shapeError);
        }
        if (!made) {
            err << shapeError << '\n';
            return 1;
        }
        // Options are checked only after the shape succeeded, so when both are wrong the shape's
        // error is the one reported.
        const QString problem = InstructionBookMaker::Check(options);
        if (!problem.isEmpty()) {
            err << problem << '\n';
            return 1;
        }
        // Throws VbError for a name other than .xlsx or .csv, which is caught below and gives
        // status 1.
        InstructionBookMaker::Save(points, options, outFile);
        out << "points " << points.size() << '\n' << "saved " << outFile << '\n';
        if (outFile.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
            const QString note = InstructionBookMaker::CsvSheetNote(outFile);
            // The sheet-name note goes to err, but the run still succeeds with status 0.
            if (!note.isEmpty()) err << note << '\n';
        }
        return 0;
    } catch (const UsageError& e) {
        err << e.message << '\n' << Usage();
        return 2;
    } catch (const VbError& e) {
        err << e.description() << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << QString::fromLocal8Bit(e.what()) << '\n';
        return 1;
    }
}

} // namespace ExcelHelperCli
