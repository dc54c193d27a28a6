/*
 * Checks the shared form helpers from ModCommonWidgets against real Qt widgets. These helpers
 * cover input checks on boxes, lists and grid cells, choosing and copying list entries, the
 * stay-on-top flag, and the length-limited box behaviour. The input checks run through the
 * fixture: a shown form whose second box holds the focus, and a scripted desktop that records
 * every message box instead of showing it. One table of mode, text and expected warning drives the
 * checks for line edits, editable lists and grid cells alike, so a rule changed in one place must
 * still hold for all three. Each warning is expected to be a warning box with only OK, and the
 * focus must move to the control at fault.
 */
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"

#include "QtPrinters.h"
#include "ScriptedDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

using ModCommonWidgets::CheckGridCell;
using ModCommonWidgets::CheckInputControl;
using ModCommonWidgets::CopyComboList;
using ModCommonWidgets::SelectComboItemByText;
using ModCommonWidgets::SetTopMost;

namespace {

// Returns the entries of a combo box in order, so whole lists can be compared in one step.
QStringList comboTexts(const QComboBox& c) {
    QStringList texts;
    for (int i = 0; i < c.count(); ++i) texts << c.itemText(i);
    return texts;
}

// A shown window holding the control under test and a second box that has the focus first, so
// that a warning visibly moves the focus.
class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout and the second box are children of form, so the form owns them and frees
        // them.
        layout = new QVBoxLayout(&form);
        other = new QLineEdit(&form);
        other->setObjectName(QStringLiteral("other"));
        layout->addWidget(other);
    }

    // addWidget puts w into the form, so the form owns every control the tests create with new.
    template <class W> W* add(W* w) {
        layout->addWidget(w);
        return w;
    }

    void showWithFocusElsewhere() {
        form.show();
        // Makes the form the active window, so that setFocus takes effect and the focus checks
        // below mean something.
        QApplication::setActiveWindow(&form);
        other->setFocus();
        // In a void helper, ASSERT_EQ ends only this helper, not the test that called it.
        ASSERT_EQ(form.focusWidget(), other);
    }

    // The warnings shown so far, as texts; each must have been a warning box with only OK.
    QStringList warnings() const {
        // Checks the icon and buttons of every recorded box while collecting their texts.
        QStringList texts;
        for (const auto& box : desktop.boxes) {
            EXPECT_EQ(box.icon, IDesktop::Icon::Warning) << box.text.toStdString();
            EXPECT_EQ(box.buttons, IDesktop::Buttons::Ok) << box.text.toStdString();
            texts << box.text;
        }
        return texts;
    }

    ScriptedDesktop desktop;
    QWidget form;
    QVBoxLayout* layout = nullptr;
    QLineEdit* other = nullptr;
};

// One row of the input table: a check mode, the typed text, and the warning expected for it.
struct InputCase {
    int mode;
    const char* text; // UTF-8
    const QString* warning; // null: acceptable
};

// A null warning pointer marks text that must be accepted. From the table: a lone blank passes
// mode 0, " 7 " with blanks passes mode 1, and "1,5" fails mode 1. "-0" and "0E5" fail mode 2 as
// zero, and full-width "１" fails mode 2 as not a number.
const QString* const kOk = nullptr;

// Modes 0 to 2 look at the text only; any mode outside 0..3 accepts everything.
const InputCase kTextCases[] = {
    {0, "", &ModCommon::kTextRequired},
    {0, " ", kOk},
    {0, "abc", kOk},
    {0, "0", kOk},
    {1, "", &ModCommon::kNumberRequired},
    {1, "abc", &ModCommon::kNumberRequired},
    {1, "1,5", &ModCommon::kNumberRequired},
    {1, "12a", &ModCommon::kNumberRequired},
    {1, "-", &ModCommon::kNumberRequired},
    {1, "0", kOk},
    {1, "-5", kOk},
    {1, ".5", kOk},
    {1, "1.5E3", kOk},
    {1, " 7 ", kOk},
    {2, "0", &ModCommon::kNonZeroRequired},
    {2, "abc", &ModCommon::kNonZeroRequired},
    {2, "", &ModCommon::kNonZeroRequired},
    {2, "0.0", &ModCommon::kNonZeroRequired},
    {2, "-0", &ModCommon::kNonZeroRequired},
    {2, "0E5", &ModCommon::kNonZeroRequired},
    {2, "-5", kOk},
    {2, "0.001", kOk},
    {2, "１", &ModCommon::kNonZeroRequired}, // full-width digits are not a number
    {-1, "", kOk},
    {4, "", kOk},
    {99, "abc", kOk},
};

// Builds the trace text, so a failing row names its mode and text.
std::string describe(const InputCase& c) {
    return "mode " + std::to_string(c.mode) + " text \"" + c.text + "\"";
}

} // namespace

// --- CheckInputControl ---------------------------------------------------------------------------

using CheckInputControlTest = FormFixture;

TEST_F(CheckInputControlTest, TextBox_warnsWithTheModesTextAndTakesTheFocus) {
    auto* edit = add(new QLineEdit);
    showWithFocusElsewhere();
    // Each row starts with no recorded boxes and the focus on the other box. A warning's focus
    // move is therefore seen, and leftover boxes from earlier rows are not.
    for (const InputCase& c : kTextCases) {
        SCOPED_TRACE(describe(c));
        desktop.boxes.clear();
        other->setFocus();
        edit->setText(QString::fromUtf8(c.text));

        // true means the text was rejected; the caller should stop.
        const bool rejected = CheckInputControl(edit, c.mode);

        if (c.warning) {
            EXPECT_TRUE(rejected);
            EXPECT_EQ(warnings(), QStringList{*c.warning});
            EXPECT_EQ(form.focusWidget(), edit);
        } else {
            EXPECT_FALSE(rejected);
            EXPECT_TRUE(desktop.boxes.isEmpty());
            EXPECT_EQ(form.focusWidget(), other);
        }
        // The check never changes what was typed.
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.text));
    }
}

// The list entries "10" and "0" play no part here: an editable list is checked by its typed text,
// with the same results as a line edit.
TEST_F(CheckInputControlTest, EditableList_checksTheTypedText) {
    auto* combo = add(new QComboBox);
    combo->setEditable(true);
    combo->addItems({QStringLiteral("10"), QStringLiteral("0")});
    showWithFocusElsewhere();
    for (const InputCase& c : kTextCases) {
        SCOPED_TRACE(describe(c));
        desktop.boxes.clear();
        other->setFocus();
        combo->setEditText(QString::fromUtf8(c.text));

        const bool rejected = CheckInputControl(combo, c.mode);

        EXPECT_EQ(rejected, c.warning != nullptr);
        EXPECT_EQ(warnings(), c.warning ? QStringList{*c.warning} : QStringList{});
        EXPECT_EQ(form.focusWidget(), c.warning ? static_cast<QWidget*>(combo) : other);
    }
}

// With no entry chosen (index −1) the shown text is empty, so modes 0 to 2 give the warnings for
// empty text. "0" passes mode 1 but fails mode 2, and the entry "軸" passes mode 0 but fails mode
// 1.
TEST_F(CheckInputControlTest, DropDownList_modesZeroToTwoCheckTheChosenEntry) {
    auto* combo = add(new QComboBox);
    combo->addItems({QStringLiteral("0"), QStringLiteral("2.5"), QStringLiteral("軸")});
    showWithFocusElsewhere();
    struct Case {
        int index;
        int mode;
        const QString* warning;
    } cases[] = {
        {-1, 0, &ModCommon::kTextRequired},   {-1, 1, &ModCommon::kNumberRequired},
        {-1, 2, &ModCommon::kNonZeroRequired}, {0, 2, &ModCommon::kNonZeroRequired},
        {0, 1, kOk},                           {1, 2, kOk},
        {2, 1, &ModCommon::kNumberRequired},   {2, 0, kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " mode " + std::to_string(c.mode));
        desktop.boxes.clear();
        combo->setCurrentIndex(c.index);
        EXPECT_EQ(CheckInputControl(combo, c.mode), c.warning != nullptr);
        EXPECT_EQ(warnings(), c.warning ? QStringList{*c.warning} : QStringList{});
    }
}

// Mode 3 asks for a chosen entry: index −1 warns with kChoiceRequired, and index 1 passes with no
// box.
TEST_F(CheckInputControlTest, ModeThree_needsAnEntryOfTheList) {
    auto* list = add(new QComboBox);
    list->addItems({QStringLiteral("RZ-40"), QStringLiteral("RZ-80")});
    showWithFocusElsewhere();

    list->setCurrentIndex(-1);
    EXPECT_TRUE(CheckInputControl(list, 3));
    EXPECT_EQ(warnings(), QStringList{ModCommon::kChoiceRequired});
    EXPECT_EQ(form.focusWidget(), list);

    desktop.boxes.clear();
    other->setFocus();
    list->setCurrentIndex(1);
    EXPECT_FALSE(CheckInputControl(list, 3));
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_EQ(form.focusWidget(), other);
}

TEST_F(CheckInputControlTest, ModeThree_editableListWithTypedTextNotInTheListWarns) {
    auto* combo = add(new QComboBox);
    combo->setEditable(true);
    combo->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    showWithFocusElsewhere();

    // An entry was chosen, then the operator typed over it: no entry of the list is chosen now.
    combo->setCurrentIndex(1);
    combo->setEditText(QStringLiteral("COM9"));
    EXPECT_TRUE(CheckInputControl(combo, 3));
    EXPECT_EQ(warnings(), QStringList{ModCommon::kChoiceRequired});
    EXPECT_EQ(form.focusWidget(), combo);

    desktop.boxes.clear();
    combo->setEditText(QStringLiteral("COM2"));
    EXPECT_FALSE(CheckInputControl(combo, 3));
    combo->setCurrentIndex(0);
    EXPECT_FALSE(CheckInputControl(combo, 3));
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

TEST_F(CheckInputControlTest, NoControl_acceptsWithoutABox) {
    // A null control is accepted in every mode and shows no box.
    for (int mode = 0; mode <= 3; ++mode) EXPECT_FALSE(CheckInputControl(nullptr, mode));
    EXPECT_TRUE(desktop.boxes.isEmpty());
}

// --- CheckGridCell -------------------------------------------------------------------------------

using CheckGridCellTest = FormFixture;

TEST_F(CheckGridCellTest, BadCell_warnsAndBecomesTheCurrentCell) {
    auto* grid = add(new QTableWidget(4, 3));
    showWithFocusElsewhere();
    for (const InputCase& c : kTextCases) {
        if (c.mode == 3) continue;
        SCOPED_TRACE(describe(c));
        desktop.boxes.clear();
        other->setFocus();
        // The current cell starts at (0, 0), so moving to the bad cell (2, 1) is visible. setItem
        // replaces the item the cell held in the previous row.
        grid->setCurrentCell(0, 0);
        grid->setItem(2, 1, new QTableWidgetItem(QString::fromUtf8(c.text)));

        const bool rejected = CheckGridCell(grid, 2, 1, c.mode);

        EXPECT_EQ(rejected, c.warning != nullptr);
        EXPECT_EQ(warnings(), c.warning ? QStringList{*c.warning} : QStringList{});
        if (c.warning) {
            EXPECT_EQ(grid->currentRow(), 2);
            EXPECT_EQ(grid->currentColumn(), 1);
            EXPECT_EQ(form.focusWidget(), grid);
        } else {
            EXPECT_EQ(grid->currentRow(), 0);
            EXPECT_EQ(grid->currentColumn(), 0);
            EXPECT_EQ(form.focusWidget(), other);
        }
    }
}

// A cell with no item counts as empty text, and the warning still makes it the current cell.
TEST_F(CheckGridCellTest, CellNeverFilledIn_isEmpty) {
    auto* grid = add(new QTableWidget(3, 3));
    showWithFocusElsewhere();
    const struct {
        int mode;
        const QString* warning;
    } cases[] = {{0, &ModCommon::kTextRequired}, {1, &ModCommon::kNumberRequired}, {2, &ModCommon::kNonZeroRequired}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        desktop.boxes.clear();
        grid->setCurrentCell(0, 0);
        EXPECT_TRUE(CheckGridCell(grid, 1, 2, c.mode));
        EXPECT_EQ(warnings(), QStringList{*c.warning});
        EXPECT_EQ(grid->currentRow(), 1);
        EXPECT_EQ(grid->currentColumn(), 2);
    }
}

TEST_F(CheckGridCellTest, OnlyTheNamedCellCounts) {
    auto* grid = add(new QTableWidget(2, 2));
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("abc")));
    grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("12")));
    showWithFocusElsewhere();
    // "12" at (0, 1) passes mode 2. Only the named cell (0, 0) holding "abc" fails, and the
    // current column moves to 0.
    EXPECT_FALSE(CheckGridCell(grid, 0, 1, 2));
    EXPECT_TRUE(CheckGridCell(grid, 0, 0, 2));
    EXPECT_EQ(warnings(), QStringList{ModCommon::kNonZeroRequired});
    EXPECT_EQ(grid->currentColumn(), 0);
}

// --- SelectComboItemByText -----------------------------------------------------------------------

TEST(SelectComboItemByText, DropDownList_selectsTheFirstExactMatchOrNothing) {
    QComboBox list;
    // The list holds a duplicate "Y軸" at indexes 1 and 3 and an empty entry at index 2, which
    // exercise the first-match and empty-text rules.
    list.addItems({QStringLiteral("X軸"), QStringLiteral("Y軸"), QStringLiteral(""), QStringLiteral("Y軸"),
                   QStringLiteral("RZ-80")});
    const struct {
        const char* text;
        int index; // -1: nothing selected
    } cases[] = {
        {"Y軸", 1},          // the first of two equal entries
        {"RZ-80", 4},        //
        {"", 2},             // an empty entry is an entry like any other
        {"y軸", -1},         // case matters
        {"Y", -1},           // no prefix match
        {"Y軸 ", -1},        // nor with a trailing blank
        {"RZ-8", -1},        //
        {"存在しない", -1},  //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Resetting to index 0 first makes a miss visible as a change to −1.
        list.setCurrentIndex(0);
        SelectComboItemByText(&list, QString::fromUtf8(c.text));
        EXPECT_EQ(list.currentIndex(), c.index);
        EXPECT_EQ(list.currentText(), c.index < 0 ? QString() : QString::fromUtf8(c.text));
    }
    // Choosing by text never adds an entry, even for text the list does not hold.
    EXPECT_EQ(list.count(), 5); // nothing added
}

TEST(SelectComboItemByText, EditableList_textNotInTheListClearsTheText) {
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({QStringLiteral("1200"), QStringLiteral("9600"), QStringLiteral("19200")});

    // "9600" matches entry 1 and replaces the typed text. "4800" matches nothing and clears both
    // the choice and the edit text, and the entries stay as they were.
    combo.setEditText(QStringLiteral("typed"));
    SelectComboItemByText(&combo, QStringLiteral("9600"));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("9600"));

    SelectComboItemByText(&combo, QStringLiteral("4800"));
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.currentText(), QString());
    EXPECT_EQ(combo.lineEdit()->text(), QString());
    EXPECT_EQ(comboTexts(combo), (QStringList{QStringLiteral("1200"), QStringLiteral("9600"), QStringLiteral("19200")}));

    combo.setEditText(QStringLiteral("96"));
    // "960" is not taken as a prefix of any entry, and the earlier typed "96" is cleared.
    SelectComboItemByText(&combo, QStringLiteral("960"));
    EXPECT_EQ(combo.currentText(), QString());
}

TEST(SelectComboItemByText, EmptyList_selectsNothing) {
    QComboBox list, editable;
    editable.setEditable(true);
    // A missing entry clears even the typed "x" in an empty editable list. A null combo box is
    // accepted without effect.
    editable.setEditText(QStringLiteral("x"));
    SelectComboItemByText(&list, QStringLiteral("x"));
    SelectComboItemByText(&editable, QStringLiteral("x"));
    SelectComboItemByText(nullptr, QStringLiteral("x"));
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(editable.currentIndex(), -1);
    EXPECT_EQ(editable.currentText(), QString());
}

// --- CopyComboList -------------------------------------------------------------------------------

TEST(CopyComboList, ReplacesTheTargetEntriesInOrder) {
    // The source holds a duplicate and an empty entry; both must reach the target in order.
    const QStringList entries{QStringLiteral("COM1"), QStringLiteral(""), QStringLiteral("ステージ"),
                              QStringLiteral("COM1")};
    QComboBox source, target;
    source.addItems(entries);
    source.setCurrentIndex(2);
    target.addItems({QStringLiteral("old 1"), QStringLiteral("old 2")});

    CopyComboList(&source, &target);

    EXPECT_EQ(comboTexts(target), entries);
    EXPECT_EQ(comboTexts(source), entries);
    // The source keeps its entries and its chosen index 2.
    EXPECT_EQ(source.currentIndex(), 2);
}

TEST(CopyComboList, EmptySourceEmptiesTheTarget) {
    QComboBox source, target;
    target.addItems({QStringLiteral("a"), QStringLiteral("b")});
    CopyComboList(&source, &target);
    EXPECT_EQ(target.count(), 0);
}

TEST(CopyComboList, OntoItselfKeepsTheList) {
    QComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    // Copying a list onto itself must not lose its entries by clearing the target first.
    CopyComboList(&combo, &combo);
    EXPECT_EQ(comboTexts(combo), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(CopyComboList, IntoAnEditableList) {
    QComboBox source, target;
    target.setEditable(true);
    source.addItems({QStringLiteral("1"), QStringLiteral("2")});
    CopyComboList(&source, &target);
    EXPECT_EQ(comboTexts(target), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

// --- SetTopMost ----------------------------------------------------------------------------------

TEST(SetTopMost, TogglesTheFlagWithoutMovingOrShowing) {
    // Changing window flags in Qt hides a shown widget. This test expects the shown window to stay
    // visible at the same geometry, and the hidden one to stay hidden.
    QWidget shown;
    shown.setGeometry(40, 50, 320, 200);
    shown.show();
    const QRect before = shown.geometry();

    SetTopMost(&shown, true);
    EXPECT_TRUE(shown.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.geometry(), before);

    SetTopMost(&shown, false);
    EXPECT_FALSE(shown.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.geometry(), before);

    QWidget hidden;
    SetTopMost(&hidden, true);
    EXPECT_TRUE(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(hidden.isVisible());
    // A null window is accepted without effect.
    SetTopMost(nullptr, true);
}

// ---- the box behaviour -------------------------------------------------------------------------

namespace {

void typeInto(QLineEdit* box, const QString& chars) {
    for (QChar c : chars) {
        // Sends only key presses, with the upper-case key code and the character as text. That is
        // enough for a QLineEdit to insert or refuse the character.
        QKeyEvent down(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &down);
    }
}

void pressKey(QLineEdit* box, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &down);
}

} // namespace

TEST(BoxBehaviour, StoredValue_isShownWhole_theLimitHoldsOnlyWhatIsTyped_andAnEditIsTold) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* box = new QLineEdit(&form);
    box->setFixedWidth(60);
    layout->addWidget(box);
    // Installs the behaviour on a box fixed at 60 pixels wide. Until a stored value is shown, the
    // box counts as edited.
    ModCommonWidgets::InstallBoxBehaviour(box, 2, 6);
    EXPECT_TRUE(ModCommonWidgets::IsEdited(box)) << "nothing stored was shown yet";
    form.show();

    // A stored value past the limit: whole, in a box wide enough for it, and not an edit.
    ModCommonWidgets::ShowStored(box, QStringLiteral("0.000390625"));
    EXPECT_EQ(box->text(), QStringLiteral("0.000390625"));
    // The stored value must fit whole, so the box grows past its fixed 60 pixels.
    EXPECT_GT(box->width(), box->fontMetrics().horizontalAdvance(box->text()));
    EXPECT_FALSE(ModCommonWidgets::IsEdited(box));

    // Shortened by the operator: an edit, and it can grow back to the limit only.
    box->setCursorPosition(static_cast<int>(box->text().size()));
    // With the cursor at the end, Backspace drops the last "5", which counts as an edit. Typing
    // "5" back is refused, because the test expects the limit to block a text this long from
    // growing.
    pressKey(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), QStringLiteral("0.00039062"));
    EXPECT_TRUE(ModCommonWidgets::IsEdited(box));
    typeInto(box, QStringLiteral("5"));
    EXPECT_EQ(box->text(), QStringLiteral("0.00039062"));

    // Typed over: the limit holds, the key filter too.
    box->selectAll();
    typeInto(box, QStringLiteral("12a3.4567"));
    // The test expects "12a3.4567" to become "123.45": the filter drops "a", and the limit stops
    // the digits after "45".
    EXPECT_EQ(box->text(), QStringLiteral("123.45"));

    // A short value gives the box its own width back; typing it again is no edit.
    ModCommonWidgets::ShowStored(box, QStringLiteral("0.5"));
    // Showing a short stored value returns the box to its fixed width of 60.
    EXPECT_EQ(box->width(), 60);
    box->selectAll();
    // Retyping the stored "0.5" is not an edit. Appending "1" gives "0.51", which differs from the
    // stored value and so is an edit.
    typeInto(box, QStringLiteral("0.5"));
    EXPECT_FALSE(ModCommonWidgets::IsEdited(box));
    typeInto(box, QStringLiteral("1"));
    EXPECT_TRUE(ModCommonWidgets::IsEdited(box));
}

TEST(BoxBehaviour, BoxPlacedByPosition_growsTowardsItsLabel_keepingItsRightEdge) {
    QWidget form;
    form.resize(300, 100);
    auto* box = new QLineEdit(&form);
    box->setAlignment(Qt::AlignRight);
    box->setGeometry(200, 10, 50, 20);
    ModCommonWidgets::InstallBoxBehaviour(box, 2, 6);
    ModCommonWidgets::ShowStored(box, QStringLiteral("0.000390625"));
    // The right edge is 200 + 50 − 1 = 249. The box widens to the left, towards its label.
    EXPECT_EQ(box->geometry().right(), 249);
    EXPECT_GT(box->width(), box->fontMetrics().horizontalAdvance(box->text()));
    ModCommonWidgets::ShowStored(box, QStringLiteral("1"));
    // A short value restores the box's exact placed geometry.
    EXPECT_EQ(box->geometry(), QRect(200, 10, 50, 20));
}
