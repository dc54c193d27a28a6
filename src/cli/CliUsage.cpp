/*
 * Builds the help text of the command line tool: the usage line with its global options, a note on
 * the traffic log and on how commands run and stop at the first failure, one line per command with
 * its arguments and a short description, and a closing note on how devices and axes are named. The
 * text comes back whole, each line ending in a newline, so the caller prints it as it stands: to
 * standard output for --help and to standard error after wrong use.
 */
#include "CliUsage.h"

namespace CliUsage {

// Returns the same fixed text on every call, since nothing in it depends on options or state.
// Descriptions start at one column so the table lines up, and a description that runs on continues
// on an indented line of its own. The table is written by hand, so adding or renaming a command
// means editing its line here as well.
QString Text() {
    // One command form a line, the command's name first, so that each command can be found.
    return QStringLiteral(
        "usage: trelvo-cli [--app-dir DIR] [--base-dir DIR] [--config FILE] [--port COMn=PATH]... "
        "[--usb-driver PATH|sim] [--log FILE] COMMAND...\n"
        "       trelvo-cli --help\n"
        "\n"
        "--log FILE は送受信したすべてのバイトと USB ドライバの呼び出しを FILE に追記します。\n"
        "COMMAND は1つの引数に1行のコマンドです。順に実行し、失敗したコマンドで終了します (終了コード 1)。\n"
        "\n"
        "コマンド:\n"
        "  info                         機器、各軸、計画の内容を表示する\n"
        "  load FILE                    設定ファイルを読み込む\n"
        "  save FILE                    設定ファイルに保存する (相対パスは作業フォルダから)\n"
        "  new                          新規設定 (kvt.ini のテンプレート設定ファイル、なければ空の設定)\n"
        "  plan CLASSNAME               その種類の新しい計画にする (CPlanExcelStep, CPlanXY)\n"
        "  run [--no-pause|--resume]    現在の計画を実行する: Excelポジション・ステップ実行は全指示行を順に\n"
        "                               (STOP と MSG は Enter を待つ。--no-pause では待たない)、\n"
        "                               インデックス・ポジションは計測を行う (--resume: 中断した実行の続きから)\n"
        "  measure [--no-pause|--resume] run と同じ\n"
        "  add CLASSNAME [PORTNUMBER]   コントローラ (CRZ80, CRZ40, CUHD18 は USB ID) を登録し、キーを表示する\n"
        "  connect                      全機器の接続テストを行う\n"
        "  pos                          全軸の位置をパルスと軸の単位で表示する\n"
        "  move DEV N1 N2               2軸の相対移動 (パルス)\n"
        "  move AXISID N                1軸の相対移動 (パルス)\n"
        "  movea DEV N1 N2              2軸の絶対移動 (パルス)\n"
        "  movea AXISID N               1軸の絶対移動 (パルス)\n"
        "  umove AXISID X               相対移動 (軸の単位)\n"
        "  home DEV|AXISID              原点復帰\n"
        "  reset DEV|AXISID             位置のカウントを0にする\n"
        "  stop DEV [emergency]         コントローラの軸を停止する\n"
        "  level AXISID L               速度レベルを選ぶ\n"
        "  speed AXISID S F R           選んだレベルの速度を設定する\n"
        "  io DEV                       RZ-80 の入出力ポートを表示する\n"
        "  out DEV VALUE                RZ-80 の出力ポートに書き込む\n"
        "  outbit DEV PORT on|off       RZ-80 の出力ポートの1ビットを切り替える\n"
        "  trigger DEV                  RZ-80 / RZ-60 のトリガパルスを出力する\n"
        "  trigger-width DEV [WIDTH]    RZ-80 のトリガ幅を表示または設定する\n"
        "  memsw DEV [read|write|init]  RZ-80 のメモリスイッチ\n"
        "  sheet FILE [SHEET]           ブックのシートの値のあるセルを表示する (既定: 最初のシート)\n"
        "  region FILE SHEET            A1 を含むアクティブ領域の行数と列数を表示する\n"
        "  teach AXISID... --book FILE  軸の現在位置をブックのシート「座標指示」に1行追加して保存する (.xlsx)\n"
        "  preview                      インデックス・ポジション計画の実行を動かさずに確認し、実行できない点と所要時間の見積もりを表示する\n"
        "\n"
        "DEV は機器のキー (Dev1)、AXISID は軸 (Dev1->2、シェルでは引用符で囲む) です。\n");
}

} // namespace CliUsage
