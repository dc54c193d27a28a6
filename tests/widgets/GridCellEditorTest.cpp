// The in-place editor of the speed grid in the serial controller settings windows: which keys
// open it and with what text, where it lies, its key filter, and how an edit is committed or
// discarded; Enter and Esc on the window's other controls.
#include "DeviceSettingsFixture.h"

namespace {

using namespace settings_test;

template <class F> class CellEditorTest : public SettingsTest<F> {};
TYPED_TEST_SUITE(CellEditorTest, Families);

// ---- the cell editor ---------------------------------------------------------------------------

TYPED_TEST(CellEditorTest, typedCharacterReplacesTheText_escDiscards) {
    this->open();
    auto* f = this->form.get();
    const QString before = this->cell(1, 2);
    // Any character past the space replaces the text, the first printable one ("!") and
    // characters beyond ASCII included; the editor's own filter applies only to what follows.
    for (const char* typed : {"7", "!", ".", "k", "あ"}) {
        SCOPED_TRACE(typed);
        this->grid()->setCurrentCell(1, 2);
        this->grid()->setFocus();
        const QString text = QString::fromUtf8(typed);
        press(this->grid(), text.at(0).toUpper().unicode(), text);
        ASSERT_FALSE(f->txtEdit->isHidden());
        EXPECT_EQ(f->txtEdit->text(), text);
        EXPECT_EQ(f->txtEdit->cursorPosition(), 1);
        EXPECT_EQ(f->focusWidget(), f->txtEdit);
        // Over the cell, 8 twips (half a pixel, rounded) narrower and lower than it.
        EXPECT_EQ(this->grid()->columnWidth(2), 120) << "value columns are 1800 twips";
        EXPECT_EQ(this->grid()->rowHeight(1), 20) << "rows are 300 twips";
        const QPoint cellTopLeft(this->grid()->columnViewportPosition(2), this->grid()->rowViewportPosition(1));
        EXPECT_EQ(f->txtEdit->pos(), this->grid()->viewport()->mapTo(f, cellTopLeft));
        EXPECT_EQ(f->txtEdit->size(), QSize(119, 19));
        if (text == QLatin1String("7")) reviewShot(f, f->objectName() + QStringLiteral("_editing"));

        press(f->txtEdit, Qt::Key_Escape, QStringLiteral("\x1b"));
        EXPECT_TRUE(f->txtEdit->isHidden());
        EXPECT_EQ(this->cell(1, 2), before);
        EXPECT_FALSE(f->IsChanged());
        EXPECT_TRUE(f->isVisible()) << "Esc in the editor does not close the window";
        EXPECT_EQ(f->focusWidget(), this->grid());
    }
}

TYPED_TEST(CellEditorTest, doubleClickAndControlKeysEditTheCellText_caretAtTheEnd) {
    using Self = std::remove_pointer_t<decltype(this)>;
    const struct {
        const char* what;
        std::function<void(Self*)> open;
    } cases[] = {
        {"double click", [](Self* t) { doubleClick(t->grid(), 2, 1); }},
        {"space", [](Self* t) { press(t->grid(), Qt::Key_Space, QStringLiteral(" ")); }},
        {"Enter", [](Self* t) { press(t->grid(), Qt::Key_Return, QStringLiteral("\r")); }},
        {"backspace", [](Self* t) { press(t->grid(), Qt::Key_Backspace, QStringLiteral("\b")); }},
        {"Ctrl+C", [](Self* t) { press(t->grid(), Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this->open();
        auto* f = this->form.get();
        this->grid()->setCurrentCell(2, 1);
        this->grid()->setFocus();
        const QString text = this->cell(2, 1);
        c.open(this);
        ASSERT_FALSE(f->txtEdit->isHidden());
        EXPECT_EQ(f->txtEdit->text(), text);
        EXPECT_EQ(f->txtEdit->cursorPosition(), text.size());
        EXPECT_EQ(this->grid()->currentRow(), 2);
        EXPECT_EQ(this->grid()->currentColumn(), 1);
        // Typing goes on after the old text.
        type(f->txtEdit, QStringLiteral("5"));
        press(f->txtEdit, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_EQ(this->cell(2, 1), text + QStringLiteral("5"));
        EXPECT_TRUE(f->isVisible()) << "Enter in the editor does not press a button";
        this->form.reset();
    }
}

TYPED_TEST(CellEditorTest, keysThatDoNotOpenIt) {
    this->open();
    auto* f = this->form.get();
    this->grid()->setCurrentCell(1, 1);
    this->grid()->setFocus();
    const struct {
        int key;
        const char* text;
        int row, column;
    } cases[] = {
        {Qt::Key_Down, "", 2, 1}, {Qt::Key_Right, "", 2, 2}, {Qt::Key_Up, "", 1, 2}, {Qt::Key_Delete, "\x7f", 1, 2},
    };
    for (const auto& c : cases) {
        press(this->grid(), c.key, QString::fromLatin1(c.text));
        EXPECT_TRUE(f->txtEdit->isHidden()) << c.key;
        EXPECT_EQ(this->grid()->currentRow(), c.row) << c.key;
        EXPECT_EQ(this->grid()->currentColumn(), c.column) << c.key;
    }
    EXPECT_FALSE(f->IsChanged());
}

TYPED_TEST(CellEditorTest, acceptsDigitsAndPointOnly_upToSevenCharacters) {
    this->open();
    auto* f = this->form.get();
    this->grid()->setFocus();
    type(this->grid(), QStringLiteral("1"));
    type(f->txtEdit, QStringLiteral("a2-.5 e123456"));
    EXPECT_EQ(f->txtEdit->text(), QStringLiteral("12.5123"));
    press(f->txtEdit, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(f->txtEdit->text(), QStringLiteral("12.512"));
    // A letter typed on the grid itself becomes the editor's text; the check refuses it later.
    press(f->txtEdit, Qt::Key_Escape, QStringLiteral("\x1b"));
    type(this->grid(), QStringLiteral("k"));
    EXPECT_EQ(f->txtEdit->text(), QStringLiteral("k"));
}

TYPED_TEST(CellEditorTest, upAndDownCommitAndMoveWithinTheRows) {
    this->open();
    auto* f = this->form.get();
    const int last = TypeParam::kRows - 1;
    const struct {
        int row;
        int key;
        int rowAfter;
    } cases[] = {
        {1, Qt::Key_Up, 0},
        {0, Qt::Key_Up, 0},
        {1, Qt::Key_Down, 2},
        {last, Qt::Key_Down, last},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row * 100 + c.key);
        this->grid()->setCurrentCell(c.row, 2);
        this->grid()->setFocus();
        type(this->grid(), QStringLiteral("8"));
        type(f->txtEdit, QStringLiteral("9"));
        press(f->txtEdit, c.key);
        EXPECT_TRUE(f->txtEdit->isHidden());
        EXPECT_EQ(this->cell(c.row, 2), QStringLiteral("89"));
        EXPECT_EQ(this->grid()->currentRow(), c.rowAfter);
        EXPECT_EQ(this->grid()->currentColumn(), 2);
        EXPECT_EQ(f->focusWidget(), this->grid());
    }
    EXPECT_TRUE(f->IsChanged());
}

TYPED_TEST(CellEditorTest, commitsWhenTheGridGetsTheFocusOrTheCellChanges) {
    this->open();
    auto* f = this->form.get();
    // The editor is left open while another control takes the focus; the grid getting it back commits.
    this->grid()->setCurrentCell(0, 0);
    this->grid()->setFocus();
    type(this->grid(), QStringLiteral("4"));
    f->txtUnit->setFocus();
    EXPECT_FALSE(f->txtEdit->isHidden());
    EXPECT_FALSE(f->IsChanged());
    this->grid()->setFocus();
    EXPECT_TRUE(f->txtEdit->isHidden());
    EXPECT_EQ(this->cell(0, 0), QStringLiteral("4"));
    EXPECT_TRUE(f->IsChanged());

    // Another cell made current: the edit goes into the cell it was opened on.
    type(this->grid(), QStringLiteral("6"));
    this->grid()->setCurrentCell(2, 2);
    EXPECT_TRUE(f->txtEdit->isHidden());
    EXPECT_EQ(this->cell(0, 0), QStringLiteral("6"));
    EXPECT_EQ(this->cell(2, 2), QString::number(this->rate(1, TypeParam::kFirstLevel + 2)));

    // A switch of tabs and Set commit an open edit first.
    type(this->grid(), QStringLiteral("3"));
    f->tbsTarget->setCurrentIndex(1);
    EXPECT_EQ(f->ShownAxis(), 1);
    f->tbsTarget->setCurrentIndex(0);
    EXPECT_EQ(this->cell(2, 2), QStringLiteral("3"));
    this->grid()->setCurrentCell(1, 0);
    type(this->grid(), QStringLiteral("1"));
    ASSERT_TRUE(f->ClickSet()) << this->boxTexts().value(0).toStdString();
    EXPECT_EQ(this->device->axis(1)->SpeedSlow(TypeParam::kFirstLevel), 6);
    EXPECT_EQ(this->device->axis(1)->SpeedSlow(TypeParam::kFirstLevel + 1), 1);
    EXPECT_EQ(this->device->axis(1)->SpeedRate(TypeParam::kFirstLevel + 2), 3);
}

TYPED_TEST(CellEditorTest, Enter_inTheBoxesPressesNoButton) {
    this->open();
    auto* f = this->form.get();
    for (QWidget* box : std::initializer_list<QWidget*>{f->txtTimeOut, f->txtStopTimeOut, f->txtStepPerPulse,
                                                       f->txtUnit, f->cmbDelimiter}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // A window opened by mistake (the line settings) is closed again, so the test cannot hang.
        QString opened;
        QTimer::singleShot(0, qApp, [&opened] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        box->setFocus();
        press(box, Qt::Key_Return, QStringLiteral("\r"));
        QApplication::processEvents();
        EXPECT_TRUE(opened.isEmpty()) << opened.toStdString();
        EXPECT_TRUE(f->isVisible());
    }
    EXPECT_EQ(this->device->COMSpeed(), 19200);
    EXPECT_EQ(this->device->TimeOut(), 3);
}

TYPED_TEST(CellEditorTest, Escape_onTheGridIsTheCancelButton) {
    this->open();
    this->grid()->setFocus();
    press(this->grid(), Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_FALSE(this->form->isVisible());
    EXPECT_TRUE(this->desktop.boxes.isEmpty());
}

} // namespace
