/*
 * Builds the line settings dialog of a serial controller as five exclusive radio groups whose
 * options all come from one static table. ShowSettings turns the five public values into a checked
 * button per group, or clears a group when no option matches. storeValues turns each checked
 * button id back into a value through the same table, so table rows, button ids and the Group enum
 * must stay in one order. A user click marks the dialog changed; Save and saveOnClose both store
 * the values, while Cancel stores nothing.
 */
#include "frmComPort.h"

#include "app/ModCommon.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>
#include <vector>

namespace {

const QString kCaption = QStringLiteral("通信項目の設定");

// The window measures 5292 x 4272 twips (15 twips a pixel); it grows where the captions need more.
constexpr int kWidth = 353;
// 5292 / 15 = 352.8 and 4272 / 15 = 284.8, rounded up to 353 x 285 pixels.
constexpr int kHeight = 285;

// The numeric groups compare and store `number`, and the parity group uses `text`; the unused
// field is 0 or "".
struct Option {
    const char* caption; // UTF-8
    double number;       // the value of the numeric groups
    const char* text;    // the value of the parity group
};

// Rows follow the Group enum (Speed, Parity, DataBit, StopBit, Handshaking), and an option's
// position in its row is its button id.
const std::array<std::vector<Option>, 5>& optionTable() {
    static const std::array<std::vector<Option>, 5> table = {{
        {{"1200", 1200, ""}, {"2400", 2400, ""}, {"4800", 4800, ""}, {"9600", 9600, ""}, {"19200", 19200, ""},
         {"38400", 38400, ""}},
        {{"なし", 0, "N"}, {"奇数", 0, "O"}, {"偶数", 0, "E"}},
        {{"6", 6, ""}, {"7", 7, ""}, {"8", 8, ""}},
        {{"1", 1, ""}, {"1.5", 1.5, ""}, {"2", 2, ""}},
        {{"なし", 0, ""}, {"Xon/Xoff", 1, ""}, {"RTS/CTS", 2, ""}, {"RTS/XOnOff", 3, ""}},
    }};
    return table;
}

const char* const kGroupCaptions[5] = {"通信速度", "パリティ", "データビット", "ストップビット", "フロー制御"};
const char* const kGroupNames[5] = {"optSpeed", "optParity", "optDataBit", "optStopBit", "optHandshaking"};

// Selects the button with id `index`, or none at all for -1.
void selectOption(QButtonGroup* group, int index) {
    // Ids run from 0 to the row size minus 1, so -1 or any other id finds no button and falls
    // through to clearing the group.
    if (QAbstractButton* b = group->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: clear it with exclusivity off for a moment.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}

} // namespace

frmComPort::frmComPort(QWidget* parent)
    : SaveQuestionDialog(kCaption + QStringLiteral("  "), parent,
                         Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmComPort"));
    setWindowTitle(kCaption);

    QGroupBox* frames[5];
    for (int g = 0; g < 5; ++g) {
        frames[g] = new QGroupBox(QString::fromUtf8(kGroupCaptions[g]), this);
        mGroups[g] = new QButtonGroup(this);
        const auto& options = optionTable()[static_cast<size_t>(g)];
        // Speeds stand in two columns of three; flow control in two rows of two; the rest in one column.
        auto* grid = new QGridLayout(frames[g]);
        // With rows = 3 the six speeds fill column by column: i = 4 (19200) goes to row 1, column
        // 1. Parity, data bits and stop bits get rows equal to their option count, which gives one
        // column.
        const int rows = g == Speed ? 3 : g == Handshaking ? 2 : static_cast<int>(options.size());
        for (int i = 0; i < static_cast<int>(options.size()); ++i) {
            auto* b = new QRadioButton(QString::fromUtf8(options[static_cast<size_t>(i)].caption), frames[g]);
            b->setObjectName(QStringLiteral("%1(%2)").arg(QLatin1String(kGroupNames[g])).arg(i));
            mGroups[g]->addButton(b, i);
            // Flow control fills row by row: i = 3 (RTS/XOnOff) goes to row 1, column 1.
            if (g == Handshaking) grid->addWidget(b, i / 2, i % 2);
            else grid->addWidget(b, i % rows, i / rows);
        }
        // buttonClicked comes from user clicks, not from setChecked, so ShowSettings does not mark
        // the dialog changed.
        connect(mGroups[g], &QButtonGroup::buttonClicked, this, [this] { mflgChanged = true; });
    }

    mSave = new QPushButton(QStringLiteral("設定(&S)"), this);
    mSave->setObjectName(QStringLiteral("cmdSave"));
    mSave->setDefault(true);
    mCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    mCancel->setObjectName(QStringLiteral("cmdCancel"));
    mCancel->setAutoDefault(false);
    connect(mSave, &QPushButton::clicked, this, [this] { guarded("cmdSave_Click", [this] { cmdSave_Click(); }); });
    connect(mCancel, &QPushButton::clicked, this, [this] { guarded("cmdCancel_Click", [this] { cmdCancel_Click(); }); });

    auto* top = new QHBoxLayout;
    top->addWidget(frames[Speed], 2);
    top->addWidget(frames[Parity], 1);
    top->addWidget(frames[DataBit], 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(frames[StopBit], 1);
    middle->addWidget(frames[Handshaking], 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mSave);
    buttons->addWidget(mCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addStretch();
    layout->addLayout(buttons);

    const QSize hint = sizeHint();
    // The size is fixed at no less than 353 x 285, and larger where the layout's hint needs more
    // room.
    setFixedSize(qMax(kWidth, hint.width()), qMax(kHeight, hint.height()));
}

QRadioButton* frmComPort::option(Group group, int index) const {
    return qobject_cast<QRadioButton*>(mGroups[group]->button(index));
}

void frmComPort::ShowSettings() {
    // Cleared on each showing, so the caller sees true only after a store during this showing.
    mflgSet = false;
    const auto& table = optionTable();
    auto indexOf = [&](int g, auto matches) {
        const auto& options = table[static_cast<size_t>(g)];
        for (size_t i = 0; i < options.size(); ++i)
            if (matches(options[i])) return static_cast<int>(i);
        return -1;
    };
    // Values are matched exactly: a speed of 57600 matches no option, indexOf gives -1, and the
    // speed group shows no selection.
    selectOption(mGroups[Speed], indexOf(Speed, [&](const Option& o) { return o.number == mCOMSpeed; }));
    selectOption(mGroups[Parity], indexOf(Parity, [&](const Option& o) { return mParity == QLatin1String(o.text); }));
    selectOption(mGroups[DataBit], indexOf(DataBit, [&](const Option& o) { return o.number == mDatabit; }));
    selectOption(mGroups[StopBit], indexOf(StopBit, [&](const Option& o) { return o.number == mStopbit; }));
    selectOption(mGroups[Handshaking], indexOf(Handshaking, [&](const Option& o) { return o.number == mHandshaking; }));
    mflgChanged = false;
}

void frmComPort::storeValues() {
    const auto& table = optionTable();
    auto chosen = [&](int g) -> const Option* {
        const int id = mGroups[g]->checkedId();
        // The checked id is a table index because each button was added with its index; -1 means
        // nothing is checked, and that value is left as it was.
        return id < 0 ? nullptr : &table[static_cast<size_t>(g)][static_cast<size_t>(id)];
    };
    if (const Option* o = chosen(Speed)) mCOMSpeed = static_cast<qint32>(o->number);
    if (const Option* o = chosen(Parity)) mParity = QLatin1String(o->text);
    if (const Option* o = chosen(DataBit)) mDatabit = static_cast<qint16>(o->number);
    // Stop bits stay a double, so 1.5 comes back as 1.5.
    if (const Option* o = chosen(StopBit)) mStopbit = o->number;
    if (const Option* o = chosen(Handshaking)) mHandshaking = static_cast<qint32>(o->number);
    mflgSet = true;
    mflgChanged = false;
}

void frmComPort::cmdSave_Click() {
    // The values are stored before done() so that they are ready when exec() returns.
    storeValues();
    done(Accepted);
}

void frmComPort::cmdCancel_Click() { done(Rejected); }

bool frmComPort::saveOnClose() {
    storeValues();
    return true;
}
