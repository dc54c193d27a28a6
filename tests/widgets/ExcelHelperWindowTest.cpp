// The instruction-file helper's window, offscreen through the scripted desktop: the shape on
// screen becomes the path and the book, saved or opened in the workbook window.
#include "ScriptedDesktop.h"
#include "TempDir.h"
#include "WindowChecks.h"
#include "frmExcelHelper.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookReader.h"
#include "ui/PathView.h"
#include "ui/main/frmMain.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// Every test builds its own scripted desktop, helper window and temporary directory, and TearDown
// clears the shared application afterwards.
class ExcelHelperWindow : public ::testing::Test {
protected:
    void TearDown() override {
        // Books opened from the window go without a question.
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        // The first book is closed over and over, so the count is read again after each close and
        // the loop ends once it reaches zero.
        while (app->WorkbooksCount() > 0)
            app->CloseWorkbook(app->Workbook(1), false);
        // The application comes from a static getter and outlives the test, so it is hidden here
        // as well as emptied.
        app->SetVisible(false);
    }
    // A missing name records a failure that carries the name, but the lookup still returns
    // whatever it found, null included.
    template <class T> T* child(const char* name) {
        T* w = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Members are built in declaration order, so the desktop exists before the window is
    // constructed and is destroyed after it.
    ScriptedDesktop desktop;
    frmExcelHelper window;
    TempDir dir;
};

} // namespace

TEST_F(ExcelHelperWindow, TheShapeOnScreen_isThePathAndTheBook) {
    window.show();
    // The raster of the boxes: X 0..10 at 2, Y 0..6 at 2, serpentine.
    EXPECT_EQ(window.StatusText(), QStringLiteral("点数: 24"));
    // X 0..10 at 2 gives 6 columns and Y 0..6 at 2 gives 4 rows, so 6 × 4 = 24 points, as the
    // status says.
    EXPECT_EQ(child<PathView>("picPath")->points().size(), 24);
    ExpectCaptionsFit(&window);
    SaveScreenshot(&window, QStringLiteral("H-excelhelper"));

    // A zero pitch shows the error, disables saving and empties the drawn path.
    child<QLineEdit>("txtRasterPX")->setText(QStringLiteral("0"));
    EXPECT_EQ(window.StatusText(), QStringLiteral("X のピッチは 0 より大きい値を指定してください。"));
    EXPECT_FALSE(child<QPushButton>("cmdSave")->isEnabled());
    EXPECT_TRUE(child<PathView>("picPath")->points().isEmpty());

    // A circle of 8 points, in a four-axis book with a command every other row.
    child<QTabWidget>("tabShape")->setCurrentIndex(2);
    child<QLineEdit>("txtCircleN")->setText(QStringLiteral("8"));
    child<QComboBox>("cmbAxes")->setCurrentIndex(1);
    child<QLineEdit>("txtAxisValue2")->setText(QStringLiteral("1.5"));
    child<QCheckBox>("chkCommand")->setChecked(true);
    child<QLineEdit>("txtCommand")->setText(QStringLiteral("STOP"));
    child<QSpinBox>("spnEvery")->setValue(2);
    EXPECT_EQ(window.StatusText(), QStringLiteral("点数: 8"));
    const QString file = dir.file(QStringLiteral("円.xlsx"));
    // The answer is queued before the click because the save dialog asks for it while the click is
    // handled.
    desktop.fileAnswers.enqueue(file);
    child<QPushButton>("cmdSave")->click();
    ASSERT_EQ(desktop.dialogs.size(), 1);
    EXPECT_TRUE(desktop.dialogs[0].save);
    // If a box appeared, its first text is printed; value(0) gives an empty entry when there is
    // none.
    EXPECT_TRUE(desktop.boxes.isEmpty()) << desktop.boxes.value(0).text.toStdString();
    std::unique_ptr<CWorkbook> book = WorkbookReader::Read(file);
    CWorksheet* sheet = book->FindWorksheet(QStringLiteral("座標指示"));
    ASSERT_NE(sheet, nullptr);
    // 9 rows are one header row plus the 8 points.
    EXPECT_EQ(sheet->CurrentRegion(1, 1).Rows(), 9);
    EXPECT_EQ(sheet->CurrentRegion(1, 1).Columns(), 5);
    EXPECT_EQ(sheet->Value(1, 4).toString(), QStringLiteral("θ軸(deg)"));
    EXPECT_EQ(sheet->Value(2, 1).toDouble(), 5);
    EXPECT_EQ(sheet->Value(2, 3).toDouble(), 1.5);
    // With every 2, the first point's row 2 has no command and the second point's row 3 carries
    // STOP.
    EXPECT_EQ(sheet->Value(2, 5).toString(), QString());
    EXPECT_EQ(sheet->Value(3, 5).toString(), QStringLiteral("STOP"));
}

TEST_F(ExcelHelperWindow, PastedPoints_openInTheWorkbookWindowAsAChangedBook) {
    window.show();
    child<QTabWidget>("tabShape")->setCurrentIndex(3);
    // The list box is set through its plainText property, so only its object name is needed here.
    window.findChild<QWidget*>(QStringLiteral("txtList"))
        ->setProperty("plainText", QStringLiteral("1\t2\n3\t4\n"));
    // Two lines make 2 points; the trailing newline adds none.
    EXPECT_EQ(window.StatusText(), QStringLiteral("点数: 2"));
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    // The count is taken first so that books already open do not affect the check.
    const int before = app->WorkbooksCount();
    child<QPushButton>("cmdOpen")->click();
    ASSERT_EQ(app->WorkbooksCount(), before + 1);
    CWorkbook* book = app->ActiveWorkbook();
    ASSERT_NE(book, nullptr);
    EXPECT_TRUE(book->IsDirty()) << "closing asks before the points are lost";
    CWorksheet* sheet = book->FindWorksheet(QStringLiteral("座標指示"));
    ASSERT_NE(sheet, nullptr);
    // Row 1 is the header, so row 3, column 2 holds the second pasted line's second value, 4.
    EXPECT_EQ(sheet->Value(3, 2).toDouble(), 4);
    EXPECT_EQ(sheet->Value(1, 3).toString(), QStringLiteral("計測"));

    // A bad line says where it is and nothing can be saved.
    window.findChild<QWidget*>(QStringLiteral("txtList"))
        ->setProperty("plainText", QStringLiteral("1\t2\nx\t4\n"));
    EXPECT_EQ(window.StatusText(), QStringLiteral("2 行目: 数値ではありません: x"));
    EXPECT_FALSE(child<QPushButton>("cmdOpen")->isEnabled());
}

// The main window's tool menu finds the helper the build made beside trelvo.
TEST(ExcelHelperProgram, TheMainWindowFindsTheBuiltHelperBesideTrelvo) {
    // The directory and helper path come from build-time macros, and the found path is compared in
    // absolute form.
    EXPECT_EQ(frmMain::FindExcelHelper({QStringLiteral(TRELVO_APP_DIR)}),
              QFileInfo(QStringLiteral(TRELVO_EXCELHELPER_PATH)).absoluteFilePath());
}
