/*
 * Shows the program's message boxes as modal Qt boxes, and messages() calls whichever Messages is
 * installed in replaceableMessages, so tests can answer in their place.
 */
#include "core/messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

class WidgetMessages : public Messages {
public:
    void error(const QString &text) override { show(QMessageBox::Critical, text); }

    void information(const QString &text) override { show(QMessageBox::Information, text); }

    void warning(const QString &text) override { show(QMessageBox::Warning, text); }

    bool warningYesNo(const QString &text) override
    {
        // Unlike the other boxes, which belong to the active window, this box has no parent.
        QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("Messages", "Warning"), text,
                        QMessageBox::NoButton, nullptr);
        return askYesNo(box, true);
    }

    bool questionYesNo(const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Ferrowick"), text, QMessageBox::NoButton,
                        QApplication::activeWindow());
        return askYesNo(box, false);
    }

private:
    static void show(QMessageBox::Icon icon, const QString &text)
    {
        // Each box runs modally through exec and returns once it is closed.
        QMessageBox box(icon, QStringLiteral("Ferrowick"), text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

    static bool askYesNo(QMessageBox &box, bool yesIsDefault)
    {
        QPushButton *yes = box.addButton(QCoreApplication::translate("Messages", "&Yes"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QCoreApplication::translate("Messages", "&No"), QMessageBox::NoRole);
        // Escape answers no whichever button is the default, and only a click on yes counts as
        // yes; closing the box any other way gives false.
        box.setDefaultButton(yesIsDefault ? yes : no);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }
};

}  // namespace

Replaceable<Messages *> &replaceableMessages()
{
    // The widget boxes are installed first; a test may install other boxes in their place.
    static WidgetMessages widgetMessages;
    static Replaceable<Messages *> current{&widgetMessages};
    return current;
}

Messages &messages()
{
    return *replaceableMessages().current();
}
