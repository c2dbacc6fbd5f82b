// The port selection dialog: which port it shows, what "ok", "cancel" and
// the close box leave in ComPort, the port button captions after every
// closing, "other:" with its list of devices and typed paths, the layout,
// and where it appears.
#include "core/state.h"
#include "dialogs/dialogplacement.h"
#include "dialogs/form2.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

// A by-id link whose label is the same as the label of /dev/ttyUSB0, the next listed device. Only
// the stored value and the tooltip can tell the two apart, so those checks compare against this
// path whole.
const QString FtdiById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

// The devices the main window would pass, as the list shows them.
const QStringList DevicePaths{FtdiById, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0")};
// A by-id link and the device it leads to have the same label.
const QStringList DeviceLabels{QStringLiteral("FT232R (ftdi_sio) \u00b7 ttyUSB0"),
                               QStringLiteral("FT232R (ftdi_sio) \u00b7 ttyUSB0"), QStringLiteral("/dev/ttyACM0")};

// The names of the checked radio buttons, in name order.
QStringList checkedPorts()
{
    // All radio buttons under Form2 are searched, not only those in one group. If two were
    // checked, the list would have two names, so comparing it with a one-name list also shows that
    // the choice is exclusive.
    QStringList names;
    for (const QRadioButton *button : Form2->findChildren<QRadioButton *>()) {
        if (button->isChecked())
            names << button->objectName();
    }
    // Sorting makes the result independent of the order in which findChildren returns the
    // children.
    names.sort();
    return names;
}

// Index i holds the button named Com(i+1), which comButtonsShowTheirDevices pairs with
// /dev/ttyS(i); for example, index 0 is Com1 with /dev/ttyS0.
QList<QRadioButton *> comButtons()
{
    return {Form2->Com1, Form2->Com2, Form2->Com3, Form2->Com4, Form2->Com5, Form2->Com6, Form2->Com7, Form2->Com8};
}

// Opens the dialog with the test's devices listed, as the main window
// opens it, and runs `whileOpen` in it; true when `whileOpen` closed it.
bool withDevicesListed(const std::function<void()> &whileOpen, const QStringList &paths = DevicePaths,
                       const QStringList &labels = DeviceLabels)
{
    // The choices are set before openDialog, so the field's list and text are already in place
    // when whileOpen first runs.
    return driveModal(
        Form2,
        [&] {
            Form2->setDeviceChoices(paths, labels);
            openDialog(Form1, Form2);
        },
        whileOpen);
}

// Replaces the text in the device field as a user does: everything
// selected, then typed over.
void typeDevice(const QString &text)
{
    // The editable combo box's own line edit takes the keys. Ctrl+A selects its whole text, so the
    // first character typed replaces it instead of being added to it.
    QLineEdit *field = Form2->OtherPort->lineEdit();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // With no characters to type, Delete removes the selection, which leaves the field empty. That
    // is how "type:" and the emptied-field rows are made.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    // One key per character, also for those beyond ASCII ("·" in a label).
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

// Clicks a port's radio button where its round button is: the rest of
// its width may be blank.
void clickPort(QRadioButton *port)
{
    // The click lands 8 pixels from the left edge, halfway down the button.
    QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(8, port->height() / 2));
}

// What the user does in the open dialog: "" nothing, "Com4" or "Other"
// that radio button clicked, "down" the next listed device chosen with the
// arrow key, "type:text" the text typed into the device field.
void act(const QString &action)
{
    // mid(typed.size()) strips the prefix, so "type:" alone yields an empty text and "type:
    // /dev/ttyACM3 " keeps its blanks for the dialog to handle.
    static const QLatin1String typed("type:");
    if (action.isEmpty())
        return;
    // Down goes to the combo box itself and moves its current item one place. From the first
    // device this gives /dev/ttyUSB0, as the "listed device chosen" row expects.
    if (action == QLatin1String("down"))
        QTest::keyClick(Form2->OtherPort, Qt::Key_Down);
    else if (action.startsWith(typed))
        typeDevice(action.mid(typed.size()));
    else
        clickPort(Form2->findChild<QRadioButton *>(action));
}

// "ok" and "cancel" click those buttons; any other value, "close box" in the rows, calls close()
// as the window's close box does.
void closeBy(const QString &how)
{
    if (how == QLatin1String("ok"))
        QTest::mouseClick(Form2->ok, Qt::LeftButton);
    else if (how == QLatin1String("cancel"))
        QTest::mouseClick(Form2->cancel, Qt::LeftButton);
    else
        Form2->close();
}

}  // namespace

class PortDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Each test function and each data row gets a new fixture, so state.ComPort and the forms
    // start afresh. cleanup drops the fixture before the next row.
    void init() { program_ = std::make_unique<ProgramFixture>(); }
    void cleanup() { program_.reset(); }

    void choosesPort_data()
    {
        QTest::addColumn<QString>("comPort");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("picked");  // empty: the user picks nothing
        QTest::addColumn<QString>("closedBy");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("captions");  // of the main window's port buttons

        // Nothing is picked, so "ok" stores the name of the button that was already checked.
        QTest::newRow("Com5 shown, ok keeps it") << "Com5"
                                                 << "Com5"
                                                 << ""
                                                 << "ok"
                                                 << "Com5" << QStringList{"Com5 open", "Com5 close"};
        QTest::newRow("Com3 picked, cancel keeps the old port") << "Com1"
                                                                << "Com1"
                                                                << "Com3"
                                                                << "cancel"
                                                                << "Com1" << QStringList{"Com1 open", "Com1 close"};
        QTest::newRow("Com8 picked, ok takes it") << "Com2"
                                                  << "Com2"
                                                  << "Com8"
                                                  << "ok"
                                                  << "Com8" << QStringList{"Com8 open", "Com8 close"};
        // The stored name is matched regardless of case, and "ok" stores the button's own
        // spelling.
        QTest::newRow("COM2 in capitals shows Com2, ok takes Com2") << "COM2"
                                                                    << "Com2"
                                                                    << ""
                                                                    << "ok"
                                                                    << "Com2" << QStringList{"Com2 open", "Com2 close"};
        // Cancel leaves the stored spelling untouched, and the captions are rebuilt from it,
        // capitals included.
        QTest::newRow("COM2 in capitals, cancel keeps the capitals")
            << "COM2"
            << "Com2"
            << ""
            << "cancel"
            << "COM2" << QStringList{"COM2 open", "COM2 close"};
        QTest::newRow("close box acts as cancel") << "Com4"
                                                  << "Com4"
                                                  << "Com6"
                                                  << "close box"
                                                  << "Com4" << QStringList{"Com4 open", "Com4 close"};
        // An empty port checks Com1 but cancel keeps the empty name. The captions become " open"
        // and " close", which shows they are the stored name plus a fixed suffix.
        QTest::newRow("empty port shows Com1") << ""
                                               << "Com1"
                                               << ""
                                               << "cancel"
                                               << "" << QStringList{" open", " close"};
        QTest::newRow("Com7 picked, ok takes it") << "Com1"
                                                  << "Com1"
                                                  << "Com7"
                                                  << "ok"
                                                  << "Com7" << QStringList{"Com7 open", "Com7 close"};
    }

    // Port1Click opens the dialog as the main window's menu would, with whatever devices the main
    // window lists itself.
    void choosesPort()
    {
        QFETCH(QString, comPort);
        QFETCH(QString, shown);
        QFETCH(QString, picked);
        QFETCH(QString, closedBy);
        QFETCH(QString, result);
        QFETCH(QStringList, captions);

        state.ComPort = comPort;
        // Both captions are set to "stale" first, so the comparison after every kind of closing
        // proves they are written again, even after cancel and the close box.
        Form1->Button2->setText(QStringLiteral("stale"));
        Form1->Button3->setText(QStringLiteral("stale"));
        const bool closed = driveModal(
            Form2, [] { Form1->Port1Click(); },
            [&] {
                QCOMPARE(checkedPorts(), QStringList{shown});
                act(picked);
                closeBy(closedBy);
            });
        // false would mean the actions left the dialog open.
        QVERIFY(closed);
        QCOMPARE(state.ComPort, result);
        QCOMPARE((QStringList{Form1->Button2->text(), Form1->Button3->text()}), captions);
    }

    // Each row gives the stored port, the radio button the dialog shows for it, and the text in
    // the device field.
    void showsPort_data()
    {
        QTest::addColumn<QString>("comPort");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("deviceText");  // in the device field

        // With a radio button shown, the field offers the first listed device.
        QTest::newRow("Com1") << "Com1"
                              << "Com1" << DeviceLabels[0];
        QTest::newRow("COM2 as Com2") << "COM2"
                                      << "Com2" << DeviceLabels[0];
        QTest::newRow("com8 as Com8") << "com8"
                                      << "Com8" << DeviceLabels[0];
        QTest::newRow("empty as Com1") << ""
                                       << "Com1" << DeviceLabels[0];
        // There are only eight Com buttons, so Com9 does not match one and is shown as a typed
        // path under "other:".
        QTest::newRow("Com9 is a path") << "Com9"
                                        << "Other"
                                        << "Com9";
        // A listed device shows as the list shows it, by its adapter.
        QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                     << "Other" << DeviceLabels[1];
        QTest::newRow("by-id path") << FtdiById << "Other" << DeviceLabels[0];
        QTest::newRow("device not listed") << "/dev/ttyUSB7"
                                           << "Other"
                                           << "/dev/ttyUSB7";
        // A name that is not a device path is still shown as text under "other:".
        QTest::newRow("simulated chip") << "sim:AT90S2313"
                                        << "Other"
                                        << "sim:AT90S2313";
    }

    // When a Com button is shown, the field offers the first listed device, so its tooltip is
    // FtdiById. When "other:" is shown, the tooltip is the stored port itself.
    void showsPort()
    {
        QFETCH(QString, comPort);
        QFETCH(QString, shown);
        QFETCH(QString, deviceText);
        state.ComPort = comPort;
        QVERIFY(withDevicesListed([&] {
            QCOMPARE(checkedPorts(), QStringList{shown});
            QCOMPARE(Form2->OtherPort->currentText(), deviceText);
            // The device "other:" stands for, whole.
            QCOMPARE(Form2->OtherPort->toolTip(), shown == QLatin1String("Other") ? comPort : FtdiById);
            // The dialog is cancelled, so the check that ComPort is unchanged proves that showing
            // the dialog alone alters nothing.
            Form2->cancel->click();
        }));
        QCOMPARE(state.ComPort, comPort);
    }

    void okStores_data()
    {
        QTest::addColumn<QString>("comPort");
        QTest::addColumn<QString>("action");  // see act()
        QTest::addColumn<QString>("chosen");  // the radio button checked before "ok"
        QTest::addColumn<QString>("result");

        QTest::newRow("Com1 kept") << "Com1"
                                   << ""
                                   << "Com1"
                                   << "Com1";
        QTest::newRow("COM2 stored as Com2") << "COM2"
                                             << ""
                                             << "Com2"
                                             << "Com2";
        QTest::newRow("com8 stored as Com8") << "com8"
                                             << ""
                                             << "Com8"
                                             << "Com8";
        // An empty port shows Com1, as in showsPort, so "ok" stores Com1 even though nothing was
        // picked.
        QTest::newRow("empty stored as Com1") << ""
                                              << ""
                                              << "Com1"
                                              << "Com1";
        // A listed device that is already stored is stored again as its path, not as its label.
        QTest::newRow("USB adapter kept") << "/dev/ttyUSB0"
                                          << ""
                                          << "Other"
                                          << "/dev/ttyUSB0";
        QTest::newRow("by-id path kept") << FtdiById << ""
                                         << "Other" << FtdiById;
        QTest::newRow("simulated chip kept") << "sim:AT90S2313"
                                             << ""
                                             << "Other"
                                             << "sim:AT90S2313";
        QTest::newRow("Com4 instead of a device") << "/dev/ttyUSB0"
                                                  << "Com4"
                                                  << "Com4"
                                                  << "Com4";
        // Clicking "other:" without touching the field stores the path of the offered first
        // device, not its label.
        QTest::newRow("other: takes the device offered") << "Com3"
                                                         << "Other"
                                                         << "Other" << FtdiById;
        // The arrow moves from item 0 to item 1, so the path stored is /dev/ttyUSB0.
        QTest::newRow("listed device chosen") << "Com3"
                                              << "down"
                                              << "Other"
                                              << "/dev/ttyUSB0";
        QTest::newRow("path typed") << "Com3"
                                    << "type:/dev/ttyUSB5"
                                    << "Other"
                                    << "/dev/ttyUSB5";
        // Leading and trailing blanks are trimmed before storing.
        QTest::newRow("blanks around the path") << "Com3"
                                                << "type:  /dev/ttyACM3 "
                                                << "Other"
                                                << "/dev/ttyACM3";
        QTest::newRow("device typed over") << FtdiById << "type:/dev/ttyS4"
                                           << "Other"
                                           << "/dev/ttyS4";
        // A typed label is turned back into a path. The first two labels are equal and the first
        // device's path is stored, so the earlier match wins.
        QTest::newRow("label typed") << "Com3"
                                     << "type:" + DeviceLabels[0] << "Other" << FtdiById;
        QTest::newRow("label typed with blanks") << "Com3"
                                                 << "type: " + DeviceLabels[0] + " "
                                                 << "Other" << FtdiById;
        // A Com name typed in the field is stored as typed while "other:" stays checked; it is not
        // mapped to the Com6 button.
        QTest::newRow("port name typed") << "/dev/ttyUSB0"
                                         << "type:Com6"
                                         << "Other"
                                         << "Com6";
        QTest::newRow("simulated chip typed") << "Com3"
                                              << "type:sim:AT90S8515"
                                              << "Other"
                                              << "sim:AT90S8515";
        // An emptied field stores nothing, so "ok" leaves the earlier device in place.
        QTest::newRow("field emptied stores nothing") << "/dev/ttyUSB0"
                                                      << "type:"
                                                      << "Other"
                                                      << "/dev/ttyUSB0";
        // Blanks alone trim to nothing, so Com3 stays even though "other:" is checked.
        QTest::newRow("only blanks store nothing") << "Com3"
                                                   << "type:   "
                                                   << "Other"
                                                   << "Com3";
    }

    // checkedPorts is checked after the action, so each row also shows which radio button the
    // action itself selects; typing, for example, checks "other:".
    void okStores()
    {
        QFETCH(QString, comPort);
        QFETCH(QString, action);
        QFETCH(QString, chosen);
        QFETCH(QString, result);
        state.ComPort = comPort;
        QVERIFY(withDevicesListed([&] {
            act(action);
            QCOMPARE(checkedPorts(), QStringList{chosen});
            QTest::mouseClick(Form2->ok, Qt::LeftButton);
        }));
        QCOMPARE(state.ComPort, result);
    }

    // With empty lists the field has no items and no text, so "other:" plus "ok" has no path to
    // store and Com5 remains.
    void otherWithoutDevicesStoresNothing()
    {
        state.ComPort = QStringLiteral("Com5");
        QVERIFY(withDevicesListed(
            [] {
                QCOMPARE(Form2->OtherPort->count(), 0);
                QCOMPARE(Form2->OtherPort->currentText(), QString());
                QTest::mouseClick(Form2->Other, Qt::LeftButton);
                QTest::mouseClick(Form2->ok, Qt::LeftButton);
            },
            {}, {}));
        QCOMPARE(state.ComPort, QStringLiteral("Com5"));
    }

    // Each row picks or types something new and then leaves by cancel or by the close box; the
    // stored port must stay as it was.
    void cancelAndCloseBoxKeepThePort_data()
    {
        QTest::addColumn<QString>("comPort");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("closedBy");
        QTest::newRow("typed, cancel") << "/dev/ttyUSB0"
                                       << "type:/dev/ttyACM0"
                                       << "cancel";
        QTest::newRow("typed, close box") << "/dev/ttyUSB0"
                                          << "type:/dev/ttyACM0"
                                          << "close box";
        QTest::newRow("chosen, cancel") << "Com2"
                                        << "down"
                                        << "cancel";
        QTest::newRow("chosen, close box") << "Com2"
                                           << "down"
                                           << "close box";
        QTest::newRow("Com6 instead of a device, cancel") << FtdiById << "Com6"
                                                          << "cancel";
        // Even "other:" replacing a capitalised name leaves the capitals untouched when the close
        // box is used.
        QTest::newRow("other: instead of Com2, close box") << "COM2"
                                                           << "Other"
                                                           << "close box";
    }

    void cancelAndCloseBoxKeepThePort()
    {
        QFETCH(QString, comPort);
        QFETCH(QString, action);
        QFETCH(QString, closedBy);
        state.ComPort = comPort;
        QVERIFY(withDevicesListed([&] {
            act(action);
            closeBy(closedBy);
        }));
        QCOMPARE(state.ComPort, comPort);
    }

    // End moves the cursor without changing the text and leaves Com3 checked. Backspace changes
    // the text and so checks "other:". Only an edit switches the choice.
    void typingChoosesOther()
    {
        state.ComPort = QStringLiteral("Com3");
        QVERIFY(withDevicesListed([] {
            QVERIFY(Form2->Com3->isChecked());
            QTest::keyClick(Form2->OtherPort->lineEdit(), Qt::Key_End);
            QVERIFY(Form2->Com3->isChecked());  // moving in the field chooses nothing
            QTest::keyClick(Form2->OtherPort->lineEdit(), Qt::Key_Backspace);
            QVERIFY(Form2->Other->isChecked());
            QTest::mouseClick(Form2->cancel, Qt::LeftButton);
        }));
    }

    void listChoiceChoosesOther()
    {
        state.ComPort = QStringLiteral("Com7");
        QVERIFY(withDevicesListed([] {
            QComboBox *field = Form2->OtherPort;
            // The popup is opened directly so that a row in its view can be clicked.
            field->showPopup();
            QAbstractItemView *list = field->view();
            QVERIFY(list->isVisible());
            // The list is as wide as its longest label at least.
            QVERIFY(list->viewport()->width() >= list->sizeHintForColumn(0));
            // Row 2 is /dev/ttyACM0, whose label is its own path, so currentText and the stored
            // value match.
            const QPoint third = list->visualRect(list->model()->index(2, 0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
            QVERIFY(!list->isVisible());
            QCOMPARE(field->currentText(), QStringLiteral("/dev/ttyACM0"));
            QVERIFY(Form2->Other->isChecked());
            QTest::mouseClick(Form2->ok, Qt::LeftButton);
        }));
        QCOMPARE(state.ComPort, QStringLiteral("/dev/ttyACM0"));
    }

    // Each item shows the label as its text, holds the path as its default item data, and has the
    // path as its tooltip.
    void listsDevicesByLabel()
    {
        QVERIFY(withDevicesListed([] {
            QStringList labels;
            QStringList paths;
            QStringList tooltips;
            for (int i = 0; i < Form2->OtherPort->count(); ++i) {
                labels << Form2->OtherPort->itemText(i);
                paths << Form2->OtherPort->itemData(i).toString();
                tooltips << Form2->OtherPort->itemData(i, Qt::ToolTipRole).toString();
            }
            QCOMPARE(labels, DeviceLabels);
            QCOMPARE(paths, DevicePaths);
            QCOMPARE(tooltips, DevicePaths);
            Form2->close();
        }));
        // A missing label shows the path; a new list replaces the old one.
        QVERIFY(withDevicesListed(
            [] {
                QCOMPARE(Form2->OtherPort->count(), 2);
                QCOMPARE(Form2->OtherPort->itemText(0), QStringLiteral("first"));
                QCOMPARE(Form2->OtherPort->itemText(1), QStringLiteral("/dev/ttyS1"));
                QCOMPARE(Form2->OtherPort->itemData(1).toString(), QStringLiteral("/dev/ttyS1"));
                Form2->close();
            },
            {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1")}, {QStringLiteral("first")}));
    }

    // The listed /dev/ttyUSB10 begins with the typed /dev/ttyUSB1, so an inline completion would
    // lengthen the text. The checks after Return show the text stays as typed.
    void typedTextIsNotListed()
    {
        state.ComPort = QStringLiteral("Com1");
        QVERIFY(withDevicesListed(
            [] {
                typeDevice(QStringLiteral("/dev/ttyUSB1"));
                QTest::keyClick(Form2->OtherPort->lineEdit(), Qt::Key_Return);  // "ok"
                QVERIFY(!Form2->isVisible());
                // An editable QComboBox normally adds its text as a new item when Return is
                // pressed; a count still of 1 shows the typed path was not added to the list.
                QCOMPARE(Form2->OtherPort->count(), 1);
                QCOMPARE(Form2->OtherPort->currentText(), QStringLiteral("/dev/ttyUSB1"));
            },
            {QStringLiteral("/dev/ttyUSB10")}, {QStringLiteral("/dev/ttyUSB10")}));
        QCOMPARE(state.ComPort, QStringLiteral("/dev/ttyUSB1"));
    }

    // The limit leaves room for the terminating zero. With a PATH_MAX of 4096, "/dev/" (5
    // characters) plus 4090 x's gives 4095 characters, which is PATH_MAX - 1.
    void pathsUpToTheSystemLimit()
    {
        // The longest path the system opens is taken whole; the field takes
        // no character more.
        const QString longest = QStringLiteral("/dev/") + QString(PATH_MAX - 1 - 5, u'x');
        state.ComPort = QStringLiteral("Com1");
        QVERIFY(withDevicesListed([&] {
            QLineEdit *field = Form2->OtherPort->lineEdit();
            QCOMPARE(field->maxLength(), PATH_MAX - 1);
            QTest::mouseClick(Form2->Other, Qt::LeftButton);
            // setText puts in one character fewer than the limit. Of "xy" typed at the end, x
            // fills the last place and y is refused, so the text equals longest.
            field->setText(longest.chopped(1));
            QTest::keyClick(field, Qt::Key_End);
            QTest::keyClicks(field, QStringLiteral("xy"));
            QCOMPARE(field->text(), longest);
            QTest::mouseClick(Form2->ok, Qt::LeftButton);
        }));
        QCOMPARE(state.ComPort, longest);
    }

    // overlong has 5 + PATH_MAX + 10 characters, beyond the field's usual limit. A QLineEdit cuts
    // text to its maxLength, so the limit must admit the stored name while it is shown.
    void longerStoredNameIsShownWhole()
    {
        // Cut, it could name another port.
        const QString overlong = QStringLiteral("/dev/") + QString(PATH_MAX + 10, u'y');
        state.ComPort = overlong;
        QVERIFY(withDevicesListed([&] {
            QVERIFY(Form2->Other->isChecked());
            QCOMPARE(Form2->OtherPort->currentText(), overlong);
            QTest::mouseClick(Form2->ok, Qt::LeftButton);
        }));
        QCOMPARE(state.ComPort, overlong);
        // The next showing with a short name takes typed paths up to the limit again.
        state.ComPort = QStringLiteral("Com2");
        QVERIFY(withDevicesListed([] {
            QCOMPARE(Form2->OtherPort->lineEdit()->maxLength(), PATH_MAX - 1);
            Form2->close();
        }));
    }

    // Only the radio button changes here, with no device list passed. Cancelling Com3 must leave
    // Com2 both stored and shown the next time.
    void cancelledChoiceIsNotShownAgain()
    {
        state.ComPort = QStringLiteral("Com2");
        QVERIFY(driveModal(
            Form2, [] { Form1->Port1Click(); },
            [] {
                clickPort(Form2->Com3);
                QTest::mouseClick(Form2->cancel, Qt::LeftButton);
            }));
        QVERIFY(driveModal(
            Form2, [] { Form1->Port1Click(); },
            [] {
                QCOMPARE(checkedPorts(), QStringList{QStringLiteral("Com2")});
                QTest::mouseClick(Form2->ok, Qt::LeftButton);
            }));
        QCOMPARE(state.ComPort, QStringLiteral("Com2"));
    }

    // The field is rebuilt from ComPort on each showing. After a cancel it offers the first listed
    // device again, or the stored path if that is what ComPort holds.
    void cancelledTextIsNotShownAgain()
    {
        state.ComPort = QStringLiteral("Com2");
        QVERIFY(withDevicesListed([] {
            typeDevice(QStringLiteral("/dev/ttyUSB3"));
            QTest::mouseClick(Form2->cancel, Qt::LeftButton);
        }));
        QVERIFY(withDevicesListed([] {
            QCOMPARE(checkedPorts(), QStringList{QStringLiteral("Com2")});
            QCOMPARE(Form2->OtherPort->currentText(), DeviceLabels[0]);
            Form2->close();
        }));
        state.ComPort = QStringLiteral("/dev/ttyACM0");
        QVERIFY(withDevicesListed([] {
            typeDevice(QStringLiteral("/dev/ttyUSB3"));
            QTest::mouseClick(Form2->cancel, Qt::LeftButton);
        }));
        QVERIFY(withDevicesListed([] {
            QCOMPARE(Form2->OtherPort->currentText(), QStringLiteral("/dev/ttyACM0"));
            Form2->close();
        }));
        // Nothing listed: the field is empty again.
        state.ComPort = QStringLiteral("Com2");
        QVERIFY(withDevicesListed(
            [] {
                typeDevice(QStringLiteral("/dev/ttyUSB3"));
                QTest::mouseClick(Form2->cancel, Qt::LeftButton);
            },
            {}, {}));
        QVERIFY(withDevicesListed(
            [] {
                QCOMPARE(checkedPorts(), QStringList{QStringLiteral("Com2")});
                QCOMPARE(Form2->OtherPort->currentText(), QString());
                Form2->close();
            },
            {}, {}));
    }

    // Enter presses "ok" wherever it is pressed, Escape "cancel".
    void enterTakesThePortEscapeKeepsTheOld_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("focus");  // where the key is pressed: "field", "cancel" or a radio button
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Enter in the field") << "type:/dev/ttyUSB7"
                                            << "field" << int(Qt::Key_Return) << "/dev/ttyUSB7";
        QTest::newRow("keypad Enter in the field") << "type:/dev/ttyUSB7"
                                                   << "field" << int(Qt::Key_Enter) << "/dev/ttyUSB7";
        QTest::newRow("Enter on a Com button") << "Com6"
                                               << "Com6" << int(Qt::Key_Return) << "Com6";
        // The exception to the rule above: with cancel focused, Enter cancels, so the Com6 clicked
        // before is not stored and Com3 remains.
        QTest::newRow("Enter on cancel") << "Com6"
                                         << "cancel" << int(Qt::Key_Return) << "Com3";
        QTest::newRow("Escape in the field") << "type:/dev/ttyUSB7"
                                             << "field" << int(Qt::Key_Escape) << "Com3";
        QTest::newRow("Escape on a Com button") << "Com6"
                                                << "Com6" << int(Qt::Key_Escape) << "Com3";
    }

    void enterTakesThePortEscapeKeepsTheOld()
    {
        QFETCH(QString, action);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, stored);
        state.ComPort = QStringLiteral("Com3");
        QVERIFY(withDevicesListed([&] {
            act(action);
            // Radio buttons are looked up inside the Port_ group by the name given in the row.
            QWidget *target = focus == QLatin1String("field")  ? Form2->OtherPort->lineEdit()
                            : focus == QLatin1String("cancel") ? static_cast<QWidget *>(Form2->cancel)
                                                               : Form2->Port_->findChild<QRadioButton *>(focus);
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
            // Every row closes the dialog, whether by ok or by cancel; the stored port below tells
            // which.
            QVERIFY(!Form2->isVisible());
        }));
        QCOMPARE(state.ComPort, stored);
    }

    // Each Com port shows the device it opens; "ok" stores its name.
    void comButtonsShowTheirDevices()
    {
        // The device names count from zero: the button at index i is Com(i+1) with /dev/ttyS(i),
        // so Com8 shows /dev/ttyS7.
        state.ComPort = QStringLiteral("Com1");
        QVERIFY(driveModal(
            Form2, [] { Form1->Port1Click(); },
            [] {
                const QList<QRadioButton *> buttons = comButtons();
                for (int i = 0; i < buttons.size(); ++i) {
                    QCOMPARE(buttons[i]->objectName(), QStringLiteral("Com%1").arg(i + 1));
                    QCOMPARE(buttons[i]->text(), QStringLiteral("Com%1 (/dev/ttyS%2)").arg(i + 1).arg(i));
                    QCOMPARE(buttons[i]->parentWidget(), Form2->Port_);
                    // A width at least the size hint means the longer caption with its device is
                    // not cut off.
                    QVERIFY(buttons[i]->width() >= buttons[i]->sizeHint().width());
                    QVERIFY(Form2->Port_->rect().contains(buttons[i]->geometry()));
                }
                // Side by side in two columns, four rows.
                QCOMPARE(Form2->Com5->y(), Form2->Com1->y());
                QVERIFY(Form2->Com5->x() > Form2->Com1->geometry().right());
                clickPort(Form2->Com7);
                QTest::mouseClick(Form2->ok, Qt::LeftButton);
            }));
        QCOMPARE(state.ComPort, QStringLiteral("Com7"));
    }

    void otherBelowThePorts()
    {
        // Exact positions within the dialog. OtherPort runs from x 8 to 309, inside the
        // 318-pixel-wide Port_ group. Port_ ends at y 136 (8 + 129 - 1), and ok starts below it at
        // 144.
        QCOMPARE(Form2->Other->objectName(), QStringLiteral("Other"));
        QCOMPARE(Form2->Other->text(), QStringLiteral("other:"));
        QCOMPARE(Form2->OtherPort->objectName(), QStringLiteral("OtherPort"));
        QVERIFY(Form2->OtherPort->isEditable());
        QCOMPARE(Form2->Other->parentWidget(), Form2->Port_);
        QCOMPARE(Form2->OtherPort->parentWidget(), Form2->Port_);
        QCOMPARE(Form2->Other->geometry(), QRect(8, 80, 57, 17));
        QCOMPARE(Form2->OtherPort->geometry(), QRect(8, 98, 302, 21));
        QCOMPARE(Form2->Port_->geometry(), QRect(16, 8, 318, 129));
        QCOMPARE(Form2->ok->geometry(), QRect(97, 144, 75, 25));
        QCOMPARE(Form2->cancel->geometry(), QRect(177, 144, 75, 25));

        // On the row after Com4 and Com8, in their rhythm; the field below it,
        // inside the group, and the group above the buttons.
        QCOMPARE(Form2->Other->y(), Form2->Com4->y() + 16);
        QCOMPARE(Form2->Other->y(), Form2->Com8->y() + 16);
        // The field's top at 98 is below the bottom of "other:" at 96 (80 + 17 - 1).
        QVERIFY(Form2->OtherPort->geometry().top() > Form2->Other->geometry().bottom());
        QVERIFY(Form2->Port_->rect().contains(Form2->OtherPort->geometry()));
        QVERIFY(Form2->ok->geometry().top() > Form2->Port_->geometry().bottom());
        QVERIFY(Form2->rect().contains(Form2->ok->geometry()));
        QVERIFY(Form2->rect().contains(Form2->cancel->geometry()));
    }

    // Wider for the Com ports' devices, taller for "other:".
    void widerAndTaller()
    {
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        QCOMPARE(Form2->size(), QSize(TForm2::ClientWidth, TForm2::ClientHeight));
        QCOMPARE(Form2->width(), 350);
        QVERIFY(Form2->height() > 141);
        QCOMPARE(Form2->minimumSize(), Form2->maximumSize());
    }

    void tabOrder()
    {
        // The designed order, then "other:" and its field.
        const QList<QWidget *> order{Form2->ok,   Form2->cancel, Form2->Com1,  Form2->Com2,
                                     Form2->Com3, Form2->Com4,   Form2->Com5,  Form2->Com6,
                                     Form2->Com7, Form2->Com8,   Form2->Other, Form2->OtherPort};
        // The walk follows the focus chain from ok until it wraps back to ok. Widgets missing from
        // `order` are skipped and each widget counts once, so only the relative order of these
        // twelve is compared.
        QList<QWidget *> seen;
        QWidget *widget = Form2->ok;
        do {
            if (order.contains(widget) && !seen.contains(widget))
                seen << widget;
            widget = widget->nextInFocusChain();
        } while (widget != Form2->ok);
        QCOMPARE(seen, order);
    }

    // Half of the main frame minus half of the dialog frame, with the odd 177 rounded down to 88,
    // gives the offset (110, 71). For example, (200, 214) + (110, 71) = (310, 285).
    void centresOverMainWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QPoint>("dialogAt");
        // The first showing gave the main window its 574 x 318 frame, which
        // the move puts at mainAt; the dialog's 354 x 177 frame goes to
        // mainAt + (287 - 177, 159 - 88).
        QTest::newRow("designed place") << QPoint(200, 214) << QPoint(310, 285);
        // The offset stays the same when the main window is partly off the screen, so the dialog
        // is not pulled back onto the screen.
        QTest::newRow("partly off the screen, top left") << QPoint(-400, -150) << QPoint(-290, -79);
        QTest::newRow("partly off the screen, bottom right") << QPoint(3000, 2000) << QPoint(3110, 2071);
    }

    void centresOverMainWindow()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(QPoint, dialogAt);
        // Shown once elsewhere first: every showing follows the main window.
        Form1->move(10, 10);
        // The first showing at (10, 10) only places the dialog once; the second showing must
        // follow the main window to its new position, not stay where the first one put it.
        shownFrame(Form2, [] { Form1->Port1Click(); });
        Form1->move(mainAt);
        const QRect frame = shownFrame(Form2, [] { Form1->Port1Click(); });
        // MainBounds holds the main window's frame as it is when the dialog is shown, after the
        // move.
        QCOMPARE(state.MainBounds, QRect(mainAt, QSize(574, 318)));
        QCOMPARE(frame, QRect(dialogAt, QSize(354, 177)));
    }

private:
    // Owned here so that init and cleanup can replace the fixture around each test.
    std::unique_ptr<ProgramFixture> program_;
};

// QTEST_MAIN runs every private slot as a test, with init before it and cleanup after it, once for
// each data row.
QTEST_MAIN(PortDialogTest)
#include "test_portdialog.moc"
