// The about box: the credit text from start-up, the red program name, and
// opening centred over the main window wherever that is.
#include "core/state.h"
#include "dialogs/form3.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void init() { program_ = std::make_unique<ProgramFixture>(); }
    void cleanup() { program_.reset(); }

    void showsCreditsFromStartUp()
    {
        // The main window composed Author before the about box was created.
        QVERIFY(state.Author.startsWith(QStringLiteral("by ")));
        QCOMPARE(state.Author.size(), 3 + 16);
        QCOMPARE(Form3->Label2->text(), state.Author);
        // The version the title bar and --version give, whole.
        QCOMPARE(Form3->Label1->text(), QStringLiteral("Ferrowick V1.0.5 Beta"));
        QCOMPARE(Form3->Label1->text(), state.ProgramTitle);
        QVERIFY(Form3->Label1->geometry().right() < TForm3::ClientWidth);
        QCOMPARE(Form3->Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(Form3->Label1->font().pixelSize(), 13);
    }

    void closes_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("close button") << false;
        QTest::newRow("close box") << true;
    }

    void closes()
    {
        QFETCH(bool, closeBox);
        const QRect mainBefore = Form1->frameGeometry();
        QVERIFY(driveModal(
            Form3, [] { Form1->about2Click(); },
            [&] {
                if (closeBox)
                    Form3->close();
                else
                    QTest::mouseClick(Form3->Button1, Qt::LeftButton);
            }));
        QCOMPARE(state.MainBounds, mainBefore);
    }

    void mainTimerRunsWhileOpen()
    {
        Form1->setWindowTitle(QStringLiteral("___"));
        Form1->Timer1.start(1);
        QVERIFY(driveModal(
            Form3, [] { Form1->about2Click(); },
            [] {
                // A tick repairs the title; it can only come from the modal loop.
                QTRY_COMPARE(Form1->windowTitle(), state.ProgramTitle);
                Form3->close();
            }));
    }

    void centresOverMainWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QPoint>("dialogAt");
        // Before any window has been shown the main window has no frame: its
        // bounds are its 570 x 314 client area at mainAt. The about box's 194 x 138 frame
        // goes to mainAt + (285 - 97, 157 - 69).
        QTest::newRow("designed place") << QPoint(200, 214) << QPoint(388, 302);
        QTest::newRow("partly off the screen") << QPoint(-500, 1000) << QPoint(-312, 1088);
    }

    void centresOverMainWindow()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(QPoint, dialogAt);
        Form1->move(mainAt);
        const QRect frame = shownFrame(Form3, [] { Form1->about2Click(); });
        QCOMPARE(state.MainBounds, QRect(mainAt, QSize(570, 314)));
        QCOMPARE(frame, QRect(dialogAt, QSize(194, 138)));
    }

private:
    std::unique_ptr<ProgramFixture> program_;
};

QTEST_MAIN(AboutTest)
#include "test_about.moc"
