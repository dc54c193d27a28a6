#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

#include <array>
#include <functional>

class IAxis;
class IPlan;
class QListWidget;
class QPushButton;

// Picks controller axes to add to a plan: every axis of every registered positioner controller
// that the plan does not use yet, several at a time. The caller sets mobjPlan and CallForm, runs
// the dialog modal and reads SelectedAxes afterwards:
//
//     frmAxesList dlg;
//     dlg.mobjPlan = plan;
//     dlg.CallForm = this;
//     dlg.exec();
//     for (IAxis* a : dlg.SelectedAxes) ...
class frmAxesList : public QDialog {
    Q_OBJECT
public:
    explicit frmAxesList(QWidget* parent = nullptr);

    IPlan* mobjPlan = nullptr;
    // The window this one lines up with: right and bottom edges together.
    QPointer<QWidget> CallForm;
    // The chosen axes, top to bottom in the list; empty when none were added.
    QList<IAxis*> SelectedAxes;

    QListWidget* lstAxes() const { return mList; }
    QPushButton* cmdFunction(int index) const { return mButtons[static_cast<size_t>(index & 1)]; }
    // The axes listed, in list order.
    const QList<IAxis*>& ListedAxes() const { return mAxes; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    void add();
    void guarded(const char* handler, const std::function<void()>& body);

    QListWidget* mList = nullptr;
    std::array<QPushButton*, 2> mButtons{};
    QList<IAxis*> mAxes;
    bool mLoaded = false;
};
