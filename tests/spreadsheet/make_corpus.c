/* Makes data/corpus/xlsxwriter_chart.xlsx: a book as libxlsxwriter writes it, with what a
 * package-keeping save must carry through: formulas with their results, a boolean, a date, a
 * chart on a drawing, a defined name and a second sheet.
 * Build and run it again only to change the file:
 *   cc make_corpus.c $(pkg-config --cflags --libs xlsxwriter) -o /tmp/make_corpus && /tmp/make_corpus data/corpus
 */
#include <stdio.h>
#include <string.h>
#include <xlsxwriter.h>

int main(int argc, char** argv) {
    char path[4096];
    snprintf(path, sizeof path, "%s/xlsxwriter_chart.xlsx", argc > 1 ? argv[1] : ".");
    lxw_workbook_options options = {.constant_memory = LXW_FALSE, .tmpdir = NULL};
    lxw_workbook* wb = workbook_new_opt(path, &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "座標指示");
    lxw_worksheet* memo = workbook_add_worksheet(wb, "メモ");
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bg_color(head, 0xFFCC99);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
    const char* heads[] = {"X軸(mm)", "Y軸(mm)", "和", "済", "日時"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(ws, 0, (lxw_col_t)c, heads[c], head);
    const double xs[] = {0, 1.25, 2.5, 3}, ys[] = {0, -2.5, 10, 4.75};
    for (int r = 0; r < 4; ++r) {
        char f[32];
        worksheet_write_number(ws, (lxw_row_t)(r + 1), 0, xs[r], NULL);
        worksheet_write_number(ws, (lxw_row_t)(r + 1), 1, ys[r], NULL);
        snprintf(f, sizeof f, "=A%d+B%d", r + 2, r + 2);
        worksheet_write_formula_num(ws, (lxw_row_t)(r + 1), 2, f, NULL, xs[r] + ys[r]);
    }
    worksheet_write_boolean(ws, 1, 3, 1, NULL);
    lxw_datetime when = {2022, 6, 15, 13, 24, 56};
    worksheet_write_datetime(ws, 1, 4, &when, date);
    worksheet_set_column(ws, 0, 4, 12, NULL);
    lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
    lxw_chart_series* s = chart_add_series(chart, "='座標指示'!$A$2:$A$5", "='座標指示'!$B$2:$B$5");
    chart_series_set_name(s, "='座標指示'!$B$1");
    worksheet_insert_chart(ws, CELL("G2"), chart);
    workbook_define_name(wb, "点列", "='座標指示'!$A$2:$B$5");
    worksheet_write_string(memo, 1, 1, "メモ", NULL);
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        fprintf(stderr, "%s: %s\n", path, lxw_strerror(e));
        return 1;
    }
    return 0;
}
