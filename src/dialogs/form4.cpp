#include "dialogs/form4.h"

#include "core/errors.h"
#include "core/integertext.h"
#include "core/state.h"
#include "dialogs/filedialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit *placedEdit(QWidget *container, const QRect &geometry)
{
    auto *edit = new QLineEdit(container);
    edit->setGeometry(geometry);
    return edit;
}

// The check boxes of the job word's bits 0 to 10, in bit order.
constexpr int JobBitCount = 11;
constexpr QCheckBox *TForm4::*jobBits[JobBitCount] = {&TForm4::CheckBox1,  &TForm4::CheckBox2,    &TForm4::CheckBox3,
                                                      &TForm4::CheckBox4,  &TForm4::CheckBox5,    &TForm4::CheckBox6,
                                                      &TForm4::CheckBox7,  &TForm4::CheckBox8,    &TForm4::CheckBox9,
                                                      &TForm4::CheckBox10, &TForm4::KeepEepromBox};

}  // namespace

TForm4::TForm4(QWidget *parent) : FixedDialog(parent, QStringLiteral("mode"), ClientWidth, ClientHeight)
{
    placeAutoprogramRows();
    placeJobGroup();
    placeSettingsGroup();
    placeButtons();
    chainTabOrder({BitBtn1,   BitBtn2,       CheckBox1,     CheckBox2, CheckBox3,  CheckBox4,  CheckBox5,
                   CheckBox6, CheckBox7,     CheckBox8,     CheckBox9, CheckBox10, CheckBox11, Edit1,
                   Edit3,     LineDelayEdit, KeepEepromBox, Edit2,     Button1,    CheckBox12, LockModeBox});
    connectControls();
}

// The trigger, its file row and the "dont ask" box above the groups.
void TForm4::placeAutoprogramRows()
{
    CheckBox1 = placedCheckBox(this, QStringLiteral("autoprogram enable (Filedate Trigger)"), QRect(8, 8, 209, 17));
    Label4 = placedLabel(this, QStringLiteral("file:"), 8, 32);
    Edit2 = placedEdit(this, QRect(32, 29, 225, 21));
    Button1 = placedButton(this, QStringLiteral("..."), QRect(256, 29, 21, 21));
    CheckBox12 = placedCheckBox(this, QStringLiteral("dont ask when autoprogram starts"), QRect(8, 56, 185, 17));
}

// The job steps, bits 1 to 9 of the job word.
void TForm4::placeJobGroup()
{
    GroupBox1 = new QGroupBox(QStringLiteral("define Job"), this);
    GroupBox1->setGeometry(8, 72, 121, 169);
    static const char *const stepCaptions[9] = {"open Comm",    "find AVR",      "reload File",
                                                "clear AVR",    "write FLASH",   "write EEPROM",
                                                "verify FLASH", "write LockBit", "close Com"};
    for (int bit = 1; bit <= 9; ++bit)
        this->*jobBits[bit] = placedCheckBox(GroupBox1, QString::fromLatin1(stepCaptions[bit - 1]),
                                             QRect(8, 16 + 16 * (bit - 1), 97, 17));
    // No job step acts on these bits: they are shown as loaded and kept,
    // greyed, and say why.
    CheckBox7->setEnabled(false);
    CheckBox7->setToolTip(tr("The job writes no EEPROM: write it in the eeprom window"));
    CheckBox9->setEnabled(false);
    CheckBox9->setToolTip(tr("The job's lock step is set with \"lock after verify\" below"));
    // The steps in the words of the main window's buttons.
    CheckBox2->setToolTip(tr("Opens the port, as \"Port open\" does"));
    CheckBox3->setToolTip(tr("Identifies the chip, as \"find µC\" does"));
    CheckBox5->setToolTip(tr("Erases the chip, as \"erase µC\" does"));
    CheckBox10->setToolTip(tr("Closes the port, as \"Port close\" does"));
}

// "program ALL", the end trigger and the flash-write delay.
void TForm4::placeSettingsGroup()
{
    GroupBox2 = new QGroupBox(QStringLiteral("settings"), this);
    GroupBox2->setGeometry(136, 72, 145, 169);
    CheckBox11 = placedCheckBox(GroupBox2, QStringLiteral("program ALL"), QRect(8, 16, 97, 17));
    CheckBox11->setToolTip(tr("Writes every word of the buffer: no end trigger"));
    Label1 = placedLabel(GroupBox2, QStringLiteral("endtrigger:"), 8, 32);
    Label2 = placedLabel(GroupBox2, QStringLiteral("FFFF/0000-"), 8, 48);
    Edit1 = placedEdit(GroupBox2, QRect(72, 45, 25, 21));
    Label3 = placedLabel(GroupBox2, QStringLiteral("times"), 104, 48);
    Label5 = placedLabel(GroupBox2, QStringLiteral("delay flashwrite"), 8, 80);
    Edit3 = placedEdit(GroupBox2, QRect(84, 76, 25, 21));
    Label6 = placedLabel(GroupBox2, QStringLiteral("msec"), 112, 80);
    const QString endTrigger = tr("A flash write ends after this many FFFF words in a row: the rest of the chip "
                                  "stays erased. A 0000 word is data and always written.");
    for (QWidget *endTriggerRow : std::initializer_list<QWidget *>{Label1, Label2, Edit1, Label3})
        endTriggerRow->setToolTip(endTrigger);
    // For USB serial converters whose lines settle late.
    LineDelayLabel = placedLabel(GroupBox2, QStringLiteral("line delay"), 8, 112);
    LineDelayEdit = placedEdit(GroupBox2, QRect(72, 108, 45, 21));
    LineDelayUnit = placedLabel(GroupBox2, QStringLiteral("µs"), 120, 112);
    const QString lineDelay = tr("Waits this long after each change of an adapter line, for USB serial converters "
                                 "whose lines settle late (pl2303, ch341); from the next \"Port open\" on");
    for (QWidget *lineDelayRow : std::initializer_list<QWidget *>{LineDelayLabel, LineDelayEdit, LineDelayUnit})
        lineDelayRow->setToolTip(lineDelay);
    // The job's erase takes the EEPROM with the flash: this keeps it.
    KeepEepromBox = placedCheckBox(GroupBox2, QStringLiteral("keep EEPROM"), QRect(8, 136, 97, 17));
    KeepEepromBox->setToolTip(tr("Read the EEPROM before the erase and write it back after it"));
}

void TForm4::placeButtons()
{
    // The job's last step, after a verify without differences.
    LockLabel = placedLabel(this, QStringLiteral("lock after verify:"), 8, 251);
    LockModeBox = new QComboBox(this);
    LockModeBox->addItems({QStringLiteral("off"), QStringLiteral("mode 2"), QStringLiteral("mode 3")});
    LockModeBox->setGeometry(112, 247, 81, 21);
    LockModeBox->setToolTip(tr("mode 2: further programming disabled; mode 3: programming and "
                               "verification disabled, until a chip erase"));
    BitBtn1 = placedButton(this, QStringLiteral("ok"), QRect(64, 272, 75, 25));
    BitBtn2 = placedButton(this, QStringLiteral("cancel"), QRect(144, 272, 75, 25));
    // Escape drops the changes; Enter in a field stores nothing.
    setEscapeButton(BitBtn2);
}

void TForm4::connectControls()
{
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm4::CheckBox1Click);
    connect(CheckBox11, &QCheckBox::toggled, this, &TForm4::CheckBox11Click);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { runEntryPoint([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);
}

void TForm4::FormActivate()
{
    FixedDialog::FormActivate();
    for (int bit = 0; bit < JobBitCount; ++bit)
        (this->*jobBits[bit])->setChecked((state.AutomatikMode & (1 << bit)) != 0);
    CheckBox11->setChecked(state.ProgrammAll);
    CheckBox12->setChecked(state.OhneMeldung);
    Edit1->setText(QString::number(state.MaxFFFF));
    CheckBox11Click();
    Edit2->setText(state.LastFile);
    Edit3->setText(QString::number(state.FlashWriteWait));
    LineDelayEdit->setText(QString::number(state.LineDelay));
    LockModeBox->setCurrentIndex(state.JobLockMode >= 2 ? state.JobLockMode - 1 : 0);
    CheckBox1Click();
}

void TForm4::CheckBox1Click()
{
    const bool fileRow = CheckBox1->isChecked();
    Edit2->setEnabled(fileRow);
    Label4->setEnabled(fileRow);
    Button1->setEnabled(fileRow);
}

void TForm4::CheckBox11Click()
{
    const bool endTriggerRow = !CheckBox11->isChecked();
    Edit1->setEnabled(endTriggerRow);
    Label2->setEnabled(endTriggerRow);
    Label3->setEnabled(endTriggerRow);
}

void TForm4::Button1Click()
{
    // Like a file dialog that lives as long as this dialog, it starts from
    // the file chosen last time.
    if (const auto file = fileDialogs().openFile(this, flashOpenFilter(), lastChosenFile_)) {
        lastChosenFile_ = *file;
        Edit2->setText(*file);
    }
}

void TForm4::BitBtn1Click()
{
    // Both numbers are checked before anything is stored: a bad one stores
    // nothing, so the job never sees half of the new definition.
    const auto endTrigger = quint8(integerFromText(Edit1->text(), QStringLiteral("endtrigger"), 0, 255));
    const auto writeWait = quint8(integerFromText(Edit3->text(), QStringLiteral("delay flashwrite"), 0, 255));
    const auto lineDelay =
        quint32(integerFromText(LineDelayEdit->text(), QStringLiteral("line delay"), 0, qint32(MaxLineDelayUs)));
    const int lockMode = LockModeBox->currentIndex() == 0 ? 0 : LockModeBox->currentIndex() + 1;
    if (lockMode != 0 && !CheckBox8->isChecked())
        throw PlatformError(tr("A lock after verify needs the job's \"verify FLASH\" step: a chip is "
                               "never locked unverified"));
    qint32 jobWord = 0;
    for (int bit = 0; bit < JobBitCount; ++bit) {
        if ((this->*jobBits[bit])->isChecked())
            jobWord += 1 << bit;
    }
    state.AutomatikMode = jobWord;
    state.MaxFFFF = endTrigger;
    state.ProgrammAll = CheckBox11->isChecked();
    state.OhneMeldung = CheckBox12->isChecked();
    state.LastFile = Edit2->text();
    state.FlashWriteWait = writeWait;
    state.LineDelay = lineDelay;  // from the next "Port open" on
    state.JobLockMode = lockMode;
    close();
}

void TForm4::BitBtn2Click()
{
    close();
}
