#pragma once

#include <QDialog>

#include <array>

class QPushButton;

// The drive options dialog ("駆動オプション"): for each axis, which button of a pair and which
// key of a pair drives the positive direction. Four pairs of toggle buttons showing "+" and "-":
// in the frame for the buttons, the first axis's pair lies side by side and the second axis's
// one above the other, index 0 being the left / upper button; in the frame for the keys index 0
// is the right / lower one. Saving writes DirectionButtonF / DirectionButtonB and DirectionKeyF /
// DirectionKeyB of the system settings (entry 0 first axis, entry 1 second): the F setting takes
// the text of index 0, the B setting that of index 1. The settings are application-wide.
class frmOptionAxesDrive : public QDialog {
    Q_OBJECT
public:
    enum Pair { ButtonAxes1, ButtonAxes2, KeyAxes1, KeyAxes2 };

    explicit frmOptionAxesDrive(QWidget* parent = nullptr);

    // The button of a pair (index 0 or 1), for tests and the window's own wiring.
    QPushButton* PairButton(Pair pair, int index) const;
    bool mflgChanged() const { return mChanged; }

    // Cancel, Escape and the close box: with changes made, ask before discarding them.
    void reject() override;

private:
    void Form_Load();
    void cmdSave_Click();
    // The pressed button of a pair shows "+", the other "-".
    void press(Pair pair, int index);

    std::array<std::array<QPushButton*, 2>, 4> mPairs{};
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;
    bool mChanged = false;
};

// The dialog the main window opens modally from its tool menu ("駆動オプション(&D)..."):
// `CreateDriveOptionsDialog(this)->exec()`, then delete it (it is a QDialog).
QDialog* CreateDriveOptionsDialog(QWidget* parent);
