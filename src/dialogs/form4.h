#pragma once

#include "dialogs/fixeddialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The job definition dialog: the steps of the automatic job, the file-date
// trigger and its file, the two flash-write settings, the line delay,
// whether the job's erase keeps the EEPROM, and the lock mode the job sets
// last. Every showing
// loads the controls from the shared state; "ok" stores them back.
class TForm4 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

    static constexpr int ClientWidth = 290;
    static constexpr int ClientHeight = 303;

    // Centres the dialog and loads the controls from the shared state.
    void FormActivate() override;
    // "autoprogram enable": the file row follows it.
    void CheckBox1Click();
    // "program ALL": the end-trigger row follows it.
    void CheckBox11Click();
    // "...": picks the job file into Edit2 (LastFile changes only with "ok").
    void Button1Click();
    // "ok": stores all the controls, or, when the end trigger or the write
    // wait is no number from 0 to 255, the line delay none from 0 to
    // 100000, or a lock is chosen without the verify step, none of them,
    // with the dialog still open.
    void BitBtn1Click();
    // "cancel"
    void BitBtn2Click();

    QCheckBox *CheckBox1 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button1 = nullptr;
    QCheckBox *CheckBox12 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QCheckBox *CheckBox4 = nullptr;
    QCheckBox *CheckBox5 = nullptr;
    QCheckBox *CheckBox6 = nullptr;
    QCheckBox *CheckBox7 = nullptr;
    QCheckBox *CheckBox8 = nullptr;
    QCheckBox *CheckBox9 = nullptr;
    QCheckBox *CheckBox10 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *CheckBox11 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *LineDelayLabel = nullptr;
    QLineEdit *LineDelayEdit = nullptr;
    QLabel *LineDelayUnit = nullptr;
    QCheckBox *KeepEepromBox = nullptr;  // job word bit 10
    QLabel *LockLabel = nullptr;
    QComboBox *LockModeBox = nullptr;  // the job's last step: "off", "mode 2", "mode 3"
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;

private:
    // The constructor's steps, in the order the controls are created.
    void placeAutoprogramRows();
    void placeJobGroup();
    void placeSettingsGroup();
    void placeButtons();
    void connectControls();

    QString lastChosenFile_;  // where "..." starts next time
};
