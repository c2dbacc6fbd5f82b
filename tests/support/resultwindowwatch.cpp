#include "support/resultwindowwatch.h"

#include "dialogs/form6.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

ResultWindowWatch::ResultWindowWatch()
{
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (!Form6->isVisible())
            return;
        ++shown;
        list = Form6->Memo1->toPlainText();
        titleWhileShown = Form1->windowTitle();
        modal = QApplication::activeModalWidget() == Form6;
        position = Form6->pos();
        Form6->Button1->click();
    });
    timer_.start();
}
