// The axes list: picking controller axes that a plan does not use yet, offscreen.
#include "devices/frmAxesList.h"

#include "../app/SystemFixture.h"
#include "QtPrinters.h"
#include "WindowChecks.h"
#include "devices/IAxis.h"
#include "plans/IPlan.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// A plan that uses the axes it is given, counted from 1 as the manual plan counts them.
class AxesPlan : public IPlan {
public:
    // The axes the plan claims to use, in order; Axes(n) reads them from 1.
    QList<IAxis*> axes;
    QString ClassName() const override { return QStringLiteral("CAxesPlan"); }
    QString Name() const override { return {}; }
    QString PlanInfo() const override { return {}; }
    bool IsDirty() const override { return false; }
    QWidget* CreatePlanForm() override { return nullptr; }
    qint32 MetersCount() const override { return 0; }
    IMeter* Meters(const QString&) const override { return nullptr; }
    qint32 AxesCount() const override { return static_cast<qint32>(axes.size()); }
    // QList::value returns nullptr for an index out of range, so Axes(0) and numbers past the end
    // give no axis.
    IAxis* Axes(qint32 index) const override { return axes.value(index - 1); }
    void ClearDeviceReference(const QString&) override {}
    bool LoadFromFile(ConfigReader&) override { return true; }
    bool SaveToFile(ConfigWriter&) override { return true; }
    QString ErrMsg() const override { return {}; }
};

// Two test controllers on ports 1 and 3; by the listings each has two axes, X then Y.
class AxesListDialog : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        for (int port : {1, 3}) {
            CTestController* d = addController();
            d->SetPortNumber(port);
            controllers << d;
        }
    }
    void TearDown() override {
        // The dialog is destroyed before the system fixture tears down, while the controllers
        // whose axes it listed still exist.
        dlg.reset();
        SystemFixture::TearDown();
        // Any error the dialog reported to the desktop fails the test, and the first report is
        // shown.
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.value(0).toStdString();
    }

    // device indexes controllers from 0, and n is the axis number from 1 as Axes takes it.
    IAxis* axis(int device, int n) const { return controllers.at(device)->Axes(n); }
    // Runs the dialog modal as the plan windows do; `act` works on it while it is open.
    void run(const std::function<void(frmAxesList*)>& act) {
        dlg = std::make_unique<frmAxesList>();
        dlg->mobjPlan = &plan;
        bool ran = false;
        // A zero-delay timer runs act once exec's event loop is running; ran catches an exec that
        // returned before the timer fired.
        QTimer::singleShot(0, dlg.get(), [&] {
            ran = true;
            act(dlg.get());
        });
        dlg->exec();
        EXPECT_TRUE(ran);
    }
    QStringList listed(frmAxesList* d) const {
        QStringList out;
        for (int i = 0; i < d->lstAxes()->count(); ++i) out << d->lstAxes()->item(i)->text();
        return out;
    }

    QList<CTestController*> controllers;
    AxesPlan plan;
    std::unique_ptr<frmAxesList> dlg;
};

TEST_F(AxesListDialog, ListsTheAxesThePlanDoesNotUse_controllerByControllerAxis1First) {
    // Both controllers share a name, so the listed texts differ only by port.
    const QString name = controllers.at(0)->Name();
    // The plan uses axis 1 of the COM3 controller, so only its Y axis is listed.
    plan.axes = {axis(1, 1)};
    run([&](frmAxesList* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("軸一覧"));
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral(" 軸名称 (親Object - 接続先)"));
        EXPECT_EQ(d->cmdFunction(0)->text(), QStringLiteral("追加(&A)"));
        EXPECT_EQ(d->cmdFunction(1)->text(), QStringLiteral("閉じる(&X)"));
        EXPECT_TRUE(d->cmdFunction(0)->isDefault());
        EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(d->lstAxes()->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(listed(d), QStringList({QStringLiteral("X軸(%1 - COM1)").arg(name), QStringLiteral("Y軸(%1 - COM1)").arg(name),
                                          QStringLiteral("Y軸(%1 - COM3)").arg(name)}));
        EXPECT_EQ(d->ListedAxes(), QList<IAxis*>({axis(0, 1), axis(0, 2), axis(1, 2)}));
        ExpectCaptionsFit(d);
        SaveScreenshot(d, QStringLiteral("frmAxesList"));
        // Rows are chosen bottom first to show the result follows list order.
        d->lstAxes()->item(2)->setSelected(true);
        d->lstAxes()->item(0)->setSelected(true);
        d->cmdFunction(0)->click();
    });
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Top to bottom, whatever order they were chosen in.
    EXPECT_EQ(dlg->SelectedAxes, QList<IAxis*>({axis(0, 1), axis(1, 2)}));
    // Closing lets go of the plan; the selection stays.
    EXPECT_EQ(dlg->mobjPlan, nullptr);
    EXPECT_TRUE(dlg->ListedAxes().isEmpty());
}

TEST_F(AxesListDialog, WaysOut_addWithoutChoiceCloseAndDoubleClick) {
    const struct {
        const char* what;
        std::function<void(frmAxesList*)> act;
        // An empty list means no axis comes back, whether the dialog was left or the button was
        // pressed with nothing chosen.
        QList<int> selectedRows; // rows of the list whose axes come back
    } cases[] = {
        {"追加 with nothing chosen", [](frmAxesList* d) { d->cmdFunction(0)->click(); }, {}},
        {"閉じる with a choice",
         [](frmAxesList* d) {
             d->lstAxes()->item(1)->setSelected(true);
             d->cmdFunction(1)->click();
         },
         {}},
        {"Esc",
         [](frmAxesList* d) {
             d->lstAxes()->item(1)->setSelected(true);
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d->lstAxes(), &esc);
         },
         {}},
        {"double click adds the chosen ones",
         [](frmAxesList* d) {
             d->lstAxes()->item(3)->setSelected(true);
             d->lstAxes()->item(1)->setSelected(true);
             // Double clicking row 1 with rows 1 and 3 selected adds both, not only the clicked
             // row.
             emit d->lstAxes()->itemDoubleClicked(d->lstAxes()->item(1));
         },
         {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<IAxis*> all;
        run([&](frmAxesList* d) {
            all = d->ListedAxes();
            c.act(d);
        });
        // The plan uses no axes here, so all four axes are listed.
        ASSERT_EQ(all.size(), 4);
        QList<IAxis*> expected;
        for (int row : c.selectedRows) expected << all.at(row);
        EXPECT_EQ(dlg->SelectedAxes, expected);
        EXPECT_FALSE(dlg->isVisible());
    }
}

TEST_F(AxesListDialog, EveryAxisInUse_leavesAnEmptyDisabledList) {
    // After DeleteDevice(2) the plan uses both axes that remain, so nothing is left to list; the
    // list and 追加 are disabled and only 閉じる works.
    gDevices->DeleteDevice(2);
    plan.axes = {axis(0, 2), axis(0, 1)};
    run([&](frmAxesList* d) {
        EXPECT_EQ(d->lstAxes()->count(), 0);
        EXPECT_FALSE(d->lstAxes()->isEnabled());
        EXPECT_FALSE(d->cmdFunction(0)->isEnabled());
        EXPECT_TRUE(d->cmdFunction(1)->isEnabled());
        d->cmdFunction(1)->click();
    });
    EXPECT_TRUE(dlg->SelectedAxes.isEmpty());
}

TEST_F(AxesListDialog, Placement_rightAndBottomEdgesLineUpWithTheCallingWindow) {
    QWidget caller;
    caller.setGeometry(300, 200, 700, 500);
    caller.show();
    QApplication::processEvents();
    dlg = std::make_unique<frmAxesList>();
    dlg->mobjPlan = &plan;
    // CallForm is the window whose right and bottom edges the dialog must match when it opens.
    dlg->CallForm = &caller;
    QRect placed, call;
    QTimer::singleShot(0, dlg.get(), [&] {
        placed = dlg->frameGeometry();
        call = caller.frameGeometry();
        // The geometry is read once the dialog is shown, then reject ends exec.
        dlg->reject();
    });
    dlg->exec();
    EXPECT_EQ(placed.right(), call.right());
    EXPECT_EQ(placed.bottom(), call.bottom());
}

} // namespace
