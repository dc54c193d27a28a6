#pragma once

#include "app/SaveQuestionDialog.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QButtonGroup;
class QPushButton;
class QRadioButton;

// The line settings of a serial controller: speed, parity, data bits, stop bits and flow control.
// The caller sets the five values, runs the dialog modal, and reads them back when mflgSet is
// true:
//
//     frmComPort dlg(this);
//     dlg.mCOMSpeed = 9600; dlg.mParity = "N"; dlg.mDatabit = 8; dlg.mStopbit = 1; dlg.mHandshaking = 2;
//     dlg.exec();
//     if (dlg.mflgSet) { ... dlg.mCOMSpeed ... }
//
// A value that none of a group's options stands for (57600 bps, say) leaves that group without a
// selection and comes back unchanged unless the operator picks another option.
class frmComPort : public SaveQuestionDialog {
    Q_OBJECT
public:
    explicit frmComPort(QWidget* parent = nullptr);

    qint32 mCOMSpeed = 9600;
    QString mParity = QStringLiteral("N");
    qint16 mDatabit = 8;
    double mStopbit = 1.0;
    qint32 mHandshaking = 0;
    bool mflgSet = false;

    // Shows the five values in the option groups; runs each time the dialog is shown.
    void ShowSettings();

    // The option buttons by group and index, e.g. option(Speed, 3) is "9600".
    enum Group { Speed, Parity, DataBit, StopBit, Handshaking };
    QRadioButton* option(Group group, int index) const;
    QPushButton* cmdSave() const { return mSave; }
    QPushButton* cmdCancel() const { return mCancel; }

protected:
    void formLoad() override { ShowSettings(); }
    bool saveOnClose() override;

private:
    void cmdSave_Click();
    void cmdCancel_Click();
    // Takes each group's chosen value; a group without a choice keeps its value.
    void storeValues();

    QButtonGroup* mGroups[5] = {};
    QPushButton* mSave = nullptr;
    QPushButton* mCancel = nullptr;
};
