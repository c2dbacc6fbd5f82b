// The port selection dialog: which port it shows, what "ok", "cancel" and
// the close box leave in ComPort, the port button captions after every
// closing, and where it appears.
#include "app/form1.h"
#include "app/forms.h"
#include "core/state.h"
#include "dialogs/form2.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"

#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

namespace {

// The names of the checked radio buttons, in name order.
QStringList checkedPorts()
{
    QStringList names;
    for (const QRadioButton *button : Form2->findChildren<QRadioButton *>()) {
        if (button->isChecked())
            names << button->objectName();
    }
    names.sort();
    return names;
}

} // namespace

class PortDialogTest : public QObject {
    Q_OBJECT
private slots:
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

        QTest::newRow("Com5 shown, ok keeps it")
            << "Com5" << "Com5" << "" << "ok" << "Com5" << QStringList{"Com5 open", "Com5 close"};
        QTest::newRow("Com3 picked, cancel keeps the old port")
            << "Com1" << "Com1" << "Com3" << "cancel" << "Com1" << QStringList{"Com1 open", "Com1 close"};
        QTest::newRow("Com8 picked, ok takes it")
            << "Com2" << "Com2" << "Com8" << "ok" << "Com8" << QStringList{"Com8 open", "Com8 close"};
        QTest::newRow("COM2 in capitals shows Com1, ok takes Com1")
            << "COM2" << "Com1" << "" << "ok" << "Com1" << QStringList{"Com1 open", "Com1 close"};
        QTest::newRow("COM2 in capitals, cancel keeps the capitals")
            << "COM2" << "Com1" << "" << "cancel" << "COM2" << QStringList{"COM2 open", "COM2 close"};
        QTest::newRow("close box acts as cancel")
            << "Com4" << "Com4" << "Com6" << "close box" << "Com4" << QStringList{"Com4 open", "Com4 close"};
        QTest::newRow("empty port shows Com1")
            << "" << "Com1" << "" << "cancel" << "" << QStringList{" open", " close"};
        QTest::newRow("Com7 picked, ok takes it")
            << "Com1" << "Com1" << "Com7" << "ok" << "Com7" << QStringList{"Com7 open", "Com7 close"};
    }

    void choosesPort()
    {
        QFETCH(QString, comPort);
        QFETCH(QString, shown);
        QFETCH(QString, picked);
        QFETCH(QString, closedBy);
        QFETCH(QString, result);
        QFETCH(QStringList, captions);

        state.ComPort = comPort;
        Form1->Button2->setText(QStringLiteral("stale"));
        Form1->Button3->setText(QStringLiteral("stale"));
        const bool closed = driveModal(Form2, [] { Form1->Port1Click(); }, [&] {
            QCOMPARE(checkedPorts(), QStringList{shown});
            if (!picked.isEmpty())
                QTest::mouseClick(Form2->findChild<QRadioButton *>(picked), Qt::LeftButton);
            if (closedBy == QLatin1String("ok"))
                QTest::mouseClick(Form2->ok, Qt::LeftButton);
            else if (closedBy == QLatin1String("cancel"))
                QTest::mouseClick(Form2->cancel, Qt::LeftButton);
            else
                Form2->close();
        });
        QVERIFY(closed);
        QCOMPARE(state.ComPort, result);
        QCOMPARE((QStringList{Form1->Button2->text(), Form1->Button3->text()}), captions);
    }

    void cancelledChoiceIsNotShownAgain()
    {
        state.ComPort = QStringLiteral("Com2");
        QVERIFY(driveModal(Form2, [] { Form1->Port1Click(); }, [] {
            QTest::mouseClick(Form2->Com3, Qt::LeftButton);
            QTest::mouseClick(Form2->cancel, Qt::LeftButton);
        }));
        QVERIFY(driveModal(Form2, [] { Form1->Port1Click(); }, [] {
            QCOMPARE(checkedPorts(), QStringList{QStringLiteral("Com2")});
            QTest::mouseClick(Form2->ok, Qt::LeftButton);
        }));
        QCOMPARE(state.ComPort, QStringLiteral("Com2"));
    }

    void enterAndEscapeLeaveItOpen()
    {
        state.ComPort = QStringLiteral("Com3");
        QVERIFY(driveModal(Form2, [] { Form1->Port1Click(); }, [] {
            QTest::mouseClick(Form2->Com6, Qt::LeftButton);
            QTest::keyClick(Form2, Qt::Key_Escape);
            QTest::keyClick(Form2, Qt::Key_Return);
            QTest::keyClick(Form2->Com6, Qt::Key_Enter);
            QVERIFY(Form2->isVisible());
            QTest::mouseClick(Form2->cancel, Qt::LeftButton);
        }));
        QCOMPARE(state.ComPort, QStringLiteral("Com3"));
    }

    void centresOverMainWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QPoint>("dialogAt");
        // The first showing gave the main window its 574 x 318 frame, which
        // the move puts at mainAt; the dialog's 175 x 145 frame goes to
        // mainAt + (287 - 87, 159 - 72).
        QTest::newRow("designed place") << QPoint(200, 214) << QPoint(400, 301);
        QTest::newRow("partly off the screen, top left") << QPoint(-400, -150) << QPoint(-200, -63);
        QTest::newRow("partly off the screen, bottom right") << QPoint(3000, 2000) << QPoint(3200, 2087);
    }

    void centresOverMainWindow()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(QPoint, dialogAt);
        // Shown once elsewhere first: every showing follows the main window.
        Form1->move(10, 10);
        shownFrame(Form2, [] { Form1->Port1Click(); });
        Form1->move(mainAt);
        const QRect frame = shownFrame(Form2, [] { Form1->Port1Click(); });
        QCOMPARE(state.MainBounds, QRect(mainAt, QSize(574, 318)));
        QCOMPARE(frame, QRect(dialogAt, QSize(175, 145)));
    }

private:
    std::unique_ptr<ProgramFixture> program_;
};

QTEST_MAIN(PortDialogTest)
#include "test_portdialog.moc"
