#pragma once

#include "app/SaveQuestionDialog.h"

#include <array>

class CPlanXY;
class QLabel;
class QLineEdit;
class QPushButton;

// The offsets of the index position plan: how far each axis moves before the grid starts. Set
// mobjPlan, run it modal. A slot without an axis takes its offset as typed (there are no pulses to
// check it against).
class frmPlanXYOption : public SaveQuestionDialog {
    Q_OBJECT
public:
    explicit frmPlanXYOption(QWidget* parent = nullptr);

    CPlanXY* mobjPlan = nullptr;

    QLineEdit* txtOffset(int slot) const { return mOffset[static_cast<size_t>(slot & 1)]; }
    QLabel* lblUnit(int slot) const { return mUnit[static_cast<size_t>(slot & 1)]; }
    QPushButton* cmdSave() const { return mSave; }
    QPushButton* cmdCancel() const { return mCancel; }
    // 設定(&S): checks both offsets and stores them. False (window stays) at the first refused one.
    bool ClickSave();
    void done(int result) override;

protected:
    void formLoad() override { Form_Load(); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool saveOnClose() override;

private:
    void Form_Load();
    bool save();

    std::array<QLineEdit*, 2> mOffset{};
    std::array<QLabel*, 2> mUnit{};
    QPushButton* mSave = nullptr;
    QPushButton* mCancel = nullptr;
};
